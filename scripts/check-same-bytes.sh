#!/usr/bin/env bash
# Two release builds of the checked-out sources, in two build directories, must give the same module
# bytes before signing.
#
#   scripts/check-same-bytes.sh [win32|posix]      (default win32)
#
# Both trees are built from scratch. Tree A, build/same-bytes-<platform>-a: the whole release (scripts/release.sh --development-key: build,
# install with signing, packages). Tree B, build/same-bytes-<platform>-b: configured with A's signing key
# as its release key, because the maker's key is compiled into the module, and built as far as the
# stripped module. Then the stripped module (what is signed and shipped), its symbols file, the
# linked module of both trees are compared byte for byte, and (win32) the PDBs' GUID and age; for a file that differs, the sections where
# it differs are named. Exit status 0 when all three are the same, 1 when not, 2 on bad arguments.
#
# Environment: ORV_JOBS=N parallel compile jobs (default: the number of processors).
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root" || exit 2

platform=${1:-win32}
case "$platform" in
    win32) module=OrvCollectInfo.dll; objdump=i686-w64-mingw32-objdump ;;
    posix) module=OrvCollectInfo.so; objdump=objdump ;;
    -h|--help) sed -n '5,13p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "usage: $0 [win32|posix]" >&2; exit 2 ;;
esac
a=$root/build/same-bytes-$platform-a
b=$root/build/same-bytes-$platform-b
jobs=${ORV_JOBS:-$(nproc 2>/dev/null || echo 2)}

say() { printf 'same-bytes: %s\n' "$*"; }

# The release key variables are A's development key for B, and unset for A.
unset ORV_SIGNING_KEY ORV_MAKER_PUBLIC_KEY ORV_SIGNING_CERT ORV_SIGNING_CERT_KEY ORV_MAKER_CERT_SHA1

# From scratch each time (keeping only the fetched third-party sources): a tree left from an earlier
# run could hide a difference that a fresh build makes.
for tree in "$a" "$b"; do
    if [ -d "$tree" ]; then find "$tree" -mindepth 1 -maxdepth 1 ! -name _deps -exec rm -rf {} +; fi
done

say "tree A: the release, in ${a#"$root"/}"
if ! ORV_JOBS=$jobs bash scripts/release.sh "$platform" --development-key --no-timestamp -B "$a"; then
    say "the release in tree A failed"
    exit 1
fi

say "tree B: the stripped module, in ${b#"$root"/}"
mkdir -p "$b"
if [ "$platform" = win32 ] && [ ! -e "$b/_deps/jsoncpp-src" ] && [ -e "$a/_deps/jsoncpp-src" ]; then
    mkdir -p "$b/_deps" && cp -a "$a/_deps/jsoncpp-src" "$b/_deps/"
fi
if [ "$platform" = win32 ]; then
    export ORV_SIGNING_CERT=$a/signing/maker-cert.pem ORV_SIGNING_CERT_KEY=$a/signing/maker-cert-key.pem
else
    export ORV_SIGNING_KEY=$a/signing/maker-ed25519.pem
fi
if ! cmake --preset "release-$platform" -B "$b" >"$b/same-bytes-configure.log" 2>&1; then
    cat "$b/same-bytes-configure.log" >&2; say "configuring tree B failed"; exit 1
fi
if ! cmake --build "$b" -j "$jobs" --target OrvCollectInfo_stripped >"$b/same-bytes-build.log" 2>&1; then
    tail -n 60 "$b/same-bytes-build.log" >&2; say "building tree B failed"; exit 1
fi

# Names the sections that hold the first differing bytes of two files, with how many of them.
differing_sections() {
    local idx name size vma lma off rest
    "$objdump" -h "$1" | while read -r idx name size vma lma off rest; do
        case "$idx" in ''|*[!0-9]*) continue ;; esac
        [ "$((16#$off))" -ne 0 ] || continue  # no bytes in the file (.bss)
        echo "$name $((16#$off)) $((16#$size))"
    done >"$b/same-bytes-sections"
    cmp -l "$1" "$2" | head -n 2000 | awk -v table="$b/same-bytes-sections" '
        BEGIN { while ((getline line < table) > 0) { split(line, f, " "); name[n] = f[1]; start[n] = f[2]; size[n] = f[3]; n++ } }
        {
            o = $1 - 1; s = "headers or between sections"
            for (i = 0; i < n; i++) if (o >= start[i] && o < start[i] + size[i]) { s = name[i]; break }
            hit[s]++
        }
        END { for (s in hit) printf "    %s: %d bytes\n", s, hit[s] }'
}

files=("stripped/$module" "stripped/$module.debug" "exports/$module")
# The PDB the linker writes beside the DLL, whose GUID the DLL's CodeView record holds.
if [ "$platform" = win32 ]; then files+=("exports/${module%.dll}.pdb"); fi
# GNU ld 2.40 writes two things into the PDB that no option keeps out: its header's time-stamp (time())
# and the object files' paths, which hold the build directory. Debuggers and symbol servers match a PDB
# by the GUID and age, which ld derives from the linked bytes; those must agree.
pdb_identity() { llvm-pdbutil dump --summary "$1" 2>/dev/null | grep -E '^ *(GUID|Age):' | tr -s ' '; }
status=0
for file in "${files[@]}"; do
    if [ "${file##*.}" = pdb ] && ! cmp -s "$a/$file" "$b/$file"; then
        ida=$(pdb_identity "$a/$file"); idb=$(pdb_identity "$b/$file")
        if [ -n "$ida" ] && [ "$ida" = "$idb" ]; then
            say "same GUID and age: $file ($(echo "$ida" | tr '\n' ' ')); $(cmp -l "$a/$file" "$b/$file" | wc -l) bytes differ: the PDB header's time-stamp and the build directory in its object paths"
            continue
        fi
    fi
    if cmp -s "$a/$file" "$b/$file"; then
        say "same: $file ($(stat -c %s "$a/$file") bytes, sha256 $(sha256sum "$a/$file" | cut -c1-16)...)"
    else
        status=1
        say "DIFFERENT: $file, $(cmp -l "$a/$file" "$b/$file" | wc -l) bytes differ, first of them in:"
        case "$file" in *.pdb) ;; *) differing_sections "$a/$file" "$b/$file" ;; esac
    fi
done
if [ "$status" -eq 0 ]; then
    say "two builds of these sources give the same $module before signing"
fi
exit "$status"
