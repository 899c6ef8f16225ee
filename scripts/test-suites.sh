#!/usr/bin/env bash
# Runs every test of each test binary with each test suite in a process of
# its own, JOBS processes side by side: a test that passes only after tests
# of another suite ran in its process fails here. The test bodies that need
# a fresh process get one of their own anyway (tests/InOwnProcess.h). The
# game-run and debugger-run binaries (scripts/apart-binaries.sh) are left to
# ctest (label "apart"); test_Smoke, whose walking test follows real frame
# times, runs after the others, one suite at a time. Every listed test must
# run: a count that differs fails.
# Usage: [WHOLE_JOBS=N] scripts/test-suites.sh [build dir] [extra gtest flags...]
set -uo pipefail
source "$(dirname "$0")/apart-binaries.sh"
build=${1:-build}
shift || true
cd "$build/tests" || exit 1
export QF_GRAPHICS=null QF_AUDIO=null SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
width=${WHOLE_JOBS:-1}
out=suites
rm -rf "$out" && mkdir -p "$out"
# One line per suite: binary, the suite's filter, its number of tests.
list_suites() {
  "$1" --gtest_list_tests | awk -v bin="$1" '
    /^[^ ]/ { if (n) print bin, suite "*", n; suite = $1; n = 0; next }
    /^  / { if (suite !~ /^DISABLED_/ && $1 !~ /^DISABLED_/) n++ }
    END { if (n) print bin, suite "*", n }'
}
log_of() { local f=${2%\*}; echo "$out/${1#./}.${f//\//_}log"; }
run_one() {
  local bin=$1 filter=$2 want=$3 log verdict=ok ran
  log=$(log_of "$bin" "$filter")
  timeout --kill-after=10 300 "$bin" --gtest_filter="$filter" "${@:4}" >"$log" 2>&1 || verdict=FAILED
  # The summary line of the binary itself (a death test's child never writes it).
  ran=$(grep -oP '^\[==========\] \K[0-9]+(?= tests? from .* ran)' "$log" | tail -1)
  ran=${ran:-0}
  [[ $ran -eq $want ]] || verdict="FAILED (ran $ran of $want)"
  [[ $verdict == ok ]] || echo "${bin#./} $filter $verdict" >>"$out/failures"
  echo "$ran" >>"$out/ran.${bin#./}.$BASHPID"
}
groups=() alone=() listed=0
for bin in ./test_*; do
  [[ -f $bin && -x $bin ]] || continue
  is_apart "${bin#./}" && continue
  while read -r b f n; do
    listed=$((listed + n))
    if [[ ${b#./} == test_Smoke ]]; then alone+=("$b $f $n"); else groups+=("$b $f $n"); fi
  done < <(list_suites "$bin")
done
for g in "${groups[@]}"; do
  while (( $(jobs -rp | wc -l) >= width )); do wait -n; done
  read -r b f n <<<"$g"
  run_one "$b" "$f" "$n" "$@" &
done
wait
for g in "${alone[@]}"; do
  read -r b f n <<<"$g"
  run_one "$b" "$f" "$n" "$@"
done
ran=$(cat "$out"/ran.* 2>/dev/null | awk '{ s += $1 } END { print s + 0 }')
failed=0
if [[ -s $out/failures ]]; then
  failed=$(wc -l <"$out/failures")
  while read -r b f verdict; do
    log=$(log_of "$b" "$f")
    echo "== $b --gtest_filter=$f: $verdict ($build/tests/$log)"
    grep -E '^\[  FAILED  \]|Failure|signal|ERROR: .*Sanitizer|runtime error' "$log" | head -20
  done <"$out/failures"
fi
echo "suites: $((${#groups[@]} + ${#alone[@]})) suites in their own processes, $ran of $listed tests ran, $failed suites failed ($((SECONDS))s)"
[[ $failed -eq 0 && $ran -eq $listed ]]
