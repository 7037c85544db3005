#!/usr/bin/env bash
# Fails on a tracked C++ file that clang-format (the repository's .clang-format) would change.
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"
git ls-files '*.h' '*.cpp' | xargs clang-format --dry-run --Werror
echo "check-format: $(git ls-files '*.h' '*.cpp' | wc -l) files formatted"
