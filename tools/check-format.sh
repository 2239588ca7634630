#!/usr/bin/env bash
# Fails when a C or C++ file that git tracks is not formatted as the
# repository's .clang-format says; prints the files and how to mend them.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.c')
# One run over every file: clang-format names each file it would change.
mapfile -t unformatted < <(clang-format --dry-run "${files[@]}" 2>&1 | sed -n 's/^\(.*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*/\1/p' | sort -u)
if ((${#unformatted[@]})); then
    echo "Not formatted (mend with: clang-format -i FILE...):"
    printf '  %s\n' "${unformatted[@]}"
    exit 1
fi
echo "format: ${#files[@]} files as .clang-format says"
