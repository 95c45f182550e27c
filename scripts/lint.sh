#!/usr/bin/env bash
# Style checks that no compiler catches: clang-format on the C++ sources;
# ESLint on the page scripts and the scripts the host injects; the names the
# pages' classic scripts share in their one global scope.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t sources < <(git ls-files 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp')
clang-format --dry-run -Werror "${sources[@]}"
echo "clang-format: ${#sources[@]} files clean"
npx --no-install eslint
echo "eslint: no errors"
node tools/lint/page-scope.mjs
