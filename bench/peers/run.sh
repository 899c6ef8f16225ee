#!/usr/bin/env bash
# The moving-sprite workload on our runner (bench_FrameGl) and on LÖVE, back
# to back, alternating, RUNS times each per N; prints one line per engine
# with the medians over the runs of each run's figures, and the ratios
# (ours over the peer's: below 1 we are ahead).
#
#   bench/peers/run.sh [path to bench_FrameGl]
#   RUNS=3 SIZES="1000 10000" bench/peers/run.sh
#   DIRECT=1 bench/peers/run.sh    no per-frame glFinish on either side and
#                                  LÖVE draws straight to the screen (no
#                                  canvas); compare fps
#
# LÖVE is the Debian package `love`; without it the peer side is skipped
# with a message. Both run offscreen (SDL_VIDEODRIVER=offscreen) unless the
# environment chooses another video driver.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
bench=${1:-$root/build-bench/bench/bench_FrameGl}
runs=${RUNS:-3}
sizes=${SIZES:-1000 10000}
export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen}
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
options=
if [ "${DIRECT:-0}" = 1 ]; then
    export QF_FRAMEBENCH_NOFINISH=1
    options=direct,nofinish
fi

if [ ! -x "$bench" ]; then
    echo "run.sh: no $bench: build it with 'make build-bench/build.ninja && cmake --build build-bench --target bench_FrameGl'" >&2
    exit 1
fi
peer=yes
if ! command -v love >/dev/null 2>&1; then
    echo "run.sh: love is not installed (Debian package 'love'): the peer side is skipped"
    peer=no
fi

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# One line of key=value figures from a bench_FrameGl run.
ours() {
    # The runner writes its start-up log to standard output: the figures go
    # to a file of their own.
    "$bench" --benchmark_filter="BM_MovingSpritesGl/$1/" --benchmark_out="$out/json" \
        --benchmark_out_format=json >/dev/null 2>&1 || true
    python3 -c '
import json, sys
b = json.load(sys.stdin)["benchmarks"][0]
if b.get("error_occurred"):
    sys.exit("bench_FrameGl: " + b.get("error_message", "failed"))
keys = [("frame_mean_ms", "total_mean_ms"), ("frame_median_ms", "total_median_ms"),
        ("update_mean_ms", "update_mean_ms"), ("update_median_ms", "update_median_ms"),
        ("draw_mean_ms", "draw_mean_ms"), ("draw_median_ms", "draw_median_ms"),
        ("draw_calls", "gl_draws_per_frame"), ("vb_maps", "vb_maps_per_frame"),
        ("main_cpu_ms", "total_main_thread_cpu_mean_ms"), ("fps", "fps"), ("cpu_ms", "process_cpu_mean_ms")]
print(" ".join("%s=%.3f" % (k, b[v]) for k, v in keys), "renderer=" + b.get("label", "").replace(" ", "_"))
' <"$out/json"
}

theirs() {
    love "$here" "$1" $options 2>/dev/null | grep '^love ' | tail -n 1 | sed 's/^love N=[0-9]* //'
}

for n in $sizes; do
    for run in $(seq 1 "$runs"); do
        ours "$n" >>"$out/ours.$n"
        if [ "$peer" = yes ]; then
            theirs "$n" >>"$out/love.$n"
        fi
    done
done

python3 - "$out" "$peer" $sizes <<'PY'
import os, statistics, sys
out, peer, sizes = sys.argv[1], sys.argv[2] == "yes", sys.argv[3:]

def load(path):
    rows = []
    if os.path.exists(path):
        for line in open(path):
            row = dict(f.split("=", 1) for f in line.split() if "=" in f)
            if row:
                rows.append(row)
    return rows

def medians(rows):
    keys = [k for k in rows[0] if k != "renderer" and k != "finish"]
    return {k: statistics.median(float(r[k]) for r in rows) for k in keys}, rows[0].get("renderer", "")

shown = ["fps", "cpu_ms", "frame_median_ms", "frame_mean_ms", "update_median_ms", "update_mean_ms", "draw_median_ms",
         "draw_mean_ms", "draw_calls", "vb_maps"]
with open("/proc/loadavg") as f:
    load_avg = f.read().split()[0]
print("moving sprites, %s run(s) each, median of the runs; load average %s" % (
    len(load(os.path.join(out, "ours." + sizes[0]))), load_avg))
for n in sizes:
    ours_rows = load(os.path.join(out, "ours." + n))
    if not ours_rows:
        print("quillforge N=%s: no figures" % n)
        continue
    ours, renderer = medians(ours_rows)
    print("quillforge N=%-6s %s" % (n, " ".join("%s=%.3f" % (k, ours[k]) for k in shown if k in ours)),
          "renderer=" + renderer)
    if not peer:
        continue
    love_rows = load(os.path.join(out, "love." + n))
    if not love_rows:
        print("love       N=%s: no figures" % n)
        continue
    theirs, renderer = medians(love_rows)
    print("love       N=%-6s %s" % (n, " ".join("%s=%.3f" % (k, theirs[k]) for k in shown if k in theirs)),
          "renderer=" + renderer)
    ratio = lambda k: ours[k] / theirs[k] if theirs.get(k) else float("nan")
    print("ratio      N=%-6s fps=%.2fx (ours / love: above 1 we are ahead) frame_median=%.2fx frame_mean=%.2fx "
          "update_median=%.2fx draw_median=%.2fx (ours / love)" % (
        n, ratio("fps"), ratio("frame_median_ms"), ratio("frame_mean_ms"), ratio("update_median_ms"),
        ratio("draw_median_ms")))
PY
