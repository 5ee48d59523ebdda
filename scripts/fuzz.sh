#!/usr/bin/env bash
# Fuzz campaigns: the fuzz preset (clang, libFuzzer, AddressSanitizer + UndefinedBehaviorSanitizer) in
# build/fuzz, each target run for a while, findings kept.
#
#   scripts/fuzz.sh                     every target, 300 seconds each
#   scripts/fuzz.sh TARGET [SECONDS]    one target (a folder of tests/fuzz: codepage, format, proxy, ability)
#   scripts/fuzz.sh all SECONDS         every target, SECONDS each
#
# Environment:
#   ORV_FUZZ_WORKERS=N    fuzzing processes per target, sharing its corpus (default 1)
#   ORV_FUZZ_PARALLEL=N   targets run at once (default 1); each prints its line when it ends
#   ORV_JOBS=N            parallel compile jobs (default: the number of processors)
#   ORV_FUZZ_SKIP_BUILD=1 use the build as it is
#   ORV_FUZZ_BUILD=DIR    build in DIR instead of build/fuzz (with the fuzz preset)
#
# A target starts from its seeds and regression inputs (tests/fuzz/<target>/corpus, regressions) and from
# what earlier runs found (<build>/corpus/<target>, kept between runs): libFuzzer runs every one of them
# once before it fuzzes, however short the run. A finding (a failed check, a
# sanitizer report, a crash, a leak, a timeout, running out of memory) is written to
# <build>/findings/<target>/; the log of each run is in <build>/logs/<target>/. The exit status is 0
# only when no target found anything.
set -uo pipefail

usage() { sed -n '5,7p' "$0" | sed 's/^# \{0,1\}//'; }

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root" || exit 1

target=${1:-all}
seconds=${2:-300}
case "$target" in -h|--help) usage; exit 0 ;; esac
case "$seconds" in ''|*[!0-9]*) usage >&2; exit 2 ;; esac
workers=${ORV_FUZZ_WORKERS:-1}
jobs=${ORV_JOBS:-$(nproc 2>/dev/null || echo 2)}
build=${ORV_FUZZ_BUILD:-$root/build/fuzz}
case "$build" in /*) ;; *) build=$root/$build ;; esac

if [ "${ORV_FUZZ_SKIP_BUILD:-0}" != "1" ]; then
    cmake --preset fuzz -B "$build" >/dev/null || { echo "fuzz: configure failed" >&2; exit 1; }
    cmake --build "$build" --target fuzz_targets -j "$jobs" >/dev/null || { echo "fuzz: build failed" >&2; exit 1; }
fi

if [ "$target" = all ]; then
    targets=()
    for bin in "$build"/tests/fuzz/fuzz_*; do
        [ -x "$bin" ] && targets+=("${bin##*/fuzz_}")
    done
else
    targets=("$target")
fi
[ "${#targets[@]}" -gt 0 ] || { echo "fuzz: no targets built in $build" >&2; exit 1; }

# The ability target works in a real install tree; a memory file system makes its file operations cheap.
tmp=${TMPDIR:-/tmp}
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
    tmp=/dev/shm/orv-fuzz-$(id -u)
    mkdir -p "$tmp"
fi

# libFuzzer's artifacts of a finding (slow-unit-* files are only a note).
count_findings() {
    find "$1" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l
}

# run_target <name>: one campaign; prints one summary line, returns 1 on a finding.
run_target() {
    local name=$1 bin="$build/tests/fuzz/fuzz_$1" src="$root/tests/fuzz/$1"
    local work="$build/corpus/$1" findings="$build/findings/$1" logs="$build/logs/$1"
    if [ ! -x "$bin" ] || [ ! -d "$src/corpus" ]; then
        echo "fuzz: no target $name (tests/fuzz/$name, $bin)" >&2
        return 1
    fi
    mkdir -p "$work" "$findings" "$logs"
    rm -f "$logs"/*.log
    local before
    before=$(count_findings "$findings")
    local args=(-max_total_time="$seconds" -timeout=60 -rss_limit_mb=4096 -print_final_stats=1
                -artifact_prefix="$findings/")
    [ -f "$src/fuzz.dict" ] && args+=(-dict="$src/fuzz.dict")
    if [ "$workers" -gt 1 ]; then
        args+=(-jobs="$workers" -workers="$workers")
    fi
    local status=0
    # With -jobs, libFuzzer writes each worker's log as fuzz-<n>.log in the working directory.
    (cd "$logs" && TMPDIR="$tmp" "$bin" "${args[@]}" "$work" "$src/corpus" "$src/regressions" >"$logs/run.log" 2>&1) ||
        status=$?
    local after
    after=$(count_findings "$findings")

    # Executions and rate summed over the workers; coverage (cov) and features (ft) as the last status
    # line of each shows them, the highest.
    local logfiles=("$logs"/run.log)
    [ "$workers" -gt 1 ] && logfiles=("$logs"/fuzz-*.log)
    local execs=0 rate=0 cov=0 ft=0 corpus=0 f v
    for f in "${logfiles[@]}"; do
        [ -f "$f" ] || continue
        v=$(sed -n 's/^stat::number_of_executed_units: *//p' "$f" | tail -1); execs=$((execs + ${v:-0}))
        v=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$f" | tail -1); rate=$((rate + ${v:-0}))
        v=$(grep -o 'cov: [0-9]*' "$f" | tail -1 | cut -d' ' -f2); [ "${v:-0}" -gt "$cov" ] && cov=$v
        v=$(grep -o 'ft: [0-9]*' "$f" | tail -1 | cut -d' ' -f2); [ "${v:-0}" -gt "$ft" ] && ft=$v
    done
    corpus=$(find "$work" -type f | wc -l)
    local summary
    summary=$(printf '%-9s %10s executions in %ss (%s/s), cov %s, ft %s, corpus %s' \
              "$name" "$execs" "$seconds" "$rate" "$cov" "$ft" "$corpus")
    if [ "$status" -ne 0 ] || [ "$after" -gt "$before" ]; then
        echo "$summary: FINDING (status $status), see $findings and $logs"
        grep -h -A2 -e 'fuzz check failed' -e 'ERROR: AddressSanitizer' -e 'runtime error' -e 'ERROR: libFuzzer' \
            "${logfiles[@]}" 2>/dev/null | head -12 | sed 's/^/    /'
        return 1
    fi
    echo "$summary: no finding"
    return 0
}

parallel=${ORV_FUZZ_PARALLEL:-1}
case "$parallel" in ''|*[!0-9]*|0) parallel=1 ;; esac
status=0
if [ "$parallel" -le 1 ]; then
    for name in "${targets[@]}"; do
        run_target "$name" || status=1
    done
    exit "$status"
fi
# Each campaign is one process; its line is written whole when it ends.
running=0
for name in "${targets[@]}"; do
    if [ "$running" -ge "$parallel" ]; then
        wait -n || status=1
        running=$((running - 1))
    fi
    run_target "$name" &
    running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
    wait -n || status=1
    running=$((running - 1))
done
exit "$status"
