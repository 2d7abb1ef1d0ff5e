#!/usr/bin/env bash
# Fails when a tracked C++ source or header is not laid out as clang-format
# lays it out with the project's .clang-format. The tree is formatted with
# clang-format 14; other versions may disagree on details.
#   scripts/check_format.sh          check (CI)
#   CLANG_FORMAT=clang-format-14 scripts/check_format.sh
# To format a file: clang-format -i <file>.
set -euo pipefail
cd "$(dirname "$0")/.."
format=${CLANG_FORMAT:-clang-format}
echo "format check: $("$format" --version)"
git ls-files -z '*.cpp' '*.hpp' | xargs -0 "$format" --dry-run -Werror
echo "format check: every tracked .cpp and .hpp file is formatted"
