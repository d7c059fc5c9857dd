#!/usr/bin/env bash
# Installs what is missing, builds the Linux host and runs it (arguments are passed on).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
cmake --preset linux >/dev/null
cmake --build --preset linux -j "$(nproc)" --target tolmerik
if [ -z "${DISPLAY:-}" ]; then
  export DISPLAY=$(bash scripts/xvfb.sh)
  echo "run: no display was set; the host runs on Xvfb $DISPLAY"
fi
exec build/linux/host/tolmerik "$@"
