#!/bin/sh
# System time beside user time, run by run, on a machine whose memory is full of cached files: the
# state in which a fault that wants a huge page may stop to compact memory. Three programs, each a
# whole process five times, the player and its counterpart taking turns: the sieve of 10^7 and the
# string keys of 10^6 (bench/vm_bench.cpp's programs) beside python3 on the same algorithm, and
# LoadBrush of a 4000x3000 PNG and JPEG beside the bare library program of
# bench/picture_load_anchor.cpp. Prints user, system and wall milliseconds per run, the system
# time as a share of the same run's user time, and the kernel's compaction stalls during the run.
#   bench/kernel_time.sh [BUILD_DIR [PLAYER...]]   (default build/bench, its quillvane)
# Several players (another build's, say) take turns run by run, each with its own column.
# Set FILL_DIRS to the directories read to fill the page cache (default /usr and the build tree);
# what they leave free is taken by a temporary file of the size, written under TMPDIR (not on a
# memory file system) and removed at the end.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/bench}
[ $# -gt 0 ] && shift
[ $# -eq 0 ] && set -- "$build/quillvane"
qvasm=$build/tools/qvasm/qvasm
anchor=$build/bench/picture_load_anchor
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for name in "sieve 10^7" "string keys 10^6"; do
  dir=$work/$(echo "$name" | tr -c 'a-z0-9\n' '_')
  mkdir -p "$dir"
  "$build/bench/vm_bench" --write-program "$name" "$dir"
done
"$anchor" make-png "$work/picture.png" 4000 3000
"$anchor" make-jpeg "$work/picture.jpg" 4000 3000
for kind in png jpg; do
  printf 'do LoadBrush(1, "%s")\n' "$work/picture.$kind" >"$work/$kind.qvs"
  "$qvasm" --script "$work/$kind.qvs" -o "$work/$kind.qvasm"
  "$qvasm" --applet "$work/$kind.qvasm" -o "$work/$kind.qva"
done

python3 - "$anchor" "$work" "${FILL_DIRS:-/usr $build}" "$@" <<'PY'
import os, subprocess, sys, time
anchor, work, fill_dirs = sys.argv[1:4]
players = sys.argv[4:]

def meminfo():
    out = {}
    for line in open("/proc/meminfo"):
        key, value = line.split(":")
        out[key] = int(value.split()[0]) * 1024
    return out

def stalls():
    for line in open("/proc/vmstat"):
        key, value = line.split()
        if key == "compact_stall":
            return int(value)
    return 0

# Fill the page cache: the files of the given directories, then a file of what is still free.
t = time.time()
for top in fill_dirs.split():
    for dirpath, _, files in os.walk(top):
        for f in files:
            try:
                with open(os.path.join(dirpath, f), "rb") as h:
                    while h.read(1 << 20):
                        pass
            except OSError:
                pass
filler = os.path.join(os.environ.get("TMPDIR", "/var/tmp"), "kernel_time_fill.%d" % os.getpid())
try:
    free = meminfo()["MemFree"] - (1 << 30)
    if free > 0:
        with open(filler, "wb") as h:
            block = b"\xa5" * (1 << 24)
            for _ in range(free // len(block)):
                h.write(block)
            os.fsync(h.fileno())  # written back before the runs, which then meet no writeback
    m = meminfo()
    print("page cache filled in %.0f s: %.1f GiB cached, %.1f GiB free" %
          (time.time() - t, m["Cached"] / 2**30, m["MemFree"] / 2**30))

    def run(cmd):
        before = stalls()
        t = time.perf_counter()
        pid = os.posix_spawn(cmd[0], cmd, os.environ,
                             file_actions=[(os.POSIX_SPAWN_OPEN, 1, "/dev/null", os.O_WRONLY, 0)])
        _, status, usage = os.wait4(pid, 0)
        wall = (time.perf_counter() - t) * 1000
        if status != 0:
            sys.exit("failed: %s" % " ".join(cmd))
        return usage.ru_utime * 1000, usage.ru_stime * 1000, wall, stalls() - before

    cases = [
        ("sieve 10^7", ["sieve_10_7/program.qva"], ["/usr/bin/python3", work + "/sieve_10_7/program.py"],
         "python3"),
        ("string keys 10^6", ["string_keys_10_6/program.qva"],
         ["/usr/bin/python3", work + "/string_keys_10_6/program.py"], "python3"),
        ("PNG 4000x3000", ["png.qva"], [anchor, "png", work + "/picture.png"], "library"),
        ("JPEG 4000x3000", ["jpg.qva"], [anchor, "jpeg", work + "/picture.jpg"], "library"),
    ]
    print("load %.1f; per run: user / sys / wall milliseconds (sys share of user, compaction"
          " stalls during the run)" % os.getloadavg()[0])
    for i, p in enumerate(players):
        print("player %d: %s" % (i + 1, p))
    for name, applet, theirs, other in cases:
        print("\n" + name)
        within = [0] * len(players)
        for r in range(5):
            line = "  run %d" % (r + 1)
            for i, p in enumerate(players):
                u, s, w, c = run([p, work + "/" + applet[0], "-QUIET"])
                within[i] += s <= u / 3
                line += "  player %d %4.0f/%4.0f/%4.0f (%.2f, %d)" % (i + 1, u, s, w, s / u, c)
            u, s, w, c = run(theirs)
            line += "  %s %4.0f/%4.0f/%4.0f (%.2f, %d)" % (other, u, s, w, s / u, c)
            print(line)
        for i in range(len(players)):
            print("  player %d: system time at most a third of user time in %d of 5 runs" %
                  (i + 1, within[i]))
    m = meminfo()
    print("\nafterwards %.1f GiB cached, %.1f GiB free, load %.1f" %
          (m["Cached"] / 2**30, m["MemFree"] / 2**30, os.getloadavg()[0]))
finally:
    if os.path.exists(filler):
        os.remove(filler)
PY
