#!/usr/bin/env bash
# Installs what is missing, builds all four presets and runs every test: the Linux suite, the
# ASan/UBSan suite, the Windows suite under wine (all with an Xvfb display), and each fuzz target
# for a few seconds from its corpus.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh

export DISPLAY=$(bash scripts/xvfb.sh)
export TOLMERIK_WINEPREFIX="$root/build/wine-prefix"
# Start the test prefix's wineserver with DISPLAY set, once, before the parallel test run.
mkdir -p build
WINEPREFIX="$TOLMERIK_WINEPREFIX" WINEDEBUG=-all /usr/lib/wine/wineboot -i >/dev/null 2>&1 || true

status=0
for preset in linux linux-asan windows fuzz; do
  echo "=== $preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$(nproc)"
  echo "=== $preset: tests"
  ctest --preset "$preset" || status=1
done
exit $status
