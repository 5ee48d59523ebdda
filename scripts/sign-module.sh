#!/bin/sh
# Signs files with a build tree's signing key, the way the build signs its modules:
#   POSIX build:   a detached Ed25519 signature of the whole file, written to "<file>.sig" (64 bytes);
#   Windows build: an Authenticode signature embedded in the file (osslsigncode), replacing the file.
#
# Usage: scripts/sign-module.sh [-B <build dir>] [--foreign] [--tamper] [--verify] <file>...
#   -B <dir>    the build tree whose keys to use (default: $ORV_BUILD_DIR, else build/posix-asan)
#   --foreign   sign with the build tree's foreign key instead of the maker's (test modules only)
#   --tamper    after signing, change one byte of the file (the first byte of the marker
#               "ORV-TAMPER-MARK" if the file holds it, else the byte in the middle)
#   --verify    sign nothing: exit 0 only if every file carries a valid signature: POSIX, a "<file>.sig"
#               made with the build tree's signing key; Windows, an Authenticode signature whose digest
#               matches and whose certificate chain ends in the signing certificate file or in one of
#               the system's trusted certificates
set -eu

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${ORV_BUILD_DIR:-$repo/build/posix-asan}
foreign=0
tamper=0
verify=0
while [ $# -gt 0 ]; do
    case "$1" in
        -B) build=$2; shift 2 ;;
        --foreign) foreign=1; shift ;;
        --tamper) tamper=1; shift ;;
        --verify) verify=1; shift ;;
        --) shift; break ;;
        -*) echo "sign-module: unknown option $1" >&2; exit 2 ;;
        *) break ;;
    esac
done
if [ $# -eq 0 ]; then
    echo "usage: $0 [-B <build dir>] [--foreign] [--tamper] [--verify] <file>..." >&2
    exit 2
fi

conf="$build/signing/signing.env"
if [ ! -f "$conf" ]; then
    echo "sign-module: $conf not found; configure the build tree first" >&2
    exit 1
fi
# Sets ORV_SIGNING_MODE (ed25519 | authenticode), ORV_OPENSSL, ORV_OSSLSIGNCODE and the key files.
. "$conf"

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
            # A development certificate is its own root; a release one may chain to a public root.
            cafile=$(mktemp)
            cat "$ORV_SIGNING_CERT" >"$cafile"
            if [ -f /etc/ssl/certs/ca-certificates.crt ]; then cat /etc/ssl/certs/ca-certificates.crt >>"$cafile"; fi
            rc=0
            "$ORV_OSSLSIGNCODE" verify -CAfile "$cafile" -in "$file" >/dev/null 2>&1 || rc=$?
            rm -f "$cafile"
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
            "$ORV_OSSLSIGNCODE" sign -certs "$cert" -key "$key" -h sha256 -in "$file" -out "$file.signing" >/dev/null
            mv -f "$file.signing" "$file"
            ;;
        *)
            echo "sign-module: unknown signing mode '$ORV_SIGNING_MODE' in $conf" >&2
            exit 1
            ;;
    esac
    if [ "$tamper" -eq 1 ]; then change_one_byte "$file"; fi
done
