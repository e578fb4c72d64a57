# The whole-disk adjustment against its floor and against `cp`, in one run:
# a headless run at --speed max (F4, a typed interleave, F2) on a fresh
# image, the floor program (bench/adjust_floor.cpp: each track read and
# written once through the image file's own paths) on a copy of the same
# fresh image, and `cp` of the image. Each time is the wall time of the
# command followed by an fsync of the file it wrote, and of nothing else, so
# that other writers on the machine do not land in it (the times before the
# fsync are shown too). ROUNDS rounds; each prints its ratios, then the
# medians. Also: the bytes the adjustment read and wrote (from /proc/PID/io,
# against the disk's sector data) and its peak memory.
#
#   python3 bench/adjust_bench.py [BUILD-DIR] [ROUNDS] [PROFILE...]
#   (defaults: ./build, 5, at-mfm big); KORVALIN, KORVALIN_DISK and
#   KORVALIN_ADJUST_FLOOR in the environment take precedence.
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
profiles = sys.argv[3:] or ["at-mfm", "big"]
korvalin = os.environ.get("KORVALIN", os.path.join(build, "korvalin"))
korvalin_disk = os.environ.get("KORVALIN_DISK", os.path.join(build, "korvalin-disk"))
floor_program = os.environ.get("KORVALIN_ADJUST_FLOOR", os.path.join(build, "korvalin-adjust-floor"))
goal_floor, goal_cp = 1.5, 0.6


def fsync(path):
    fd = os.open(path, os.O_RDONLY)
    try:
        os.fsync(fd)
    finally:
        os.close(fd)


def timed(command, written, stdin=None):
    """Wall seconds of the command and the fsync of `written` (and of the
    command alone), its /proc/PID/io counters and its peak memory in KB."""
    start = time.monotonic()
    process = subprocess.Popen(command, stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    # Waited for but not yet reaped, so that its I/O counters can be read.
    os.waitid(os.P_PID, process.pid, os.WEXITED | os.WNOWAIT)
    with open("/proc/%d/io" % process.pid) as f:
        io = {k: int(v) for k, v in (line.split(": ") for line in f)}
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        sys.exit("%s failed with %d: %s" % (command[0], process.returncode, process.stderr.read().decode()))
    alone = time.monotonic() - start
    fsync(written)
    return (time.monotonic() - start, alone), io, usage.ru_maxrss


def data_bytes(profile):
    out = subprocess.run([korvalin_disk, "profiles", "--json"], check=True, capture_output=True, text=True).stdout
    p = next(p for p in json.loads(out)["profiles"] if p["name"] == profile)
    return p["cylinders"] * p["heads"] * p["sectors"] * 512, p["factory_interleave"]


def one_round(work, profile, new_interleave, n):
    image, copy, floor_image = (os.path.join(work, n) for n in ("adjust.img", "copy.img", "floor.img"))
    subprocess.run([korvalin_disk, "create", image, "--profile", profile], check=True, stdout=subprocess.DEVNULL)
    fsync(image)
    # The floor's image is the same fresh image, holes and all.
    subprocess.run(["cp", image, floor_image], check=True)
    fsync(floor_image)
    script = os.path.join(work, "script")
    with open(script, "w") as f:
        f.write("key F4\ntype %d\nkey F2\nexpect Interleave just adjusted.\nkey Esc\n" % new_interleave)
    cp_s, _, _ = timed(["cp", image, copy], copy)
    # Turn about, so that neither always comes right after the copy's writes.
    if n % 2 == 0:
        floor_s, _, _ = timed([floor_program, floor_image], floor_image)
    adjust_s, io, rss = timed([korvalin, "--speed", "max", "--script", script, "--disk0", image], image)
    if n % 2 == 1:
        floor_s, _, _ = timed([floor_program, floor_image], floor_image)
    size = os.stat(image).st_size
    for name in (image, copy, floor_image):
        os.remove(name)
    return cp_s, floor_s, adjust_s, io, rss, size


def bench(profile):
    data, factory = data_bytes(profile)
    new_interleave = 5 if factory != 5 else 3
    work = tempfile.mkdtemp(prefix="korvalin-adjust-bench-")
    try:
        results, alone = [], []
        for n in range(rounds):
            cp_t, floor_t, adjust_t, io, rss, size = one_round(work, profile, new_interleave, n)
            cp_s, floor_s, adjust_s = cp_t[0], floor_t[0], adjust_t[0]
            results.append((cp_s, floor_s, adjust_s))
            alone.append((cp_t[1], floor_t[1], adjust_t[1]))
            print("%-7s round %d: cp %6.3f s  floor %6.3f s  adjustment %6.3f s  ratio to floor %5.2f  to cp %5.2f"
                  "  (before the fsync: %.3f %.3f %.3f s)"
                  % (profile, n + 1, cp_s, floor_s, adjust_s, adjust_s / floor_s, adjust_s / cp_s, *alone[-1]),
                  flush=True)
        median = statistics.median
        cp_m, floor_m, adjust_m = (median(r[i] for r in results) for i in range(3))
        to_floor = median(r[2] / r[1] for r in results)
        to_cp = median(r[2] / r[0] for r in results)
        print("%-7s image %.1f MB, data %.1f MB; adjustment read %.1f MB (%.2f x the data), wrote %.1f MB (%.2f x)"
              % (profile, size / 1e6, data / 1e6, io["rchar"] / 1e6, io["rchar"] / data, io["wchar"] / 1e6,
                 io["wchar"] / data))
        print("%-7s median of %d: cp %.3f s  floor %.3f s (%.2f x cp)  adjustment %.3f s  ratio to floor %.2f"
              " (goal <= %.1f)  ratio to cp %.2f (goal < %.1f)  peak memory %.1f MB"
              % (profile, rounds, cp_m, floor_m, median(r[1] / r[0] for r in results), adjust_m, to_floor, goal_floor,
                 to_cp, goal_cp, rss / 1024))
        print("%-7s before the fsync of the file written (medians): cp %.3f s  floor %.3f s  adjustment %.3f s"
              "  ratio to floor %.2f  to cp %.2f"
              % (profile, *(median(a[i] for a in alone) for i in range(3)), median(a[2] / a[1] for a in alone),
                 median(a[2] / a[0] for a in alone)))
    finally:
        shutil.rmtree(work)


for p in profiles:
    bench(p)
