#!/usr/bin/env bash
# Runs the end-to-end tests inside an X display (started by test.sh through
# xvfb-run), with a window manager so that fullscreen and focus behave as on
# a desktop. Arguments: test files or node --test options (default: all).
set -euo pipefail
cd "$(dirname "$0")/.."
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
trap 'kill $wm 2>/dev/null || true' EXIT
targets=(tests/e2e/)
for arg in "$@"; do [[ "$arg" == -* ]] || targets=(); done
node --test --test-concurrency=1 "$@" "${targets[@]+"${targets[@]}"}"
