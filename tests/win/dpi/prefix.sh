#!/usr/bin/env bash
# A Wine prefix whose display scaling is DPI (144: 150 %, 192: 200 %), made like the shared one
# (scripts/wine-env). Wine reads the scaling when the prefix's server starts, so each scaling has
# a prefix of its own.
#   up PREFIX DPI  makes the prefix when it is missing, sets its DPI, then starts its server and
#                  services inside the test display with stdio detached
#   down PREFIX    ends that prefix's server, and only that one
set -eu
root=$(cd "$(dirname "$0")/../../.." && pwd)
export WINEPREFIX=$2
build=$(dirname "$2")  # wine-env's default prefix; unused once WINEPREFIX is set
# shellcheck source=../../../scripts/wine-env
. "$root/scripts/wine-env"
case $1 in
up)
  zorbel_make_prefix
  if [ ! -f "$WINEPREFIX/.zorbel-dpi-$3" ]; then
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$3" /f </dev/null >/dev/null 2>&1
    wineserver -w
    touch "$WINEPREFIX/.zorbel-dpi-$3"
  fi
  wine cmd /c exit </dev/null >/dev/null 2>&1
  ;;
down)
  wineserver -k 2>/dev/null || true
  ;;
*)
  echo "usage: $0 up PREFIX DPI | down PREFIX" >&2
  exit 2
  ;;
esac
