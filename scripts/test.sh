#!/usr/bin/env bash
# Sets everything up, builds, and runs every test: unit tests (with
# sanitizers), the build step's tests, the local server's tests and the
# end-to-end tests of the real executable under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

build_dir=${VERDANE_BUILD_DIR:-out/build}
export VERDANE_BINARY="$PWD/$build_dir/verdane"
export WEBKIT_DISABLE_DMABUF_RENDERER=1

echo "== style"
bash scripts/lint.sh

echo "== unit tests"
ctest --test-dir "$build_dir" --output-on-failure -j"$(nproc)"

suites=(tests/build tests/pages)
[ -d tests/media ] && suites+=(tests/media)
[ -d server/test ] && suites+=(server/test)
echo "== ${suites[*]}"
node --test "${suites[@]}"

echo "== end-to-end tests (real host under Xvfb)"
xvfb-run -a -s "-screen 0 1920x1080x24" bash scripts/run-e2e.sh
