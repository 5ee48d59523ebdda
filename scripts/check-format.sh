#!/usr/bin/env bash
# Holds the C++ sources to .clang-format: lists every tracked .cpp and .h file whose layout differs and
# exits 1 when there is one (0 when all agree, 2 when clang-format is missing). The layering test's
# fixture is left out: its files are inputs of a test, laid out as that test needs them.
#
#   scripts/check-format.sh          check
#   scripts/check-format.sh --fix    rewrite the files that differ
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root" || exit 2
command -v clang-format >/dev/null 2>&1 || { echo "check-format: clang-format is not installed" >&2; exit 2; }

fix=0
case "${1:-}" in
    --fix) fix=1 ;;
    "") ;;
    *) sed -n '5,6p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2 ;;
esac

mapfile -t files < <(git ls-files '*.cpp' '*.h' | grep -v '^tests/unit/layering/fixture/')
if [ "$fix" -eq 1 ]; then
    printf '%s\0' "${files[@]}" | xargs -0 clang-format -i
    exit 0
fi
differ=0
for f in "${files[@]}"; do
    if ! clang-format --dry-run --Werror "$f" >/dev/null 2>&1; then
        echo "check-format: $f differs from .clang-format (scripts/check-format.sh --fix)"
        differ=1
    fi
done
if [ "$differ" -eq 0 ]; then echo "check-format: ${#files[@]} files agree with .clang-format"; fi
exit "$differ"
