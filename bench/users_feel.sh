#!/bin/bash
# Every goal of "speed where users feel it" in one run: runs the programs that measure each of
# them (each with its own rounds, its two sides taking turns), reads their closing lines and prints
# one table of the player's figure, the anchor's, their ratio, the goal and whether it is met, with
# the machine's load at the start and at the end. About 5 minutes on 8 cores.
#   bench/users_feel.sh [BENCH_BUILD_DIR, default build/bench] [RELEASE_BUILD_DIR, default build/release]
# The stream and download scripts run on the release build (their own default), the rest on the
# bench build. LOGS=dir keeps every program's whole output there. Run it at nice -n -20 to keep
# other work on the machine from taking turns from the measured processes.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
bench=$(realpath -m "${1:-$root/build/bench}")
release=$(realpath -m "${2:-$root/build/release}")
# The scripts take an empty or missing directory for their own default: refuse it here instead.
for dir in "$bench" "$release"; do
  if [ ! -x "$dir/quillvane" ] || [ ! -x "$dir/tools/qvasm/qvasm" ]; then
    echo "users_feel: $dir holds no built quillvane and qvasm" >&2
    exit 2
  fi
done
if [ -n "${LOGS:-}" ]; then
  mkdir -p "$LOGS"
  logs=$(realpath "$LOGS")
else
  logs=$(mktemp -d)
  trap 'rm -rf "$logs"' EXIT
fi

loadStart=$(uptime)
started=$(date +%s)
failed=0

# Runs one measuring program, its output to $logs/NAME.txt; a failure is told and the run goes on.
step() {
  local name=$1
  shift
  echo "users_feel: $name ..." >&2
  local t
  t=$(date +%s)
  local rc=0
  "$@" >"$logs/$name.txt" 2>&1 || rc=$?
  if [ $rc -ne 0 ]; then
    echo "users_feel: $name failed (exit $rc); its output:" >&2
    tail -n 20 "$logs/$name.txt" >&2
    failed=1
  fi
  echo "users_feel: $name took $(($(date +%s) - t)) s" >&2
}

# Google Benchmark programs: the two sides' repetitions shuffled together, written as JSON.
gbench() {
  local name=$1 program=$2 filter=$3
  step "$name" "$program" --benchmark_filter="$filter" --benchmark_repetitions=5 \
    --benchmark_enable_random_interleaving=true --benchmark_out="$logs/$name.json" \
    --benchmark_out_format=json
}

step append "$bench/bench/vm_bench" --benchmark_filter='^append'
step idle "$root/bench/idle_window.sh" "$bench"
step frames "$root/bench/shown_frames.sh" "$bench"
step stream "$root/bench/sound_process.sh" "$release"
gbench tracker "$bench/bench/tracker_bench" '^(Replayer|Libxmp)/'
step pictures "$root/bench/picture_load.sh" "$bench"
step download "$root/bench/download_bench.sh" "$release"
gbench nearest "$bench/bench/image_bench" '^scale_nearest/(quillvane|pixman)/1920/1080/1280/720/'

loadEnd=$(uptime)
/usr/bin/python3 - "$logs" "$loadStart" "$loadEnd" "$(($(date +%s) - started))" <<'PY' || failed=1
import json, os, re, sys

logs, load_start, load_end, seconds = sys.argv[1:]
rows = []  # work, player, anchor, ratio, goal text, goal bound, bound is a ratio, figure for bound


def text(name):
    try:
        with open(os.path.join(logs, name + ".txt"), encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def row(work, player, anchor, ratio, goal, bound, value=None):
    """value is what the bound holds (the ratio unless given); None when nothing was measured."""
    if value is None:
        value = ratio
    rows.append((work, player, anchor, ratio, goal, bound, value))


def missing(work, goal, bound):
    rows.append((work, None, None, None, goal, bound, None))


# Whole-process appends: the table after "Through the player".
out = text("append")
through = out.split("Through the player", 1)[1] if "Through the player" in out else ""
for case in ("append 2x10^4", "append 10^5"):
    m = re.search(r"^" + re.escape(case) + r"\s+([\d.]+)\s+([\d.]+)\s+([\d.]+)\s", through, re.M)
    work = "`s = s .. piece`, " + case.split()[1] + " times, whole process"
    if m:
        p, c, r = map(float, m.groups())
        row(work, "%.1f ms" % p, "CPython %.1f ms" % c, r, "<= 2", 2.0)
    else:
        missing(work, "<= 2", 2.0)

m = re.search(r"player ([\d.]+) ms, bare SDL2 window ([\d.]+) ms", text("idle"))
work = "idle 1920x1080 window under Xvfb, processor time in 5 s"
if m:
    p, a = map(float, m.groups())
    row(work, "%.1f ms" % p, "bare SDL2 window %.1f ms" % a, p / a if a > 0 else None,
        "<= 15 ms", 15.0, p)
else:
    missing(work, "<= 15 ms", 15.0)

m = re.search(r"player ([\d.]+) \((\d+) of (\d+) frames shown\), bare SDL2 surface ([\d.]+) "
              r"\((\d+) shown\), ratio ([\d.]+)", text("frames"))
work = "DisplayBrush 1920x1080 a frame under Xvfb, ms a shown frame"
if m:
    p, shown, frames, a, theirs, r = m.groups()
    row(work, "%s ms (%s of %s shown)" % (p, shown, frames),
        "bare SDL2 surface %s ms (%s shown)" % (a, theirs), float(r), "<= 1.2", 1.2)
else:
    missing(work, "<= 1.2", 1.2)

m = re.search(r"quillvane ([\d.]+) s, ffmpeg decode ([\d.]+) s: ratio ([\d.]+)", text("stream"))
work = "20 s MP3 stream played, processor time"
if m:
    p, a, r = m.groups()
    row(work, p + " s", "ffmpeg decode %s s" % a, float(r), "<= 1.5", 1.5)
else:
    missing(work, "<= 1.5", 1.5)


# Google Benchmark rows: the best repetition of each side.
def best(name, prefix):
    try:
        with open(os.path.join(logs, name + ".json")) as f:
            runs = json.load(f)["benchmarks"]
    except (OSError, ValueError, KeyError):
        return None
    times = [b["real_time"] for b in runs
             if b.get("run_type") == "iteration" and b["name"].startswith(prefix)]
    return min(times) if times else None


ours, theirs = best("tracker", "Replayer/"), best("tracker", "Libxmp/")
work = "tracker module, 10 min of audio rendered, best of 5"
if ours and theirs:
    row(work, "%.0f ms" % ours, "libxmp %.0f ms" % theirs, ours / theirs, "<= 1.3", 1.3)
else:
    missing(work, "<= 1.3", 1.3)

out = text("pictures")
for kind in ("PNG", "JPEG"):
    m = re.search(r"^" + kind + r"\s+player\s+([\d.]+)\s+bare library\s+([\d.]+)\s+ratio\s+([\d.]+)",
                  out, re.M)
    work = "LoadBrush of a 4000x3000 %s, whole process" % kind
    lib = "libpng" if kind == "PNG" else "libjpeg-turbo"
    if m:
        p, a, r = m.groups()
        row(work, p + " ms", "bare %s %s ms" % (lib, a), float(r), "<= 1.2", 1.2)
    else:
        missing(work, "<= 1.2", 1.2)

out = text("download")
curl = re.search(r"^curl -o file\s+([\d.]+) s", out, re.M)
tofile = re.search(r"^DownloadFile to file\s+([\d.]+) s", out, re.M)
memory = re.search(r"^DownloadFile memory\s+([\d.]+) s", out, re.M)
work = "200 MB download to a file, whole process"
if curl and tofile:
    c, f = float(curl.group(1)), float(tofile.group(1))
    row(work, "%.3f s" % f, "curl -o %.3f s" % c, f / c, "<= 1.0", 1.0)
else:
    missing(work, "<= 1.0", 1.0)
work = "the same into memory, beside to a file"
if tofile and memory:
    f, mem = float(tofile.group(1)), float(memory.group(1))
    row(work, "%.3f s" % mem, "to a file %.3f s" % f, mem / f, "<= 1.0", 1.0)
else:
    missing(work, "<= 1.0", 1.0)

ours, theirs = best("nearest", "scale_nearest/quillvane/"), best("nearest", "scale_nearest/pixman/")
work = "nearest scaling 1920x1080 to 1280x720, best of 5"
if ours and theirs:
    row(work, "%.0f us" % ours, "pixman %.0f us" % theirs, ours / theirs, "<= 1.0", 1.0)
else:
    missing(work, "<= 1.0", 1.0)

print("Every goal of the speed issue in one run (ratio = player / anchor; of goal = the ratio, or")
print("the idle window's time, over the goal's bound: at most 1 meets it)")
print()
print("| work | player | anchor | ratio | goal | of goal | met |")
print("|---|---|---|---|---|---|---|")
met = 0
for work, player, anchor, ratio, goal, bound, value in rows:
    if value is None:
        print("| %s | - | - | - | %s | - | no figure |" % (work, goal))
        continue
    ok = round(value / bound, 2) <= 1.0  # as the table shows it
    met += ok
    print("| %s | %s | %s | %s | %s | %.2f | %s |" % (
        work, player, anchor, "-" if ratio is None else "%.2f" % ratio, goal, value / bound,
        "yes" if ok else "no"))
print()
print("%d of %d goals met; the whole run %s s" % (met, len(rows), seconds))
print("load at the start:%s" % load_start.split("load average:")[-1].rstrip())
print("load at the end:  %s" % load_end.split("load average:")[-1].rstrip())
sys.exit(0 if all(r[6] is not None for r in rows) else 1)
PY
exit $failed
