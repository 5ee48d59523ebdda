#!/usr/bin/env bash
# The project's test command: installs what the builds need, builds them and runs their tests.
#
#   scripts/test-all.sh           the format check, both builds and the short fuzz runs
#   scripts/test-all.sh format    the format check only (scripts/check-format.sh)
#   scripts/test-all.sh posix     the native build only (preset posix-asan, in build/posix-asan)
#   scripts/test-all.sh win32     the Windows build only (preset win32, in build/win32, tests under Wine)
#   scripts/test-all.sh fuzz      the short fuzz runs only (preset fuzz, in build/fuzz)
#
# The Windows build also makes its release twice, in two more build directories, and checks that both
# give the same DLL bytes before signing (scripts/check-same-bytes.sh).
#
# Environment:
#   ORV_JOBS=N          parallel compile jobs and test processes (default: the number of processors)
#   ORV_SKIP_SETUP=1    do not run scripts/setup-debian.sh (packages known to be there)
#   ORV_TEST_TIMEOUT=S  seconds after which CTest stops one test executable (default 900)
#   ORV_FUZZ_SECONDS=S  seconds of each fuzz target's run (default 45)
#
# Every selected step is always attempted; the exit status is 0 only if every selected build configured,
# built and passed all its tests, no fuzz target found anything, and every source agrees with .clang-format.
set -uo pipefail

usage() { sed -n '3,12p' "$0" | sed 's/^# \{0,1\}//'; }

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root" || exit 1

case "${1:-all}" in
    all)                       builds=(format posix win32 fuzz) ;;
    format|posix|win32|fuzz)   builds=("$1") ;;
    -h|--help)    usage; exit 0 ;;
    *)            usage >&2; exit 2 ;;
esac

jobs=${ORV_JOBS:-$(nproc 2>/dev/null || echo 2)}
timeout=${ORV_TEST_TIMEOUT:-900}
script_start=$(date +%s)

banner() { printf '\n======== %s ========\n' "$*"; }
since() { echo "$(( $(date +%s) - $1 ))s"; }

if [ "${ORV_SKIP_SETUP:-0}" != "1" ]; then
    banner "Setup: Debian packages, deb-src entry, zh_CN.UTF-8 locale (scripts/setup-debian.sh)"
    t=$(date +%s)
    if [ "$(id -u)" -eq 0 ]; then
        sh scripts/setup-debian.sh || { echo "setup failed" >&2; exit 1; }
    elif command -v sudo >/dev/null 2>&1; then
        sudo sh scripts/setup-debian.sh || { echo "setup failed" >&2; exit 1; }
    else
        echo "setup needs root: run as root or install sudo" >&2
        exit 1
    fi
    echo "setup: $(since "$t")"
fi

declare -A result
# run_build <label> <preset>: configure, build, test; records the outcome in result[<preset>].
run_build() {
    local label=$1 preset=$2 dir="$root/build/$2" t

    banner "$label: configure (cmake --preset $preset, in build/$preset)"
    t=$(date +%s)
    if ! cmake --preset "$preset"; then result[$preset]="FAILED to configure"; return 1; fi
    echo "configure: $(since "$t")"

    banner "$label: build (-j$jobs)"
    t=$(date +%s)
    if ! cmake --build "$dir" -j "$jobs"; then result[$preset]="FAILED to build"; return 1; fi
    echo "build: $(since "$t")"

    if [ "$preset" = win32 ]; then
        banner "$label: Wine prefix (build/$preset/wineprefix)"
        t=$(date +%s)
        if ! sh cmake/wine-run.sh --prefix "$dir/wineprefix" --init; then
            result[$preset]="FAILED to create the Wine prefix"; return 1
        fi
        echo "wine prefix: $(since "$t")"
    fi

    # Under Wine the programs of one prefix run one at a time anyway (cmake/wine-run.sh); with -j1
    # the times CTest shows are the tests' own.
    local test_jobs=$jobs
    if [ "$preset" = win32 ]; then test_jobs=1; fi
    banner "$label: tests (ctest --output-on-failure -j$test_jobs)"
    t=$(date +%s)
    if ! ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$test_jobs" --timeout "$timeout"; then
        result[$preset]="FAILED tests"; echo "tests: $(since "$t")"; return 1
    fi
    echo "tests: $(since "$t")"

    if [ "$preset" = win32 ]; then
        banner "$label: same bytes from two release builds (scripts/check-same-bytes.sh)"
        t=$(date +%s)
        if ! ORV_JOBS=$jobs bash scripts/check-same-bytes.sh win32; then
            result[$preset]="FAILED the same-bytes check"; echo "same bytes: $(since "$t")"; return 1
        fi
        echo "same bytes: $(since "$t")"
    fi
    result[$preset]="passed"
}

# run_fuzz: every fuzz target for a short time (scripts/fuzz.sh); records the outcome in result[fuzz].
run_fuzz() {
    local seconds=${ORV_FUZZ_SECONDS:-45} t

    banner "Fuzz targets: configure and build (cmake --preset fuzz, in build/fuzz, -j$jobs)"
    t=$(date +%s)
    if ! cmake --preset fuzz; then result[fuzz]="FAILED to configure"; return 1; fi
    if ! cmake --build "$root/build/fuzz" --target fuzz_targets -j "$jobs"; then
        result[fuzz]="FAILED to build"; return 1
    fi
    echo "configure and build: $(since "$t")"

    banner "Fuzz targets: ${seconds}s each (scripts/fuzz.sh all $seconds)"
    t=$(date +%s)
    if ! ORV_FUZZ_SKIP_BUILD=1 ORV_FUZZ_WORKERS=1 bash scripts/fuzz.sh all "$seconds"; then
        result[fuzz]="FAILED: a finding (build/fuzz/findings)"; echo "fuzz runs: $(since "$t")"; return 1
    fi
    echo "fuzz runs: $(since "$t")"
    result[fuzz]="passed (no finding in ${seconds}s per target)"
}

# run_format: every C++ source against .clang-format; records the outcome in result[format].
run_format() {
    banner "Format: every .cpp and .h against .clang-format (scripts/check-format.sh)"
    if ! bash scripts/check-format.sh; then result[format]="FAILED (scripts/check-format.sh --fix)"; return 1; fi
    result[format]="passed"
}

status=0
for b in "${builds[@]}"; do
    case "$b" in
        format) run_format || status=1 ;;
        posix) run_build "POSIX build (posix-asan: AddressSanitizer + UndefinedBehaviorSanitizer)" posix-asan || status=1 ;;
        win32) run_build "Windows build (win32: mingw-w64 i686, tests under Wine, code page 936)" win32 || status=1 ;;
        fuzz)  run_fuzz || status=1 ;;
    esac
done

banner "Summary"
for b in "${builds[@]}"; do
    case "$b" in format) p=format ;; posix) p=posix-asan ;; win32) p=win32 ;; fuzz) p=fuzz ;; esac
    printf '  %-11s %s\n' "$p" "${result[$p]:-not run}"
done
echo "  total time  $(since "$script_start")"
exit "$status"
