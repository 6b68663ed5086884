#!/usr/bin/env bash
# Installs what is missing, builds, and plays the sample story (sample.lua) in build/stage.
# Without a DISPLAY the player runs under Xvfb instead and plays both story scripts
# (test.lua and sample.lua) through with scripted input, writing screenshots to
# build/screens/.
source "$(dirname "$0")/cmake/setup.sh"
cd "$MORIVA_ROOT"
moriva_install_packages
moriva_build build

cd build/stage
if [ -n "${DISPLAY:-}" ]; then
  exec ../bin/player sample.lua
fi
echo "No DISPLAY: running the player under Xvfb, with scripted input."
exec xvfb-run -a -s "-screen 0 1024x768x24 -noreset" \
  "$MORIVA_ROOT/tools/playdemo.sh" ../bin/player ../bin/xwindow "$MORIVA_ROOT/build/screens"
