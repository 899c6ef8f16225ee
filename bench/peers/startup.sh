#!/usr/bin/env bash
# The game's start-up beside LÖVE's: exec to the first frame presented and
# out, for the real game (quillforge on build/game/data.win, closing after
# its first frame) and for LÖVE running the empty game of bench/peers/empty,
# alternating, RUNS times each (10 by default). Prints each side's median
# wall time and peak memory (/usr/bin/time), the ratios (ours over LÖVE's)
# and the load average before and after.
#
#   bench/peers/startup.sh [path to quillforge] [path to data.win]
#   RUNS=20 bench/peers/startup.sh
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
game=${1:-$root/build/src/Win32/quillforge}
data=${2:-$root/build/game/data.win}
runs=${RUNS:-10}
export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen}
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}

if [ ! -x "$game" ] || [ ! -f "$data" ]; then
    echo "startup.sh: no $game or $data: build them with 'make build'" >&2
    exit 1
fi
if ! command -v love >/dev/null 2>&1; then
    echo "startup.sh: love is not installed (Debian package 'love')" >&2
    exit 1
fi
if [ ! -x /usr/bin/time ]; then
    echo "startup.sh: /usr/bin/time is missing (Debian package 'time')" >&2
    exit 1
fi

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
before=$(cut -d' ' -f1-3 /proc/loadavg)
# One warm-up run each, not counted: the first run reads the files from disk.
QF_QUIT_AFTER_FRAMES=1 "$game" -game "$data" >/dev/null 2>&1
love "$here/empty" >/dev/null 2>&1
for run in $(seq 1 "$runs"); do
    QF_QUIT_AFTER_FRAMES=1 /usr/bin/time -a -o "$out/ours" -f "%e %M" "$game" -game "$data" >/dev/null 2>&1
    /usr/bin/time -a -o "$out/love" -f "%e %M" love "$here/empty" >/dev/null 2>&1
done
after=$(cut -d' ' -f1-3 /proc/loadavg)

python3 - "$out" "$before" "$after" <<'PY'
import statistics, sys
out, before, after = sys.argv[1:4]
def load(name):
    rows = [line.split() for line in open(out + "/" + name) if len(line.split()) == 2]
    return [float(r[0]) for r in rows], [float(r[1]) / 1024 for r in rows]
ours_wall, ours_peak = load("ours")
love_wall, love_peak = load("love")
med = statistics.median
print("start-up to the first frame and out, %d alternated runs each; load average %s before, %s after" % (
    len(ours_wall), before, after))
print("quillforge wall=%.3fs peak=%.1fMiB" % (med(ours_wall), med(ours_peak)))
print("love       wall=%.3fs peak=%.1fMiB" % (med(love_wall), med(love_peak)))
print("ratio      wall=%.2fx peak=%.2fx (ours / love: at most 1 is the aim)" % (
    med(ours_wall) / med(love_wall), med(ours_peak) / med(love_peak)))
PY
