#!/usr/bin/env bash
# Installs what is missing, builds, and runs the player in build/stage. Without a DISPLAY
# the player runs under Xvfb instead.
source "$(dirname "$0")/cmake/setup.sh"
cd "$MORIVA_ROOT"
moriva_install_packages
moriva_build build

if [ ! -x build/bin/player ]; then
  echo "The player is not built yet: only the converter (build/bin/tomoriva) exists so far."
  exit 0
fi
cd build/stage
if [ -n "${DISPLAY:-}" ]; then
  exec ../bin/player
fi
echo "No DISPLAY: running the player under Xvfb."
exec xvfb-run -a -s "-screen 0 1024x768x24 -noreset" ../bin/player
