#!/usr/bin/env bash
# The project's test command: installs what the builds need, builds them and runs their tests.
#
#   scripts/test-all.sh           the format check, both builds and the short fuzz runs, side by side
#   scripts/test-all.sh format    the format check only (scripts/check-format.sh)
#   scripts/test-all.sh posix     the native build only (preset posix-asan, in build/posix-asan)
#   scripts/test-all.sh win32     the Windows build only (preset win32, in build/win32, tests under Wine)
#   scripts/test-all.sh fuzz      the short fuzz runs only (preset fuzz, in build/fuzz)
#
# The Windows build also makes its release twice, in two more build directories, and checks that both
# give the same DLL bytes before signing (scripts/check-same-bytes.sh), while its tests run.
#
# With more than one build selected, the native lane (POSIX build and tests, then the fuzz targets) and
# the Windows lane run side by side, each into its own log (build/test-all/<lane>.log), which is printed
# when the lane ends; ORV_SERIAL=1 runs them one after the other with their output as it comes.
#
# Environment:
#   ORV_JOBS=N          compile jobs and test processes in all (default: the number of processors); lanes
#                       side by side share them
#   ORV_SKIP_SETUP=1    do not run scripts/setup-debian.sh (packages known to be there)
#   ORV_TEST_TIMEOUT=S  seconds after which CTest stops one test executable (default 900)
#   ORV_FUZZ_SECONDS=S  seconds each fuzz target fuzzes after replaying its corpus and regression inputs
#                       (default 5; CI sets 45)
#   ORV_WINE_PREFIXES=N Wine prefixes the Windows tests run in, N test programs at once (default 3)
#   ORV_SERIAL=1        one lane after the other
#
# Every selected step is always attempted; the exit status is 0 only if every selected build configured,
# built and passed all its tests, no fuzz target found anything, and every source agrees with .clang-format.
set -uo pipefail

usage() { sed -n '3,16p' "$0" | sed 's/^# \{0,1\}//'; }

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
wine_prefixes=${ORV_WINE_PREFIXES:-3}
script_start=$(date +%s)
results=$root/build/test-all
mkdir -p "$results"
rm -f "$results"/*.result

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

# record <step> <outcome>: the outcome of a step, in a file, since lanes run in subshells.
record() { printf '%s\n' "$2" >"$results/$1.result"; }

# run_build <label> <preset>: configure, build, test; records the outcome of <preset>.
run_build() {
    local label=$1 preset=$2 dir="$root/build/$2" t

    banner "$label: configure (cmake --preset $preset, in build/$preset)"
    t=$(date +%s)
    if ! cmake --preset "$preset"; then record "$preset" "FAILED to configure"; return 1; fi
    echo "configure: $(since "$t")"

    banner "$label: build (-j$jobs)"
    t=$(date +%s)
    if ! cmake --build "$dir" -j "$jobs"; then record "$preset" "FAILED to build"; return 1; fi
    echo "build: $(since "$t")"

    local test_jobs=$jobs same_bytes="" i p
    if [ "$preset" = win32 ]; then
        banner "$label: Wine prefixes ($wine_prefixes, build/$preset/wineprefix ...)"
        t=$(date +%s)
        local inits=()
        for i in $(seq 1 "$wine_prefixes"); do
            p=$dir/wineprefix
            [ "$i" -gt 1 ] && p=$p-$i
            sh cmake/wine-run.sh --prefix "$p" --init &
            inits+=($!)
        done
        for p in "${inits[@]}"; do
            if ! wait "$p"; then record "$preset" "FAILED to create the Wine prefixes"; return 1; fi
        done
        echo "wine prefixes: $(since "$t")"

        # The release is built twice from scratch while the tests run, which mostly wait for Wine.
        ORV_JOBS=$jobs bash scripts/check-same-bytes.sh win32 >"$results/same-bytes.log" 2>&1 &
        same_bytes=$!
        # One test program per prefix at a time (cmake/wine-run.sh): as many at once as prefixes.
        test_jobs=$wine_prefixes
    fi

    banner "$label: tests (ctest --output-on-failure -j$test_jobs)"
    t=$(date +%s)
    local tests_ok=1
    if ! ORV_WINE_PREFIXES=$wine_prefixes ctest --test-dir "$dir" --output-on-failure --no-tests=error \
            -j "$test_jobs" --timeout "$timeout"; then
        tests_ok=0
    fi
    echo "tests: $(since "$t")"

    if [ -n "$same_bytes" ]; then
        banner "$label: same bytes from two release builds (scripts/check-same-bytes.sh, beside the tests)"
        t=$(date +%s)
        local same_ok=1
        wait "$same_bytes" || same_ok=0
        cat "$results/same-bytes.log"
        echo "same bytes: waited $(since "$t") after the tests"
        if [ "$tests_ok" -eq 1 ] && [ "$same_ok" -eq 0 ]; then
            record "$preset" "FAILED the same-bytes check"; return 1
        fi
    fi
    if [ "$tests_ok" -eq 0 ]; then record "$preset" "FAILED tests"; return 1; fi
    record "$preset" "passed"
}

# run_fuzz: every fuzz target for a short time (scripts/fuzz.sh); records the outcome in result[fuzz].
run_fuzz() {
    local seconds=${ORV_FUZZ_SECONDS:-5} t

    banner "Fuzz targets: configure and build (cmake --preset fuzz, in build/fuzz, -j$jobs)"
    t=$(date +%s)
    if ! cmake --preset fuzz; then record fuzz "FAILED to configure"; return 1; fi
    if ! cmake --build "$root/build/fuzz" --target fuzz_targets -j "$jobs"; then
        record fuzz "FAILED to build"; return 1
    fi
    echo "configure and build: $(since "$t")"

    # Every campaign is one process: as many at once as there are jobs.
    banner "Fuzz targets: replay, then ${seconds}s each, $jobs at once (scripts/fuzz.sh all $seconds)"
    t=$(date +%s)
    if ! ORV_FUZZ_SKIP_BUILD=1 ORV_FUZZ_WORKERS=1 ORV_FUZZ_PARALLEL=$jobs bash scripts/fuzz.sh all "$seconds"; then
        record fuzz "FAILED: a finding (build/fuzz/findings)"; echo "fuzz runs: $(since "$t")"; return 1
    fi
    echo "fuzz runs: $(since "$t")"
    record fuzz "passed (no finding in ${seconds}s per target after the replay)"
}

# run_format: every C++ source against .clang-format; records the outcome in result[format].
run_format() {
    banner "Format: every .cpp and .h against .clang-format (scripts/check-format.sh)"
    if ! bash scripts/check-format.sh; then record format "FAILED (scripts/check-format.sh --fix)"; return 1; fi
    record format "passed"
}

run_step() {
    case "$1" in
        format) run_format ;;
        posix) run_build "POSIX build (posix-asan: AddressSanitizer + UndefinedBehaviorSanitizer)" posix-asan ;;
        win32) run_build "Windows build (win32: mingw-w64 i686, tests under Wine, code page 936)" win32 ;;
        fuzz)  run_fuzz ;;
    esac
}

selected() { local b; for b in "${builds[@]}"; do [ "$b" = "$1" ] && return 0; done; return 1; }

status=0
if selected format; then run_step format || status=1; fi
native=() windows=()
for b in posix fuzz; do selected "$b" && native+=("$b"); done
selected win32 && windows+=(win32)
if [ "${ORV_SERIAL:-0}" = "1" ] || [ "${#native[@]}" -eq 0 ] || [ "${#windows[@]}" -eq 0 ]; then
    for b in "${native[@]}" "${windows[@]}"; do run_step "$b" || status=1; done
else
    # Two lanes side by side, the jobs shared between them.
    all_jobs=$jobs
    jobs=$(( (all_jobs + 1) / 2 ))
    echo "Two lanes side by side, $jobs jobs each: native (${native[*]}) and Windows (win32); logs in build/test-all/"
    ( for b in "${native[@]}"; do run_step "$b"; done ) >"$results/native.log" 2>&1 &
    native_lane=$!
    ( run_step win32 ) >"$results/win32.log" 2>&1 &
    windows_lane=$!
    # Whichever lane ends first is shown first.
    declare -A lanes=([native]=$native_lane [win32]=$windows_lane)
    while [ "${#lanes[@]}" -gt 0 ]; do
        sleep 1
        for lane in native win32; do
            pid=${lanes[$lane]:-}
            if [ -n "$pid" ] && ! kill -0 "$pid" 2>/dev/null; then
                wait "$pid" || true
                unset "lanes[$lane]"
                banner "Lane $lane ended after $(since "$script_start") (build/test-all/$lane.log)"
                cat "$results/$lane.log"
            fi
        done
    done
    jobs=$all_jobs
fi

banner "Summary"
for b in "${builds[@]}"; do
    case "$b" in format) p=format ;; posix) p=posix-asan ;; win32) p=win32 ;; fuzz) p=fuzz ;; esac
    outcome="not run"
    [ -f "$results/$p.result" ] && outcome=$(cat "$results/$p.result")
    case "$outcome" in passed*) ;; *) status=1 ;; esac
    printf '  %-11s %s\n' "$p" "$outcome"
done
echo "  total time  $(since "$script_start")"
exit "$status"
