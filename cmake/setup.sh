# Shared by ./play.sh and ./test.sh: installs the Debian packages the project needs when
# any is missing, then configures and builds the main tree in build/.
set -euo pipefail

MORIVA_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
MORIVA_JOBS=${MORIVA_JOBS:-$(nproc)}

MORIVA_PACKAGES=(
  build-essential cmake pkg-config
  libsdl1.2-dev libsdl-image1.2-dev libsdl-ttf2.0-dev
  zlib1g-dev libzip-dev libpng-dev libfontconfig-dev fonts-ipafont-gothic
  libgl-dev libgl1-mesa-dri libx11-dev
  googletest libbenchmark-dev
  xvfb xauth xdotool
  clang libclang-rt-14-dev
  unzip python3 debootstrap
  libdeflate-dev liblua5.4-dev libstb-dev
  libsdl-mixer1.2-dev libvorbis-dev libflac-dev libasound2-dev libosd-dev
)

moriva_install_packages() {
  local missing=()
  for p in "${MORIVA_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update -qq || true
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
  fi
}

# moriva_build <build dir> [cmake options...]
moriva_build() {
  local dir=$1
  shift
  cmake -S "$MORIVA_ROOT" -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j "$MORIVA_JOBS"
}
