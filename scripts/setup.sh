#!/usr/bin/env bash
# Installs everything Verdane needs on Debian 12 (as root, or with sudo),
# then builds the client. Quick when everything is already there.
# One line per step; the tools' full output goes to out/setup.log, whose
# end is shown when a step fails.
#   VERDANE_BUILD_DIR      build folder (default out/build)
#   VERDANE_BUILD_TARGETS  CMake targets to build (default: all, tests and
#                          benchmarks included; play.sh builds only verdane)
#   VERDANE_SKIP_BUILD     set to only install
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  # build
  cmake g++ pkg-config make python3 git ca-certificates
  libwebkit2gtk-4.1-dev libgtk-3-dev libsoup-3.0-dev libbrotli-dev libsodium-dev nlohmann-json3-dev
  libgtest-dev clang-format
  # run: pages, media and fonts
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
  fonts-noto-color-emoji fonts-dejavu-core
  # tests
  xvfb xauth webkit2gtk-driver openbox x11-utils imagemagick minisign
  # fuzzing (scripts/fuzz.sh) and the .deb (scripts/package-deb.sh and its test)
  clang libfuzzer-14-dev dpkg-dev lintian
  nodejs npm
)

mkdir -p out
log=$PWD/out/setup.log
: > "$log"

# step "what it does" command...: one line, the output in the log.
step() {
  local what=$1
  shift
  echo "setup: $what"
  echo "== $what: $*" >> "$log"
  if ! "$@" >> "$log" 2>&1; then
    echo "setup: failed: $what. Last lines of $log:" >&2
    tail -n 25 "$log" >&2
    exit 1
  fi
}

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for pkg in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done
# A newer Node.js installed outside apt serves as well as Debian's.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for pkg in "${missing[@]}"; do [[ "$pkg" == nodejs || "$pkg" == npm ]] || filtered+=("$pkg"); done
  missing=("${filtered[@]+"${filtered[@]}"}")
fi
if [ "${#missing[@]}" -gt 0 ]; then
  # sudo may ask for a password: ask before the quiet steps.
  [ "$(id -u)" -eq 0 ] || sudo -v
  step "updating the package lists" as_root env DEBIAN_FRONTEND=noninteractive apt-get update
  step "installing ${#missing[@]} Debian packages (${missing[*]})" \
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

# npm ci only when the lock file changed since the last install.
npm_install() {
  local dir=$1
  [ -f "$dir/package-lock.json" ] || return 0
  local stamp="$dir/node_modules/.verdane-lock"
  local want
  want=$(sha256sum "$dir/package-lock.json" | cut -d' ' -f1)
  if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ]; then
    step "installing the npm packages of $dir" bash -c "cd '$dir' && npm ci --no-audit --no-fund"
    echo "$want" > "$stamp"
  fi
}
npm_install .
npm_install server

if [ -z "${VERDANE_SKIP_BUILD:-}" ]; then
  build_dir=${VERDANE_BUILD_DIR:-out/build}
  targets=()
  for target in ${VERDANE_BUILD_TARGETS:-}; do targets+=(--target "$target"); done
  step "configuring the build in $build_dir" cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release
  step "building ${VERDANE_BUILD_TARGETS:-everything} in $build_dir" \
    cmake --build "$build_dir" -j"$(nproc)" "${targets[@]+"${targets[@]}"}"
fi
echo "setup: done (details in $log)"
