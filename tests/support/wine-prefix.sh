#!/usr/bin/env bash
# A Wine prefix of its own for the tests that cannot share the run's prefix, made like that one
# (scripts/wine-env): the logon-shortcut tests, which write (and block) the Startup folder of the
# prefix's user, and the DPI tests, since Wine reads the display scaling when the prefix's server
# starts (144: 150 %, 192: 200 %).
#   up PREFIX [DPI]  makes the prefix when it is missing and sets its DPI when one is given, then
#                    starts its server and services inside the test display with stdio detached
#                    (a service holding ctest's pipes would keep ctest waiting, and Wine's desktop
#                    keeps the first display it finds)
#   down PREFIX      ends that prefix's server, and only that one
set -eu
usage() {
  echo "usage: $0 up PREFIX [DPI] | down PREFIX" >&2
  exit 2
}
[ $# -ge 2 ] || usage
root=$(cd "$(dirname "$0")/../.." && pwd)
export WINEPREFIX=$2
build=$(dirname "$2")  # wine-env's default prefix; unused once WINEPREFIX is set
# shellcheck source=../../scripts/wine-env
. "$root/scripts/wine-env"
case $1 in
up)
  zorbel_make_prefix
  dpi=${3:-}
  if [ -n "$dpi" ] && [ ! -f "$WINEPREFIX/.zorbel-dpi-$dpi" ]; then
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f </dev/null >/dev/null 2>&1
    wineserver -w
    touch "$WINEPREFIX/.zorbel-dpi-$dpi"
  fi
  wine cmd /c exit </dev/null >/dev/null 2>&1
  ;;
down)
  wineserver -k 2>/dev/null || true
  ;;
*)
  usage
  ;;
esac
