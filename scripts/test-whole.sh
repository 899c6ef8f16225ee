#!/usr/bin/env bash
# Runs each test binary once whole, in shuffled order, in one process per
# binary: a test that leans on state an earlier one left (or that leaves
# state behind) fails here where ctest, one test per process, hides it.
# The game-run and debugger-run binaries are left to ctest: each of their
# tests runs the entry routine, or the executable, once per process.
# Usage: [WHOLE_JOBS=N] scripts/test-whole.sh [build dir] [extra gtest flags...]
# Without --gtest_random_seed the seed is random and printed.
set -uo pipefail
source "$(dirname "$0")/apart-binaries.sh"
build=${1:-build}
shift || true
cd "$build/tests" || exit 1
# One seed for every binary, chosen here unless given, and printed so a
# failing order can be run again.
seed_given=0
for arg in "$@"; do [[ $arg == --gtest_random_seed=* ]] && seed_given=1; done
if [[ $seed_given -eq 0 ]]; then
  seed=$(( (RANDOM << 15 | RANDOM) % 99999 + 1 ))
  set -- "$@" --gtest_random_seed=$seed
  echo "whole: random seed $seed (again: scripts/test-whole.sh $build --gtest_random_seed=$seed)"
fi
export QF_GRAPHICS=null QF_AUDIO=null SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
# WHOLE_JOBS binaries run side by side; test_Smoke, whose walking test
# follows real frame times, runs after them alone.
width=${WHOLE_JOBS:-1}
run_one() {
  local bin=$1 start=$SECONDS verdict=ok
  # A binary that hangs is stopped and fails, as ctest's time-out would.
  timeout --kill-after=10 600 "$bin" --gtest_shuffle "${@:2}" >"$bin.whole.log" 2>&1 || verdict=FAILED
  echo "$verdict" >"$bin.whole.verdict"
  printf '%-28s %s (%ds)\n' "${bin#./}" "$verdict" $((SECONDS - start))
}
bins=() alone=()
for bin in ./test_*; do
  [[ -f $bin && -x $bin ]] || continue
  is_apart "${bin#./}" && continue
  rm -f "$bin.whole.verdict"
  if [[ ${bin#./} == test_Smoke ]]; then alone+=("$bin"); else bins+=("$bin"); fi
done
for bin in "${bins[@]}"; do
  while (( $(jobs -rp | wc -l) >= width )); do wait -n; done
  run_one "$bin" "$@" &
done
wait
# test_Smoke's tests each run the game in a process of their own: a second
# repetition inside the binary would check nothing more and double its
# minute, so it runs once.
once=()
for arg in "$@"; do [[ $arg == --gtest_repeat=* ]] || once+=("$arg"); done
for bin in "${alone[@]}"; do run_one "$bin" "${once[@]}"; done
passed=0 failed=0 failures=()
for bin in "${bins[@]}" "${alone[@]}"; do
  if [[ $(cat "$bin.whole.verdict" 2>/dev/null) == ok ]]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1)); failures+=("$bin")
  fi
done
for bin in "${failures[@]}"; do
  echo "== ${bin#./} ($build/tests/${bin#./}.whole.log)"
  grep -E '^\[  FAILED  \]|Random seed|Failure|signal|ERROR: .*Sanitizer|runtime error' "$bin.whole.log" | head -20
done
echo "whole: $passed passed, $failed failed ($((SECONDS))s)"
[[ $failed -eq 0 ]]
