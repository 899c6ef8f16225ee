#!/usr/bin/env bash
# make's shell when CI_TIMES names a file (Makefile): runs one recipe line
# and appends a record of it to that file, tab-separated: sub-make depth, target,
# wall seconds, user and system seconds of the line and all it waited for,
# exit status, the line itself. scripts/ci-timing.sh prints the records.
target=
if [[ $1 != -c ]]; then target=$1; shift; fi
start=$(date +%s.%N)
/bin/sh "$@"
rc=$?
end=$(date +%s.%N)
if [[ -n $target && -n ${CI_TIMES:-} ]]; then
  # The second line of `times` (run in this shell, not a subshell): the
  # children's user and system time.
  tmp=$(mktemp)
  times >"$tmp"
  read -r cu cs < <(sed -n 2p "$tmp")
  rm -f "$tmp"
  line=$(printf '%s' "${*: -1}" | tr '\t\n' '  ' | cut -c1-160)
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$((${MAKELEVEL:-1} - 1))" "$target" "$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }')" \
    "$cu" "$cs" "$rc" "$line" >>"$CI_TIMES"
fi
exit $rc
