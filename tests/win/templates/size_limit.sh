#!/usr/bin/env bash
# Runs a test program with a limit on the size of every file it writes, as a disk quota would
# have it: a write beyond the limit is cut short. SIGXFSZ is ignored, so that the cut write returns
# to the program instead of ending it.
#   size_limit.sh KIB COMMAND...
# The prefix's server writes the registry and must never run under the limit: a wine start before
# the limit is set makes sure one runs (it stays a few seconds after its last client, and the
# program connects to it at once).
set -eu
limit=$1
shift
wine cmd /c exit </dev/null >/dev/null 2>&1
trap '' XFSZ
ulimit -f "$limit"
exec "$@"
