#!/bin/sh
# Starts the stand-in launcher and session process, runs the C demo program
# against them, and stops the stand-in.  Argument: the build folder.
set -e
BUILD=${1:-build}
DIR=$(mktemp -d)
trap 'kill "$PEER" 2>/dev/null || true; rm -rf "$DIR"' EXIT
"$BUILD/tools/login_demo/tw_stand_in" --port-file "$DIR/port" --user DataCurator \
  --password swordfish &
PEER=$!
# Up to 10 s by the clock (a count of pauses stretches on a busy machine),
# and no longer than the stand-in runs.
end=$(($(date +%s) + 10))
while [ ! -s "$DIR/port" ] && kill -0 "$PEER" 2>/dev/null && [ "$(date +%s)" -lt $end ]; do
  sleep 0.05
done
[ -s "$DIR/port" ] || { echo "the stand-in did not start" >&2; exit 1; }
PORT=$(cat "$DIR/port")
TARNWELL_LIB="$BUILD/lib" "$BUILD/tools/login_demo/twk_login_demo" \
  "!@127.0.0.1#nexil:$PORT!vellnetobject" DataCurator swordfish
wait "$PEER"
