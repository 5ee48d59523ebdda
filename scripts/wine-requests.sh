#!/bin/sh
# Where a record's Wine server requests go: the collection module's own, or the stand-ins' around it (the
# sandbox's router, sessions and hosts, the sample manager).
#
#   scripts/wine-requests.sh [--build DIR] [--records HIGH,LOW] [--traces DIR] [SANDBOX-OPTION...]
#   scripts/wine-requests.sh [--records HIGH,LOW] --from-traces DIR
#   scripts/wine-requests.sh --attribute TRACE
#
# Runs the Windows build's sandbox (DIR/sandbox/sandbox.exe, default build/win32) under wine with
# WINEDEBUG=+server and --mark-module-calls, at --rate 0 --sessions 3 unless the options say otherwise,
# once with HIGH and once with LOW records (default 300,100), each in a Wine server of its own; takes the
# second run's requests from the first's, so that start-up and shut-down cancel, divides by HIGH - LOW,
# and prints the requests per record by kind, module against stand-ins, then by the call they were made
# in. --traces DIR keeps the two traces there (trace-HIGH.txt, trace-LOW.txt); --from-traces DIR reads
# such traces again instead of running anything.
#
# A request counts where the innermost mark of its thread puts it (sandbox/call_marks.h): inside a call
# into the module the module's, inside a call back from the module into the stand-ins or outside any
# call the stand-ins', inside the floor pipeline (which the sandbox runs before and after the module's
# run at --rate 0) nobody's. A new thread starts where its creator was ("threads from ..."). The other
# processes (the launching sandbox, Wine's own) are counted apart, by program ("elsewhere"); the marks
# themselves are left out.
#
# --attribute prints that split of one trace, one line per side (M module, S stand-ins, N neither, O
# another process), site (the mark's number in hex, "t" and the number for a thread started inside it,
# "-" outside any mark; for O the program) and request, with the count, after the lines "# marks N"
# and "# unbalanced N" (leaves that match no enter).
#
# Environment: ORV_WINEPREFIX as for cmake/wine-run.sh (default DIR/wineprefix).
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)

# The attribution of one +server trace (on standard input).
attribute_program='
function hexval(s,   i, n, d) {
    n = 0
    for (i = 1; i <= length(s); i++) {
        d = index("0123456789abcdef", substr(s, i, 1))
        if (d == 0) return -1
        n = n * 16 + d - 1
    }
    return n
}
# The value of "name=" in a request or reply line, up to the next comma, blank or brace.
function field(text, name,   i, v) {
    i = index(text, " " name "=")
    if (i == 0) return ""
    v = substr(text, i + length(name) + 2)
    sub(/[ ,}].*$/, "", v)
    return v
}
# Requests are kept by thread instance, not thread id: Wine gives an id out again once its
# thread has ended, and the process of a thread is known only after its first request.
function inst_of(t) {
    if (!(t in inst)) inst[t] = ++instances
    return inst[t]
}
function side_of(t) { return depth[t] > 0 ? stack_side[t, depth[t]] : ((t in base_side) ? base_side[t] : "S") }
function site_of(t) { return depth[t] > 0 ? stack_site[t, depth[t]] : ((t in base_site) ? base_site[t] : "-") }
function mark(t, offset,   op, site) {
    site = sprintf("%02x", int(offset / 16))
    op = int(offset / 4) % 4
    marked_inst[inst_of(t)] = 1
    marks++
    if (op < 3) {
        depth[t]++
        stack_side[t, depth[t]] = op == 0 ? "M" : (op == 1 ? "S" : "N")
        stack_site[t, depth[t]] = site
    } else if (depth[t] > 0 && stack_site[t, depth[t]] == site) {
        depth[t]--
    } else {
        unbalanced++
    }
}
function start(t, side, site) {
    depth[t] = 0
    base_side[t] = side
    base_site[t] = site
}
BEGIN { MARK = hexval("7ab00000"); marks = 0; unbalanced = 0 }
{
    c = index($0, ": ")
    if (c < 2) next
    t = substr($0, 1, c - 1)
    if (t !~ /^[0-9a-f]+$/) next
    rest = substr($0, c + 2)
    p = index(rest, "(")
    if (p < 2) next
    name = substr(rest, 1, p - 1)
    if (name !~ /^[a-z_0-9]+$/) next
    if (substr(rest, p, 4) == "() =") {
        if (name == "init_first_thread") {
            inst_pid[inst_of(t)] = field(rest, "pid")
        } else if (name == "new_thread" && (child = field(rest, "tid")) != "") {
            inst[child] = ++instances
            if (same_process[t]) {
                if (inst_of(t) in inst_pid) inst_pid[inst[child]] = inst_pid[inst[t]]
                site = site_of(t)
                start(child, side_of(t), site == "-" || site ~ /^t/ ? site : "t" site)
            } else {
                start(child, "S", "-")
            }
        } else if (name == "new_process" && (child = field(rest, "pid")) != "") {
            image[child] = started_image[t]
        }
        next
    }
    if (substr(rest, p, 2) != "( ") next
    if (name == "close_handle") {
        v = hexval(field(rest, "handle"))
        if (v >= MARK && v < MARK + 4096 && v % 4 == 0) { mark(t, v - MARK); next }
    }
    if (name == "new_thread") same_process[t] = field(rest, "process") == "ffffffff"
    if (name == "new_process") {
        v = ""
        if ((i = index(rest, "imagepath=L\"")) > 0) {
            v = substr(rest, i + 12)
            sub(/".*$/, "", v)
            sub(/^.*\\/, "", v)
            gsub(/ /, "_", v)
        }
        started_image[t] = v == "" ? "?" : v
    }
    count[inst_of(t), side_of(t), site_of(t), name]++
}
END {
    for (i in marked_inst) marked[(i in inst_pid) ? inst_pid[i] : "?"] = 1
    print "# marks " marks
    print "# unbalanced " unbalanced
    for (k in count) {
        split(k, piece, SUBSEP)
        pid = (piece[1] in inst_pid) ? inst_pid[piece[1]] : "?"
        if (pid in marked)
            total[piece[2] " " piece[3] " " piece[4]] += count[k]
        else
            total["O " ((pid in image) ? image[pid] : "(started_by_wine)") " " piece[4]] += count[k]
    }
    for (k in total) print k, total[k] | "LC_ALL=C sort"
    close("LC_ALL=C sort")
}'

if [ "${1:-}" = "--attribute" ]; then
    [ $# -eq 2 ] || { echo "usage: wine-requests.sh --attribute TRACE" >&2; exit 2; }
    awk "$attribute_program" "$2"
    exit 0
fi

build=$root/build/win32
high=300
low=100
traces=""
from=""
sessions_given=0
rate_given=0
extra=""
while [ $# -gt 0 ]; do
    case "$1" in
        --build) build=$2; shift 2 ;;
        --records)
            high=${2%,*}
            low=${2#*,}
            shift 2 ;;
        --traces) traces=$2; shift 2 ;;
        --from-traces) from=$2; shift 2 ;;
        -h|--help) sed -n '2,/^# Environment/p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *)
            case "$1" in --sessions|--sessions=*) sessions_given=1 ;; --rate|--rate=*) rate_given=1 ;; esac
            case "$1" in *[!A-Za-z0-9=,._/:-]*) echo "wine-requests.sh: cannot pass on '$1'" >&2; exit 2 ;; esac
            extra="$extra $1"
            shift ;;
    esac
done
case "$high$low" in *[!0-9]*|"") echo "wine-requests.sh: --records takes HIGH,LOW" >&2; exit 2 ;; esac
[ "$high" -gt "$low" ] || { echo "wine-requests.sh: HIGH must be above LOW" >&2; exit 2; }
[ "$sessions_given" -eq 1 ] || extra="$extra --sessions 3"
[ "$rate_given" -eq 1 ] || extra="$extra --rate 0"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ -n "$from" ]; then
    for n in "$high" "$low"; do
        [ -f "$from/trace-$n.txt" ] || { echo "wine-requests.sh: no $from/trace-$n.txt" >&2; exit 1; }
        awk "$attribute_program" "$from/trace-$n.txt" >"$work/split-$n"
    done
    extra=" traces in $from"
else
    build=$(cd "$build" && pwd)
    exe=$build/sandbox/sandbox.exe
    [ -f "$exe" ] || { echo "wine-requests.sh: no $exe (cmake --build $build --target sandbox)" >&2; exit 1; }

    prefix=${ORV_WINEPREFIX:-$build/wineprefix}
    sh "$root/cmake/wine-run.sh" --prefix "$prefix" --init
    # The programs of one prefix run one at a time (cmake/wine-run.sh); the server must be this script's.
    exec 8>"$prefix.run.lock"
    flock 8
    # As cmake/wine-run.sh sets them, for the Wine commands only.
    in_prefix() {
        env WINEPREFIX="$prefix" WINEARCH=win32 LC_ALL=zh_CN.UTF-8 WINEDLLOVERRIDES="mscoree,mshtml=" "$@"
    }
    unset DISPLAY WAYLAND_DISPLAY

    for n in "$high" "$low"; do
        in_prefix wineserver -w
        echo "wine-requests.sh: sandbox.exe --records $n$extra --mark-module-calls" >&2
        status=0
        # The server's trace goes to its standard error, which it takes from the first program of the session.
        # shellcheck disable=SC2086
        in_prefix WINEDEBUG=+server wine "$exe" --records "$n"$extra --mark-module-calls </dev/null \
            >"$work/out-$n" 2>"$work/trace-$n" 8>&- || status=$?
        in_prefix wineserver -w
        if [ "$status" -ne 0 ]; then
            cat "$work/out-$n" >&2
            echo "wine-requests.sh: the sandbox run of $n records failed (status $status)" >&2
            exit 1
        fi
        awk "$attribute_program" "$work/trace-$n" >"$work/split-$n"
        if [ -n "$traces" ]; then
            mkdir -p "$traces"
            cp "$work/trace-$n" "$traces/trace-$n.txt"
        fi
        rm -f "$work/trace-$n"
    done
fi

# The sites' names as the marks' header gives them.
sed -n 's/^ *k\([A-Za-z]*\) = 0x\([0-9a-f][0-9a-f]\),.*/\2 \1/p' "$root/sandbox/call_marks.h" >"$work/sites"

awk -v high="$high" -v low="$low" -v options="$extra" '
FILENAME == ARGV[1] { site_name[$1] = $2; next }
FILENAME == ARGV[2] && /^# / { head[$2] += $3; next }
FILENAME == ARGV[3] && /^# / { head[$2] -= $3; next }
/^# / { next }
{
    n[$1, $2, $3] += (FILENAME == ARGV[2] ? 1 : -1) * $4
    sites[$1 " " $2] = 1
    names[$3] = 1
}
function kind(name) { return (name in listed) ? name : "others" }
function per(v) { return v / (high - low) }
function call_name(site) {
    if (site == "-") return "outside a call"
    if (site ~ /^t/) return "threads from " call_name(substr(site, 2))
    return (site in site_name) ? site_name[site] : site
}
BEGIN {
    nk = split("create_file close_handle get_handle_unix_name select event_op release_semaphore lock_file unlock_file add_fd_completion", kinds, " ")
    for (i = 1; i <= nk; i++) listed[kinds[i]] = 1
    kinds[++nk] = "others"
    kinds[++nk] = "all"
    split("create close unixnm select event rel_sem lock unlock fd_cpl others all", short, " ")
    split("M S O", order, " ")
    side_name["M"] = "module: "; side_name["S"] = "stand-ins: "; side_name["O"] = "process "
}
END {
    for (k in n) {
        split(k, piece, SUBSEP)
        by_side[piece[1], kind(piece[3])] += n[k]
        by_side[piece[1], "all"] += n[k]
        by_site[piece[1] " " piece[2], kind(piece[3])] += n[k]
        by_site[piece[1] " " piece[2], "all"] += n[k]
        if (kind(piece[3]) == "others") other[piece[1], piece[3]] += n[k]
    }
    printf "Wine server requests per record: %d records less %d,%s\n\n", high, low, options
    printf "%-22s %9s %9s %9s %9s\n", "request", "module", "stand-ins", "both", "elsewhere"
    for (i = 1; i <= nk; i++) {
        m = per(by_side["M", kinds[i]]); s = per(by_side["S", kinds[i]])
        printf "%-22s %9.2f %9.2f %9.2f %9.2f\n", kinds[i], m, s, m + s, per(by_side["O", kinds[i]])
    }
    printf "\nelsewhere: in Wine'"'"'s own processes (by process below). Left out: the floor pipeline %.2f and\n", \
        per(by_side["N", "all"])
    printf "the marks %.2f per record (marks that left nothing: %d).\n", per(head["marks"]), head["unbalanced"]

    printf "\nBy the call they were made in (its innermost mark; per record; under 0.05 left out):\n\n"
    printf "%-34s", "call"
    for (i = 1; i <= nk; i++) printf " %7s", short[i]
    printf "\n"
    for (o = 1; o <= 3; o++) {
        rows = 0
        for (key in sites) {
            split(key, piece, " ")
            if (piece[1] != order[o]) continue
            v = per(by_site[key, "all"])
            if (v < 0.05 && v > -0.05) continue
            line = sprintf("%-34s", side_name[piece[1]] (piece[1] == "O" ? piece[2] : call_name(piece[2])))
            for (i = 1; i <= nk; i++) line = line sprintf(" %7.2f", per(by_site[key, kinds[i]]))
            row[++rows] = line
            weight[rows] = v
        }
        # Most requests first.
        for (a = 2; a <= rows; a++)
            for (b = a; b > 1 && weight[b] > weight[b - 1]; b--) {
                tmp = row[b]; row[b] = row[b - 1]; row[b - 1] = tmp
                tmp = weight[b]; weight[b] = weight[b - 1]; weight[b - 1] = tmp
            }
        for (a = 1; a <= rows; a++) print row[a]
    }

    printf "\nothers, by request (per record; under 0.05 left out):\n"
    for (o = 1; o <= 3; o++)
        for (name in names) {
            v = per(other[order[o], name])
            if (v >= 0.05 || v <= -0.05)
                printf "  %-10s %-28s %7.2f\n", order[o] == "M" ? "module" : (order[o] == "S" ? "stand-ins" : "elsewhere"), name, v
        }
}' "$work/sites" "$work/split-$high" "$work/split-$low"
