#!/bin/sh
# Signs files with a build tree's signing key, the way the build signs its modules:
#   POSIX build:   a detached Ed25519 signature of the whole file, written to "<file>.sig" (64 bytes);
#   Windows build: an Authenticode signature embedded in the file (osslsigncode), replacing the file,
#                  with an RFC 3161 time-stamp when a time-stamp server is given.
#
# Usage: scripts/sign-module.sh [-B <build dir>] [--foreign] [--tamper] [--timestamp URL | --no-timestamp]
#                               [--verify [--require-timestamp]] <file>...
#   -B <dir>    the build tree whose keys to use (default: $ORV_BUILD_DIR, else build/posix-asan)
#   --foreign   sign with the build tree's foreign key instead of the maker's (test modules only)
#   --tamper    after signing, change one byte of the file (the first byte of the marker
#               "ORV-TAMPER-MARK" if the file holds it, else the byte in the middle)
#   --timestamp URL  Windows: the RFC 3161 time-stamp server to time-stamp each signature with; without
#               it $ORV_TIMESTAMP_URL, else the build tree's ORV_TIMESTAMP_URL setting, else none. A
#               time-stamp keeps the signature valid after the signing certificate expires. Signing
#               fails when the server does not answer. POSIX: not used (a detached Ed25519 signature
#               has no certificate that expires)
#   --no-timestamp   Windows: no time-stamp, whatever is configured
#   --verify    sign nothing: exit 0 only if every file carries a valid signature: POSIX, a "<file>.sig"
#               made with the build tree's signing key; Windows, an Authenticode signature whose digest
#               matches and whose certificate chain ends in the signing certificate file or in one of
#               the system's trusted certificates, and whose time-stamp, if it has one, verifies up to
#               one of those or to a certificate of $ORV_TIMESTAMP_CA (a PEM file)
#   --require-timestamp  with --verify on Windows: a signature without a verified time-stamp fails too
set -eu

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${ORV_BUILD_DIR:-$repo/build/posix-asan}
foreign=0
tamper=0
verify=0
require_timestamp=0
timestamp_option=""
no_timestamp=0
while [ $# -gt 0 ]; do
    case "$1" in
        -B) build=$2; shift 2 ;;
        --foreign) foreign=1; shift ;;
        --tamper) tamper=1; shift ;;
        --verify) verify=1; shift ;;
        --require-timestamp) require_timestamp=1; shift ;;
        --timestamp)
            [ $# -ge 2 ] && [ -n "$2" ] || { echo "sign-module: --timestamp needs a URL" >&2; exit 2; }
            timestamp_option=$2; shift 2 ;;
        --no-timestamp) no_timestamp=1; shift ;;
        --) shift; break ;;
        -*) echo "sign-module: unknown option $1" >&2; exit 2 ;;
        *) break ;;
    esac
done
if [ $# -eq 0 ]; then
    echo "usage: $0 [-B <build dir>] [--foreign] [--tamper] [--timestamp URL | --no-timestamp] [--verify [--require-timestamp]] <file>..." >&2
    exit 2
fi
if [ -n "$timestamp_option" ] && [ "$no_timestamp" -eq 1 ]; then
    echo "sign-module: --timestamp and --no-timestamp exclude each other" >&2
    exit 2
fi

conf="$build/signing/signing.env"
if [ ! -f "$conf" ]; then
    echo "sign-module: $conf not found; configure the build tree first" >&2
    exit 1
fi
# Sets ORV_SIGNING_MODE (ed25519 | authenticode), ORV_OPENSSL, ORV_OSSLSIGNCODE, the key files and
# (authenticode) ORV_CONFIGURED_TIMESTAMP_URL.
. "$conf"

timestamp_url=""
if [ "$no_timestamp" -eq 0 ]; then
    timestamp_url=${timestamp_option:-${ORV_TIMESTAMP_URL:-${ORV_CONFIGURED_TIMESTAMP_URL:-}}}
fi
if [ "$ORV_SIGNING_MODE" = ed25519 ] && [ -n "$timestamp_option" ]; then
    echo "sign-module: --timestamp ignored: a detached Ed25519 signature carries no time-stamp" >&2
fi

change_one_byte() {
    file=$1
    offset=$(grep -obUa 'ORV-TAMPER-MARK' "$file" | head -n 1 | cut -d: -f1 || true)
    if [ -z "$offset" ]; then
        size=$(wc -c < "$file")
        offset=$((size / 2))
    fi
    old=$(od -An -tu1 -j "$offset" -N 1 "$file" | tr -d ' ')
    new=$(( (old + 1) % 256 ))
    # shellcheck disable=SC2059
    printf "$(printf '\\%03o' "$new")" | dd of="$file" bs=1 seek="$offset" count=1 conv=notrunc 2>/dev/null
}

verify_file() {
    file=$1
    case "$ORV_SIGNING_MODE" in
        ed25519)
            "$ORV_OPENSSL" pkeyutl -verify -rawin -inkey "$ORV_SIGNING_KEY" -in "$file" -sigfile "$file.sig" >/dev/null
            ;;
        authenticode)
            # A development certificate is its own root; a release one may chain to a public root, and
            # so may a time-stamp server's.
            cafile=$(mktemp)
            cat "$ORV_SIGNING_CERT" >"$cafile"
            if [ -f /etc/ssl/certs/ca-certificates.crt ]; then cat /etc/ssl/certs/ca-certificates.crt >>"$cafile"; fi
            if [ -n "${ORV_TIMESTAMP_CA:-}" ]; then cat "$ORV_TIMESTAMP_CA" >>"$cafile"; fi
            rc=0
            report=$("$ORV_OSSLSIGNCODE" verify -CAfile "$cafile" -TSA-CAfile "$cafile" -in "$file" 2>&1) || rc=$?
            rm -f "$cafile"
            if [ "$rc" -eq 0 ] && [ "$require_timestamp" -eq 1 ] \
               && ! printf '%s\n' "$report" | grep -q '^Timestamp Server Signature verification: ok'; then
                echo "sign-module: $file: the signature has no verified time-stamp" >&2
                rc=1
            fi
            return "$rc"
            ;;
        *)
            echo "sign-module: unknown signing mode '$ORV_SIGNING_MODE' in $conf" >&2
            exit 1
            ;;
    esac
}

if [ "$verify" -eq 1 ]; then
    status=0
    for file in "$@"; do
        if ! verify_file "$file"; then
            echo "sign-module: $file: no valid signature (see --verify in $0)" >&2
            status=1
        fi
    done
    exit "$status"
fi

for file in "$@"; do
    case "$ORV_SIGNING_MODE" in
        ed25519)
            if [ "$foreign" -eq 1 ]; then key=$ORV_FOREIGN_KEY; else key=$ORV_SIGNING_KEY; fi
            "$ORV_OPENSSL" pkeyutl -sign -rawin -inkey "$key" -in "$file" -out "$file.sig"
            ;;
        authenticode)
            if [ "$foreign" -eq 1 ]; then
                cert=$ORV_FOREIGN_CERT; key=$ORV_FOREIGN_CERT_KEY
            else
                cert=$ORV_SIGNING_CERT; key=$ORV_SIGNING_CERT_KEY
            fi
            rm -f "$file.signing"
            if [ -n "$timestamp_url" ]; then
                "$ORV_OSSLSIGNCODE" sign -certs "$cert" -key "$key" -h sha256 -ts "$timestamp_url" \
                    -in "$file" -out "$file.signing" >/dev/null
            else
                "$ORV_OSSLSIGNCODE" sign -certs "$cert" -key "$key" -h sha256 -in "$file" -out "$file.signing" >/dev/null
            fi
            mv -f "$file.signing" "$file"
            ;;
        *)
            echo "sign-module: unknown signing mode '$ORV_SIGNING_MODE' in $conf" >&2
            exit 1
            ;;
    esac
    if [ "$tamper" -eq 1 ]; then change_one_byte "$file"; fi
done
