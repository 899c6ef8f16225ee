#!/usr/bin/env bash
# Wall and processor time of each step of a CI run: every recipe line of the
# make targets that .ci/run calls, grouped by target, with the totals.
# Usage: scripts/ci-timing.sh --run [times file]   runs .ci/run (CI=true) and prints
#        scripts/ci-timing.sh [times file]          prints a run's records again
# The file (default ci-times.tsv) holds one record per recipe line, written by
# scripts/ci-step.sh, make's shell while CI_TIMES is set. A cold run as CI
# has it: a fresh clone, an empty CCACHE_DIR, `taskset -c 0,1` and JOBS=2.
set -uo pipefail
cd "$(dirname "$0")/.."
run=0
if [[ ${1:-} == --run ]]; then run=1; shift; fi
file=$(realpath -m "${1:-ci-times.tsv}")
rc=0
if [[ $run -eq 1 ]]; then
  : >"$file"
  start=$(date +%s.%N)
  CI=true CI_TIMES=$file bash .ci/run
  rc=$?
  end=$(date +%s.%N)
  tmp=$(mktemp)
  times >"$tmp"
  read -r cu cs < <(sed -n 2p "$tmp")
  rm -f "$tmp"
  printf 'total\t%s\t%s\t%s\t%s\n' "$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }')" "$cu" "$cs" "$rc" >>"$file"
fi
[[ -s $file ]] || { echo "ci-timing: no records in $file" >&2; exit 1; }
awk -F'\t' '
  # `times` writes 1m2.500s.
  function secs(t,  p) { if (t ~ /m/) { split(t, p, "m"); sub("s", "", p[2]); return p[1] * 60 + p[2] } return t + 0 }
  # The background configure lines overlap too: a few seconds below zero.
  function mmss(s) { if (s < 0) s = 0; return sprintf("%3d:%02d", int(s / 60), int(s % 60)) }
  function ratio(c, w) { return w > 0 ? c / w : 0 }
  $1 == "total" { total = 1; twall = $2; tcpu = secs($3) + secs($4); trc = $5; next }
  # Sub-makes (the fuzz runs) are inside their parent line.
  $1 != 0 { next }
  {
    if (!($2 in seen)) { seen[$2] = 1; order[++n] = $2 }
    k = ++lines[$2]; cmd[$2, k] = $7; w[$2, k] = $3; c[$2, k] = secs($4) + secs($5); st[$2, k] = $6
    tw[$2] += $3; tc[$2] += c[$2, k]
    # The trees built beside the other steps (make ci-prebuild): their wall
    # time overlaps the others, their processor time adds to the run.
    if ($2 == "ci-prebuild") { bc += c[$2, k] } else { sw += $3; sc += c[$2, k] }
  }
  END {
    printf "%-20s %7s %7s %6s  %s\n", "step (min:s)", "wall", "cpu", "cpu/w", "recipe lines of a second or more"
    for (i = 1; i <= n; i++) {
      t = order[i]
      printf "%-20s %7s %7s %6.2f%s\n", t, mmss(tw[t]), mmss(tc[t]), ratio(tc[t], tw[t]), t == "ci-prebuild" ? "  beside the steps below" : ""
      for (k = 1; k <= lines[t]; k++)
        if (w[t, k] >= 1)
          printf "  %-18s %7s %7s %6.2f  %s%s\n", "", mmss(w[t, k]), mmss(c[t, k]), ratio(c[t, k], w[t, k]),
                 st[t, k] ? "[exit " st[t, k] "] " : "", substr(cmd[t, k], 1, 90)
    }
    printf "%-20s %7s %7s %6.2f\n", "make steps", mmss(sw), mmss(sc + bc), ratio(sc + bc, sw)
    if (total) {
      printf "%-20s %7s %7s\n", "outside make", mmss(twall - sw), mmss(tcpu - sc - bc)
      printf "%-20s %7s %7s %6.2f  exit %s\n", "whole run", mmss(twall), mmss(tcpu), ratio(tcpu, twall), trc
    }
  }' "$file"
exit $rc
