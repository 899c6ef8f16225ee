#!/usr/bin/env bash
# Runs every benchmark binary of a folder once, JOBS side by side, on a
# private X server (the GL benchmarks open windows): a binary that crashes,
# hangs or exits non-zero fails the run. Rows a benchmark skipped with an
# error are listed.
# Usage: scripts/bench-smoke.sh <bench dir> <jobs> [benchmark flags...]
set -uo pipefail
dir=$1 width=$2
shift 2
if [[ -z ${QF_BENCH_SMOKE_X:-} ]]; then
  exec env QF_BENCH_SMOKE_X=1 xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$dir" "$width" "$@"
fi
cd "$dir" || exit 1
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
run_one() {
  local bin=$1 start=$SECONDS verdict=ok
  timeout --kill-after=10 300 "$bin" "${@:2}" >"$bin.smoke.log" 2>&1 || verdict="FAILED ($?)"
  echo "$verdict" >"$bin.smoke.verdict"
  printf '%-36s %s (%ds)\n' "${bin#./}" "$verdict" $((SECONDS - start))
}
# The binaries that take longest (most of it waiting on sockets, timers and
# threads) start first, so no one of them is left running alone at the end.
slow_first="bench_Network bench_FrameGl bench_GameLevelGl bench_MainLoop bench_BufferAsync bench_HashMap"
bins=()
declare -A started=()
for bin in $(printf './%s\n' $slow_first) ./bench_*; do
  [[ -f $bin && -x $bin && -z ${started[$bin]:-} ]] || continue
  started[$bin]=1
  rm -f "$bin.smoke.verdict"
  bins+=("$bin")
  while (( $(jobs -rp | wc -l) >= width )); do wait -n; done
  run_one "$bin" "$@" &
done
wait
failed=0
for bin in "${bins[@]}"; do
  if [[ $(cat "$bin.smoke.verdict" 2>/dev/null) != ok ]]; then
    failed=$((failed + 1))
    echo "== ${bin#./} ($dir/${bin#./}.smoke.log)"
    tail -5 "$bin.smoke.log"
  fi
  grep -h 'ERROR OCCURRED' "$bin.smoke.log" 2>/dev/null | sed "s|^|${bin#./}: |" | head -3
done
echo "bench-smoke: $((${#bins[@]} - failed)) of ${#bins[@]} ran to their end ($((SECONDS))s)"
[[ $failed -eq 0 && ${#bins[@]} -gt 0 ]]
