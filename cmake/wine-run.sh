#!/bin/sh
# Runs one Windows program under Wine the way the win32 tests run, and exits with its exit status.
#
#   cmake/wine-run.sh [--prefix DIR] PROGRAM.exe [ARG...]
#   cmake/wine-run.sh --prefix DIR --init      only create the prefix (if it is not there yet)
#
# The prefix is DIR, else $ORV_WINEPREFIX, else <build dir>/wineprefix, the build dir being the
# nearest parent of PROGRAM that holds a CMakeCache.txt. It is a 32-bit prefix of the build's own,
# created on first use under a lock (parallel CTest runs start many programs at once).
# The programs of one prefix share its registry, so they run one at a time (a lock beside it). With
# ORV_WINE_PREFIXES=N (N > 1) a program runs in the first of N prefixes that is free (the prefix, then
# <prefix>-2 ... <prefix>-N, each made on first use), so that N programs can run at once.
# LC_ALL=zh_CN.UTF-8 makes Wine's ANSI and OEM code pages 936; other locales give 1252 or 437.
# Never start the server with `wineserver -p`: its helpers inherit the caller's pipes and CTest then
# waits for ever.
set -eu

prefix=""
if [ "${1:-}" = "--prefix" ]; then
    [ $# -ge 2 ] || { echo "wine-run.sh: --prefix needs a directory" >&2; exit 2; }
    prefix=$2
    shift 2
fi
init_only=0
if [ "${1:-}" = "--init" ]; then
    [ -n "$prefix" ] || { echo "wine-run.sh: --init needs --prefix DIR" >&2; exit 2; }
    init_only=1
elif [ $# -lt 1 ]; then
    echo "usage: wine-run.sh [--prefix DIR] PROGRAM.exe [ARG...] | --prefix DIR --init" >&2
    exit 2
fi
if [ -z "$prefix" ]; then prefix=${ORV_WINEPREFIX:-}; fi
if [ -z "$prefix" ]; then
    dir=$(cd "$(dirname "$1")" && pwd)
    while [ "$dir" != "/" ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir=$(dirname "$dir"); done
    if [ ! -f "$dir/CMakeCache.txt" ]; then
        echo "wine-run.sh: $1 is not inside a build dir; pass --prefix DIR" >&2
        exit 2
    fi
    prefix=$dir/wineprefix
fi
case "$prefix" in /*) ;; *) prefix=$(pwd)/$prefix ;; esac


# Several prefixes: the first free one, else wait for the first.
prefixes=${ORV_WINE_PREFIXES:-1}
case "$prefixes" in ''|*[!0-9]*) prefixes=1 ;; esac
locked=0
if [ "$init_only" -eq 0 ] && [ "$prefixes" -gt 1 ]; then
    base=$prefix
    i=1
    while [ "$i" -le "$prefixes" ]; do
        candidate=$base
        [ "$i" -gt 1 ] && candidate=$base-$i
        mkdir -p "$(dirname "$candidate")"
        exec 8>"$candidate.run.lock"
        if flock -n 8; then prefix=$candidate; locked=1; break; fi
        exec 8>&-
        i=$((i + 1))
    done
    if [ "$locked" -eq 0 ]; then prefix=$base; fi
fi

export WINEPREFIX="$prefix"
export WINEARCH=win32
export WINEDEBUG=-all
export LC_ALL=zh_CN.UTF-8
# No Mono or Gecko installer on prefix creation, and no windows: these are console programs.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

if [ ! -f "$prefix/.orv-ready" ]; then
    mkdir -p "$(dirname "$prefix")"
    exec 9>"$prefix.lock"
    flock 9
    if [ ! -f "$prefix/.orv-ready" ]; then
        # A prefix without the mark is left over from an interrupted creation.
        rm -rf "$prefix"
        wineboot --init >/dev/null 2>&1 9>&- 8>&- || { echo "wine-run.sh: wineboot failed for $prefix" >&2; exit 1; }
        touch "$prefix/.orv-ready"
    fi
    exec 9>&-
fi

if [ "$init_only" -eq 1 ]; then exit 0; fi

# One program at a time per prefix: every program of the prefix sees one registry, and tests write the
# install directory's App Paths value there. CTest may start many at once (-j); they wait here.
if [ "$locked" -eq 0 ]; then
    exec 8>"$prefix.run.lock"
    flock 8
fi

# The first Wine process of a session starts Wine's system processes (services.exe, winedevice.exe,
# ...). They inherit its standard output and error and hold them open until the session has wound
# down, seconds after the program ended; on CTest's pipes every test would wait for that (about 2.5 s).
# So the program writes into files, copied out here while it runs.
out=$(mktemp -d "$prefix.out.XXXXXX")
pid=""
trap 'rm -rf "$out"' EXIT
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; exit 143' HUP INT TERM
: >"$out/stdout"
: >"$out/stderr"
exec 3<&0
wine "$@" <&3 3<&- 8>&- >"$out/stdout" 2>"$out/stderr" &
pid=$!
exec 3<&-
tail -n +1 -s 0.1 --pid="$pid" -f "$out/stderr" 8>&- >&2 &
err_copy=$!
tail -n +1 -s 0.1 --pid="$pid" -f "$out/stdout" 8>&- || true
wait "$err_copy" || true
status=0
wait "$pid" || status=$?
exit "$status"
