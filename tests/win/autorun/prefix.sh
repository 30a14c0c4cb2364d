#!/usr/bin/env bash
# The Wine prefix of the logon-shortcut tests: they write the Startup folder of the prefix's
# user, and one of them puts a file where that folder should be, so they run in a prefix of
# their own instead of the one the rest of the run shares. It is made like that one
# (scripts/wine-env).
#   up PREFIX    makes the prefix when it is missing, then starts its server and services inside
#                the test display with stdio detached (a service holding ctest's pipes would keep
#                ctest waiting, and Wine's desktop keeps the first display it finds)
#   down PREFIX  ends that prefix's server, and only that one
set -eu
root=$(cd "$(dirname "$0")/../../.." && pwd)
export WINEPREFIX=$2
build=$(dirname "$2")  # wine-env's default prefix; unused once WINEPREFIX is set
# shellcheck source=../../../scripts/wine-env
. "$root/scripts/wine-env"
case $1 in
up)
  zorbel_make_prefix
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
