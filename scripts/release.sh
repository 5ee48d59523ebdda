#!/usr/bin/env bash
# Makes a release of the module for one platform: configures the release preset, builds, installs into
# <build>/install (stripped, symbols beside, the module signed) and packages with CPack.
#
#   scripts/release.sh win32|posix [-B DIR] [--development-key] [--timestamp-url URL | --no-timestamp]
#
#   win32   preset release-win32, in build/release-win32: OrvCollectInfo-<version>-win32.zip and
#           OrvCollectInfo-<version>-win32-symbols.zip
#   posix   preset release-posix, in build/release-posix: OrvCollectInfo-<version>-posix-<cpu>.tar.gz and
#           the same with -symbols
#   -B DIR  another build directory
#   --development-key  sign with the build tree's own development key (a try-out, never for shipping;
#           the packages are named ...-<version>-dev-...); without it the release key must be configured:
#             win32  ORV_SIGNING_CERT and ORV_SIGNING_CERT_KEY (PEM), optionally ORV_MAKER_CERT_SHA1
#             posix  ORV_SIGNING_KEY (PEM Ed25519), optionally ORV_MAKER_PUBLIC_KEY
#   --timestamp-url URL  win32: the RFC 3161 time-stamp server that time-stamps every signature (default
#           $ORV_TIMESTAMP_URL); win32 refuses to run without one
#   --no-timestamp  win32: sign without time-stamps (their signatures stop verifying once the signing
#           certificate expires: for try-outs). posix needs neither: its detached Ed25519 signatures
#           have no certificate that expires
#
# Next to the packages: SHA256SUMS.
# Environment: ORV_JOBS=N parallel compile jobs (default: the number of processors). Needs the packages
# of scripts/setup-debian.sh. The exit status is 0 only when every step worked; a module that could not
# be signed is never left in the install tree or a package.
set -euo pipefail

usage() { sed -n '5,24p' "$0" | sed 's/^# \{0,1\}//'; }

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

platform=""
build=""
development_key=0
timestamp_url=${ORV_TIMESTAMP_URL:-}
no_timestamp=0
while [ $# -gt 0 ]; do
    case "$1" in
        win32|posix) platform=$1; shift ;;
        -B) [ $# -ge 2 ] || { usage >&2; exit 2; }; build=$2; shift 2 ;;
        --development-key) development_key=1; shift ;;
        --timestamp-url) [ $# -ge 2 ] && [ -n "$2" ] || { usage >&2; exit 2; }; timestamp_url=$2; shift 2 ;;
        --no-timestamp) no_timestamp=1; shift ;;
        -h|--help) usage; exit 0 ;;
        *) usage >&2; exit 2 ;;
    esac
done
[ -n "$platform" ] || { usage >&2; exit 2; }
preset=release-$platform
build=${build:-$root/build/$preset}
case "$build" in /*) ;; *) build=$root/$build ;; esac
jobs=${ORV_JOBS:-$(nproc 2>/dev/null || echo 2)}

say() { printf 'release: %s\n' "$*"; }
fail() { printf 'release: %s\n' "$*" >&2; exit 1; }

if [ "$platform" = win32 ]; then
    key_vars="ORV_SIGNING_CERT ORV_SIGNING_CERT_KEY"
    [ -n "${ORV_SIGNING_CERT:-}" ] && [ -n "${ORV_SIGNING_CERT_KEY:-}" ] && have_key=1 || have_key=0
else
    key_vars="ORV_SIGNING_KEY"
    [ -n "${ORV_SIGNING_KEY:-}" ] && have_key=1 || have_key=0
fi
if [ "$have_key" -eq 0 ] && [ "$development_key" -eq 0 ]; then
    fail "no release key: set $key_vars, or pass --development-key to sign with the build tree's own key"
fi
if [ "$have_key" -eq 1 ] && [ "$development_key" -eq 1 ]; then
    fail "--development-key given, but $key_vars are set as well"
fi
if [ "$no_timestamp" -eq 1 ]; then
    timestamp_url=""
elif [ "$platform" = win32 ] && [ -z "$timestamp_url" ]; then
    fail "no time-stamp server: give --timestamp-url URL (or ORV_TIMESTAMP_URL), or --no-timestamp to sign without time-stamps"
fi
# The preset reads it into the build tree's settings, so that a later cpack there time-stamps too.
export ORV_TIMESTAMP_URL=$timestamp_url

# The Windows build compiles jsoncpp from Debian's source package; a tree that has none yet takes the
# one the development build fetched instead of fetching it again.
if [ "$platform" = win32 ] && [ ! -e "$build/_deps/jsoncpp-src" ] && [ -f "$root/build/win32/_deps/jsoncpp-src/.orv-debian-source" ]; then
    mkdir -p "$build/_deps"
    cp -a "$root/build/win32/_deps/jsoncpp-src" "$build/_deps/"
fi

mkdir -p "$build"
say "configuring $build (preset $preset)"
cmake --preset "$preset" -B "$build" >"$build/release-configure.log" 2>&1 || {
    cat "$build/release-configure.log" >&2; fail "configure failed"; }
say "building (-j$jobs)"
cmake --build "$build" -j "$jobs" >"$build/release-build.log" 2>&1 || { tail -n 60 "$build/release-build.log" >&2; fail "build failed"; }

say "installing into $build/install"
rm -rf "$build/install"
cmake --install "$build" --prefix "$build/install" >"$build/release-install.log" 2>&1 || {
    cat "$build/release-install.log" >&2; fail "install failed"; }

say "packaging into $build/packages"
rm -rf "$build/packages"
cpack --config "$build/CPackConfig.cmake" -B "$build/packages" >"$build/release-package.log" 2>&1 || {
    cat "$build/release-package.log" >&2; fail "packaging failed"; }

version=$(sed -n 's/^#define ORV_VERSION_TEXT "\(.*\)"$/\1/p' "$build/generated/orv_version.h")
if [ "$development_key" -eq 1 ]; then
    signer="the development key in $build/signing (not for shipping)"
elif [ "$platform" = win32 ]; then
    signer="$ORV_SIGNING_CERT"
else
    signer="$ORV_SIGNING_KEY"
fi
case "$platform" in win32) module=OrvCollectInfo.dll ;; posix) module=OrvCollectInfo.so ;; esac

if [ -n "$timestamp_url" ] && [ "$platform" = win32 ]; then
    signer="$signer, time-stamped by $timestamp_url"
elif [ "$platform" = win32 ]; then
    signer="$signer, without time-stamps (--no-timestamp)"
fi

echo
say "OrvCollectInfo $version for $platform, signed with $signer"
say "module: linked $(stat -c %s "$build/exports/$module") bytes, shipped $(stat -c %s "$build/install/RVEng/CollectInfo/$module") bytes"
say "install tree $build/install:"
(cd "$build/install" && find . -type f -printf '  %9s  %P\n' | sort -k2)
say "packages:"
for package in "$build"/packages/*; do
    [ -f "$package" ] || continue
    printf '  %9s  %s\n' "$(stat -c %s "$package")" "${package#"$root"/}"
done
