#!/usr/bin/env bash
# Builds quendel-bench and quendel-server, runs every benchmark (or the named
# ones), each in a process of its own so that one's memory does not show in
# the next one's figures, and prints one table:
# figure | ours | reference tool | reference | ratio | target.
#   bench/run.sh [--quick | --scale N] [--runs N] [--work DIR] [NAME...]
#   --quick     the large inputs (1 GiB, 4 GiB) a sixteenth of their size
#   --scale N   the large inputs an Nth of their size (4: 256 MiB and 1 GiB)
#   --runs N    repetitions of each measurement (default 5); figures are medians
#   --work DIR  scratch folder for the inputs (default $TMPDIR/quendel-bench;
#               needs about 9 GiB free: four 1 GiB inputs, and the 4 GiB package)
# The benchmarks' own messages go to stderr; the exit status is the number
# of benchmarks that failed.
set -euo pipefail
cd "$(dirname "$0")/.."

args=()
names=()
while (($#)); do
    case "$1" in
    --quick) args+=("$1") ;;
    --runs | --work | --scale)
        args+=("$1" "$2")
        shift
        ;;
    -*)
        echo "run.sh: unknown option $1" >&2
        exit 2
        ;;
    *) names+=("$1") ;;
    esac
    shift
done

build_dir=${BUILD_DIR:-build}
if [ ! -f "$build_dir/build.ninja" ]; then
    tools/setup.sh >/dev/null
else
    cmake --build "$build_dir" --target quendel-bench quendel-server quendel-cli -- -j2 >/dev/null
fi
bench="$build_dir/bin/quendel-bench"
if ((${#names[@]} == 0)); then
    mapfile -t names < <("$bench" --list)
fi

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)" >&2
status=0
for name in "${names[@]}"; do
    # A benchmark that fails prints its own FAILED row; one that crashes gets one here.
    "$bench" "${args[@]}" "$name" || { rc=$?; if ((rc >= 128)); then printf '%s: FAILED (signal %d)\t0\t\t\t0\t0\t\n' "$name" $((rc - 128)); fi; }
done | awk -F'\t' '
# Pads to a width in characters: mawk counts bytes, so UTF-8 continuation bytes are not counted.
function pad(text, width, right,    rest, fill) {
    rest = text; gsub(/[\200-\277]/, "", rest)
    fill = width - length(rest); if (fill < 0) fill = 0
    return right ? sprintf("%" fill "s", "") text : text sprintf("%" fill "s", "")
}
function row(a, b, c, d, e, f) {
    printf "| %s | %s | %s | %s | %s | %s |\n", pad(a, 72, 0), pad(b, 18, 1), pad(c, 24, 0), pad(d, 12, 1), pad(e, 7, 1), pad(f, 10, 0)
}
BEGIN { row("Figure", "Ours", "Reference tool", "Reference", "Ratio", "Target")
        printf "|%s|%s|%s|%s|%s|%s|\n", "--------------------------------------------------------------------------", "-------------------:", "--------------------------", "-------------:", "--------:", "------------" }
/: FAILED/ { failed++ }
{ ref = ($4 == "") ? "-" : $4; refv = ($4 == "") ? "-" : sprintf("%.4g", $5); ratio = ($4 == "") ? "-" : sprintf("%.3f", $6)
  row($1, sprintf("%.4g %s", $2, $3), ref, refv, ratio, $7) }
END { exit failed }' || status=$?
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)" >&2
exit "$status"
