#!/usr/bin/env bash
# Fuzzes one parser with libFuzzer (clang, ASan and UBSan) for a while.
#   bash scripts/fuzz.sh TARGET [SECONDS]      e.g. bash scripts/fuzz.sh manifest 600
# New inputs go to out/fuzz/corpus/TARGET (seeded from tests/fuzz/corpus/TARGET);
# crashes to out/fuzz/findings/. Keep a finding as a regression case by
# copying it into tests/fuzz/corpus/TARGET/ once fixed. Runs at low priority.
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?usage: fuzz.sh TARGET [SECONDS]}
seconds=${2:-600}
CC=clang CXX=clang++ cmake -S tests/fuzz -B out/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
nice -n 15 cmake --build out/fuzz --target "fuzz_$target" -j2
mkdir -p "out/fuzz/corpus/$target" out/fuzz/findings
exec nice -n 15 "out/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix=out/fuzz/findings/"$target"- "out/fuzz/corpus/$target" "tests/fuzz/corpus/$target"
