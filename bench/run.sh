#!/usr/bin/env bash
# Builds and runs every benchmark and prints one table:
# figure | ours | reference tool | reference | ratio | target.
#   bench/run.sh [--runs N] [--work DIR] [NAME...]
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh >/dev/null
build/bin/quendel-bench "$@" | awk -F'\t' '
BEGIN { printf "| %-44s | %14s | %-22s | %12s | %7s | %-10s |\n", "Figure", "Ours", "Reference tool", "Reference", "Ratio", "Target";
        printf "|%s|%s|%s|%s|%s|%s|\n", "----------------------------------------------", "----------------", "------------------------", "--------------", "---------", "------------" }
{ ref = ($4 == "") ? "-" : $4; refv = ($4 == "") ? "-" : sprintf("%.4g", $5); ratio = ($4 == "") ? "-" : sprintf("%.3f", $6);
  printf "| %-44s | %9.4g %-4s | %-22s | %12s | %7s | %-10s |\n", $1, $2, $3, ref, refv, ratio, $7 }'
