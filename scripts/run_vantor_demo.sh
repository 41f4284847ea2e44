#!/bin/sh
# Starts the stand-in launcher and session process (no real session process
# exists on this machine), runs vantor with tools/vantor_demo/demo.vtr
# against them, and stops the stand-in.  Argument: the build folder.
set -e
BUILD=$(cd "${1:-build}" && pwd)
SRC=$(cd "$(dirname "$0")/.." && pwd)
DIR=$(mktemp -d)
trap 'kill "$PEER" 2>/dev/null || true; rm -rf "$DIR"' EXIT
"$BUILD/tools/vantor_demo/vantor_stand_in" --port-file "$DIR/port" --flags 0x220 --connections 1 &
PEER=$!
# Up to 10 s by the clock (a count of pauses stretches on a busy machine),
# and no longer than the stand-in runs.
end=$(($(date +%s) + 10))
while [ ! -s "$DIR/port" ] && kill -0 "$PEER" 2>/dev/null && [ "$(date +%s)" -lt $end ]; do
  sleep 0.05
done
[ -s "$DIR/port" ] || { echo "the stand-in did not start" >&2; exit 1; }
# The initialization file names the session-process service: the stand-in's
# launcher on loopback, on the port it chose.
cd "$DIR"
echo "SET VELLNETID: !@127.0.0.1#nexil:$(cat port)!vellnetobject" >vantorini.vtr
HOME="$DIR" "$BUILD/bin/vantor" -S "$SRC/tools/vantor_demo/demo.vtr" </dev/null
wait "$PEER"
