#!/usr/bin/env bash
# Runs a Windows executable under wine in a scratch prefix; ctest uses it as the emulator.
export WINEPREFIX="${TOLMERIK_WINEPREFIX:-${TMPDIR:-/tmp}/tolmerik-wine}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
export DISPLAY="${DISPLAY:-:99}"
exec /usr/lib/wine/wine64 "$@"
