#!/usr/bin/env bash
# The Wine prefix of the logon-shortcut tests: they write the Startup folder of the prefix's
# user, and one of them puts a file where that folder should be, so they run in a prefix of
# their own instead of the one the rest of the run shares.
#   up PREFIX    makes the prefix when it is missing, then starts its server and services inside
#                the test display with stdio detached (a service holding ctest's pipes would keep
#                ctest waiting, and Wine's desktop keeps the first display it finds)
#   down PREFIX  ends that prefix's server, and only that one
set -eu
export WINEPREFIX=$2
export WINEARCH=${WINEARCH:-win64}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml=;winemenubuilder.exe=d"}
case $1 in
up)
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    wineboot -i </dev/null >/dev/null 2>&1
    wineserver -w
  fi
  wine cmd /c exit </dev/null >/dev/null 2>&1
  ;;
down)
  wineserver -k 2>/dev/null || true
  ;;
*)
  echo "usage: $0 up|down PREFIX" >&2
  exit 2
  ;;
esac
