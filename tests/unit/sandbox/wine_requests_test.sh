#!/bin/sh
# The attribution of scripts/wine-requests.sh over the hand-made traces of wine_requests_cases.txt: each
# case's split must come out exactly as written there.
#
#   tests/unit/sandbox/wine_requests_test.sh [SCRIPT]     default: the tree's scripts/wine-requests.sh
set -eu

here=$(cd "$(dirname "$0")" && pwd)
script=${1:-$here/../../../scripts/wine-requests.sh}
cases=$here/wine_requests_cases.txt
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Case n's trace into work/n.trace, its split into work/n.split, its title into work/n.title.
awk -v dir="$work" '
/^=== / { n++; section = ""; print substr($0, 5) > (dir "/" n ".title"); close(dir "/" n ".title"); next }
/^--- trace$/ { section = "trace"; next }
/^--- split$/ { section = "split"; next }
section != "" && n > 0 && $0 != "" { print > (dir "/" n "." section) }
END { print n + 0 > (dir "/count") }' "$cases"

count=$(cat "$work/count")
[ "$count" -gt 0 ] || { echo "wine_requests_test: no cases in $cases" >&2; exit 1; }
failed=0
i=1
while [ "$i" -le "$count" ]; do
    if ! sh "$script" --attribute "$work/$i.trace" >"$work/$i.got" 2>"$work/$i.err" ||
        ! diff -u "$work/$i.split" "$work/$i.got" >"$work/$i.diff"; then
        echo "FAILED: $(cat "$work/$i.title")"
        cat "$work/$i.err" "$work/$i.diff" 2>/dev/null
        failed=$((failed + 1))
    fi
    i=$((i + 1))
done
if [ "$failed" -gt 0 ]; then
    echo "wine_requests_test: $failed of $count cases failed"
    exit 1
fi
echo "wine_requests_test: $count cases agree"
