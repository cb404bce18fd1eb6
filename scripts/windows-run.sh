#!/usr/bin/env bash
# Runs a Windows program of a Windows build tree under Wine, headless:
#   scripts/windows-run.sh BUILD_DIR PROGRAM [ARGS...]
#   scripts/windows-run.sh --stop BUILD_DIR       (ends the helpers it started)
# The build tree's CMake uses it as the cross-compiling emulator, so ctest
# and the test discovery run the Windows test programs through it.
#
# BUILD_DIR/wine holds everything of the run: the Wine prefix (made on first
# use), and the host bridge's spool and temporary folders. The host bridge
# (scripts/windows-bridge.py) runs the commands that the tests hand to the
# build machine (real readers such as Python PIL, ffprobe and tiffinfo over
# the files the Windows build wrote); it is started here on first use, as is
# the Wine server, and both run until --stop.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

stop=0
if [ "${1:-}" = "--stop" ]; then stop=1; shift; fi
build=$(cd "$1" && pwd)
shift
host=$build/wine
export WINEPREFIX=$host/prefix
export WINEDEBUG=-all
# No Mono or Gecko installers: console programs need neither.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
export KIV_WINE_HOST=$host
wine=$(command -v wine64 || command -v wine)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver64)

if [ $stop -eq 1 ]; then
  if [ -s "$host/bridge.pid" ]; then
    kill "$(cat "$host/bridge.pid")" 2>/dev/null || true
    rm -f "$host/bridge.pid"
  fi
  [ -d "$WINEPREFIX" ] && "$wineserver" -k 2>/dev/null || true
  exit 0
fi

mkdir -p "$host/spool" "$host/tmp"
(
  flock 9
  if [ ! -e "$WINEPREFIX/.kiv-ready" ]; then
    "$wine" wineboot --init >/dev/null 2>&1 || true
    "$wineserver" -w
    touch "$WINEPREFIX/.kiv-ready"
  fi
  # The Wine server and the system processes that its first program starts,
  # started here with no pipe of a program's and kept until --stop: brought
  # up by a program's own start of Wine, they would hold that program's
  # output open, and the test that ran it would not end until they did.
  # Starting the server again while it runs does nothing (status 2).
  if "$wineserver" -p </dev/null >/dev/null 2>&1 9>&-; then
    "$wine" cmd /c exit </dev/null >/dev/null 2>&1 9>&- || true
  fi
  if ! { [ -s "$host/bridge.pid" ] && kill -0 "$(cat "$host/bridge.pid")" 2>/dev/null; }; then
    setsid python3 "$here/windows-bridge.py" "$host/spool" "$here/windows-run.sh" "$build" \
      </dev/null >"$host/bridge.log" 2>&1 9>&- &
    echo $! >"$host/bridge.pid"
  fi
) 9>"$host/.lock"

exec "$wine" "$@"
