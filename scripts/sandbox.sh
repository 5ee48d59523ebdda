#!/bin/sh
# The collection module's main job, end to end, on this machine:
#
#   scripts/sandbox.sh [sandbox options]      e.g. scripts/sandbox.sh --records 10000 --sessions 3
#
# On Debian 12 it first installs what the build needs (scripts/setup-debian.sh, as root or through
# sudo; it does nothing when everything is there), then builds the optimised native build (preset
# posix-release) as far as the sandbox needs it, and runs the sandbox with the given options (see
# `scripts/sandbox.sh --help`). The defaults finish in a few seconds. The exit status is the sandbox's.
#
# Environment:
#   ORV_SKIP_SETUP=1        do not run scripts/setup-debian.sh
#   ORV_SANDBOX_BUILD=DIR   build directory (default build/posix-release)
#   ORV_JOBS=N              parallel compile jobs (default: the number of processors)
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${ORV_SANDBOX_BUILD:-$root/build/posix-release}
jobs=${ORV_JOBS:-$(nproc 2>/dev/null || echo 2)}

say() { printf 'sandbox.sh: %s\n' "$*" >&2; }

if [ "${ORV_SKIP_SETUP:-0}" != "1" ]; then
    say "checking the native build's Debian packages (scripts/setup-debian.sh --native)"
    if [ "$(id -u)" -eq 0 ]; then
        sh scripts/setup-debian.sh --native
    elif command -v sudo >/dev/null 2>&1; then
        sudo sh scripts/setup-debian.sh --native
    else
        say "installing packages needs root: run as root, install sudo, or set ORV_SKIP_SETUP=1"
        exit 1
    fi
fi

mkdir -p "$build"
if [ ! -f "$build/CMakeCache.txt" ]; then
    say "configuring $build (preset posix-release)"
    cmake --preset posix-release -B "$build" >"$build/sandbox-configure.log" 2>&1 || {
        cat "$build/sandbox-configure.log" >&2
        exit 1
    }
fi
say "building the sandbox and the modules it installs in $build"
cmake --build "$build" --target sandbox -j "$jobs" >"$build/sandbox-build.log" 2>&1 || {
    tail -n 60 "$build/sandbox-build.log" >&2
    exit 1
}

exec "$build/sandbox/sandbox" "$@"
