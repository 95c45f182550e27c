#!/usr/bin/env bash
# Sets everything up, builds the client alone (no unit tests, no
# benchmarks), starts the local game server and opens the client.
# The server keeps its world under ~/.local/share/verdane-server and stops
# when the client window closes.
set -euo pipefail
cd "$(dirname "$0")/.."
VERDANE_BUILD_TARGETS=verdane bash scripts/setup.sh

build_dir=${VERDANE_BUILD_DIR:-out/build}
server_pid=
if [ -f server/package.json ]; then
  # Exit code 75 is the admin panel's restart: start the server again.
  (
    node_pid=
    trap 'kill $node_pid 2>/dev/null; exit 0' TERM
    while true; do
      node server --port 6660 &
      node_pid=$!
      code=0
      wait "$node_pid" || code=$?
      [ "$code" = 75 ] || exit "$code"
    done
  ) &
  server_pid=$!
  trap 'kill $server_pid 2>/dev/null || true' EXIT
fi
"$build_dir/verdane" "$@"
