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
i=0
while [ ! -s "$DIR/port" ]; do
  i=$((i + 1))
  [ "$i" -gt 200 ] && { echo "the stand-in did not start" >&2; exit 1; }
  sleep 0.05
done
PORT=$(cat "$DIR/port")
TARNWELL_LIB="$BUILD/lib" "$BUILD/tools/login_demo/twk_login_demo" \
  "!@127.0.0.1#nexil:$PORT!vellnetobject" DataCurator swordfish
wait "$PEER"
