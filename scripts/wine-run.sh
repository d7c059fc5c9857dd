#!/usr/bin/env bash
# Runs a Windows executable under wine in a scratch prefix; ctest uses it as the emulator.
export WINEPREFIX="${TOLMERIK_WINEPREFIX:-${TMPDIR:-/tmp}/tolmerik-wine}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
export DISPLAY="${DISPLAY:-:99}"
# Xvfb runs no window manager, and wine waits two seconds for one whenever a window it leaves to
# the manager is hidden or destroyed. Wine places its windows itself instead (set once per prefix).
if ! grep -qs '"Managed"="N"' "$WINEPREFIX/user.reg"; then
  /usr/lib/wine/wine64 reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
fi
exec /usr/lib/wine/wine64 "$@"
