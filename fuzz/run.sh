#!/usr/bin/env bash
# Runs fuzz targets one after another, each for a while, starting from the
# seeds in fuzz/corpus/<name>/ and a working corpus that grows in
# BUILD/fuzz-corpus/<name>/ (the seeds stay as committed). Stops at the first
# finding, whose input lands in BUILD/fuzz-findings/.
#   fuzz/run.sh BUILD SECONDS [name...]   (default: every target)
#   QND_FUZZ_TIMEOUT=N   seconds one input may take before it counts as a hang
#                        (default 30: generous, for a machine under load)
# Each target may use 2048 MB, or what memory_limit below gives it: a reader
# whose input is small (an icon) must never need more, so a larger
# allocation or a larger resident size counts as a finding. For those
# AddressSanitizer keeps a smaller quarantine of freed blocks, which would
# otherwise fill most of the limit by itself.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?build folder}
seconds=${2:?seconds per target}
shift 2
names=("$@")
if ((${#names[@]} == 0)); then
    for seeds in fuzz/corpus/*/; do
        names+=("$(basename "$seeds")")
    done
fi

# The targets that take files write them to a scratch folder; memory is faster.
if [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
memory_limit() {
    case $1 in
    icon) echo 256 ;;
    *) echo 2048 ;;
    esac
}

findings=$build/fuzz-findings
mkdir -p "$findings"
for name in "${names[@]}"; do
    work=$build/fuzz-corpus/$name
    log=$build/fuzz-$name.log
    mkdir -p "$work"
    limit=$(memory_limit "$name")
    asan=${ASAN_OPTIONS:-}
    if ((limit < 2048)); then asan=${asan:+$asan:}quarantine_size_mb=16; fi
    if ! ASAN_OPTIONS=$asan "$build/bin/fuzz_$name" -max_total_time="$seconds" -timeout="${QND_FUZZ_TIMEOUT:-30}" \
        -rss_limit_mb="$limit" -malloc_limit_mb="$limit" \
        -artifact_prefix="$findings/$name-" -print_final_stats=1 "$work" "fuzz/corpus/$name" >"$log" 2>&1; then
        tail -n 60 "$log"
        echo "fuzz_$name: finding saved in $findings"
        exit 1
    fi
    echo "fuzz_$name: $(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$') runs" \
         "in ${seconds} s, corpus $(ls "$work" | wc -l) inputs"
done
