#!/bin/sh
# Installs every Debian package both builds need, only when something is missing.
# Runs as root or through sudo. Idempotent: a second run does nothing but check.
#   scripts/setup-debian.sh            everything both builds need
#   scripts/setup-debian.sh --native   only what the native build needs (no cross compiler, Wine,
#                                      i386 architecture, source packages, zh_CN locale, the fuzz
#                                      preset's clang or clang-format)
set -eu

native_only=0
case "${1:-}" in
    "") ;;
    --native) native_only=1 ;;
    *) echo "usage: $0 [--native]" >&2; exit 2 ;;
esac

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

NATIVE_PKGS="build-essential cmake pkg-config googletest libgtest-dev libgmock-dev libbenchmark-dev \
libjsoncpp-dev libsodium-dev openssl osslsigncode dpkg-dev locales git python3"
# llvm: llvm-pdbutil, which the Windows build's release test reads the PDBs with.
CROSS_PKGS="g++-mingw-w64-i686 wine wine32 llvm"
# The fuzz preset: clang, libFuzzer and the sanitizer run-times (libclang-rt-dev), llvm-symbolizer for
# readable reports (llvm).
FUZZ_PKGS="clang libclang-rt-dev llvm"
# The format check of the test command.
CHECK_PKGS="clang-format"
if [ "$native_only" -eq 1 ]; then CROSS_PKGS=""; FUZZ_PKGS=""; CHECK_PKGS=""; fi

missing=""
for p in $NATIVE_PKGS $CROSS_PKGS $FUZZ_PKGS $CHECK_PKGS; do
    case "$p" in
        wine32) q="wine32:i386" ;;
        *) q="$p" ;;
    esac
    if ! dpkg-query -W -f='${Status}' "$q" 2>/dev/null | grep -q "ok installed"; then
        missing="$missing $p"
    fi
done

need_src=0
# The cross build compiles jsoncpp from Debian's own source package, which needs a deb-src entry.
if [ "$native_only" -eq 0 ] \
   && ! grep -rqs -e '^Types:.*deb-src' -e '^deb-src' /etc/apt/sources.list.d/ \
   && ! grep -qs '^deb-src' /etc/apt/sources.list 2>/dev/null; then
    need_src=1
fi

if [ -n "$missing" ] || [ "$need_src" -eq 1 ]; then
    if [ "$native_only" -eq 0 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
        $SUDO dpkg --add-architecture i386
    fi
    if [ "$need_src" -eq 1 ] && [ -f /etc/apt/sources.list.d/debian.sources ]; then
        # Same mirrors as the machine's own entry, with source packages only; no address is written here.
        sed 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
            | $SUDO tee /etc/apt/sources.list.d/orv-deb-src.sources >/dev/null
    elif [ "$need_src" -eq 1 ] && grep -qs '^deb ' /etc/apt/sources.list; then
        # Older one-line format: the same lines as deb-src.
        sed -n 's/^deb /deb-src /p' /etc/apt/sources.list \
            | $SUDO tee /etc/apt/sources.list.d/orv-deb-src.list >/dev/null
    fi
    $SUDO apt-get update -qq
    if [ -n "$missing" ]; then
        echo "setup: installing$missing"
        DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing >/dev/null
    fi
fi

# Wine's ANSI code page follows the locale; 936 needs zh_CN.UTF-8 to exist.
if [ "$native_only" -eq 0 ] && ! locale -a 2>/dev/null | grep -qi '^zh_CN.utf8$'; then
    if [ -f /etc/locale.gen ] && ! grep -q '^zh_CN.UTF-8 UTF-8' /etc/locale.gen; then
        echo 'zh_CN.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
    fi
    $SUDO locale-gen >/dev/null 2>&1 || $SUDO localedef -i zh_CN -f UTF-8 zh_CN.UTF-8
fi
