# The terminal front-end's two figures, measured in tmux at --speed 1:
#  1. the wall time from a key sent to the pane until its echo comes out of
#     it (the echo is the typed letter as a capital at the prompt), goal at
#     most 20 ms. One tmux control-mode client (tmux -C) takes the send-keys
#     commands and reports what the pane writes as %output notifications, so
#     no tmux client is started per key and its start-up is not measured;
#  2. the CPU time of a running adjustment over SECONDS of wall time (from
#     /proc/PID/stat), goal under 2 % of a core.
import os
import re
import shlex
import statistics
import subprocess
import sys
import tempfile
import threading
import time

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 60
korvalin = os.environ.get("KORVALIN", os.path.join(build, "korvalin"))
korvalin_disk = os.environ.get("KORVALIN_DISK", os.path.join(build, "korvalin-disk"))
help_dir = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data")
work = tempfile.mkdtemp(prefix="korvalin-bench-")
socket = "korvalin-bench-%d" % os.getpid()


def tmux(*args):
    return subprocess.run(["tmux", "-L", socket, *args], capture_output=True, text=True).stdout


def wait_for(text, timeout=30):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if text in tmux("capture-pane", "-p"):
            return
        time.sleep(0.05)
    sys.exit("timed out waiting for %r" % text)


def start(image):
    subprocess.run([korvalin_disk, "create", image, "--profile", "at-mfm"], check=True, stdout=subprocess.DEVNULL)
    command = " ".join(shlex.quote(a) for a in [korvalin, "--disk0", image, "--help-dir", help_dir, "--quiet"])
    tmux("-f", "/dev/null", "new-session", "-d", "-x", "80", "-y", "25", "TERM=screen " + command + "; sleep 600")
    wait_for("Optimize Interleave")
    return int(tmux("display-message", "-p", "#{pane_pid}").strip())


def korvalin_pid(shell_pid):
    children = subprocess.run(["pgrep", "-P", str(shell_pid)], capture_output=True, text=True).stdout.split()
    for pid in children:
        if os.path.basename(os.readlink("/proc/%s/exe" % pid)) == "korvalin":
            return int(pid)
    return shell_pid  # the shell ran it with exec


def control_output(line):
    """The bytes of a control-mode %output notification (octal escapes for
    control characters and the backslash), or None for any other line."""
    if not line.startswith(b"%output "):
        return None
    data = line.split(b" ", 2)[2] if line.count(b" ") >= 2 else b""
    out, i = bytearray(), 0
    while i < len(data):
        escape = data[i + 1:i + 4]
        if data[i:i + 1] == b"\\" and len(escape) == 3 and escape.isdigit():
            out.append(int(data[i + 1:i + 4], 8))
            i += 4
        else:
            out.append(data[i])
            i += 1
    return bytes(out)


# Escape sequences (cursor moves end in capitals too), left out of the search.
ESCAPES = re.compile(rb"\x1b(\[[0-?]*[ -/]*[@-~]|[()][0-9A-Za-z]|[=>78M])")


def key_echo():
    start(os.path.join(work, "echo.img"))
    client = subprocess.Popen(["tmux", "-L", socket, "-C", "attach"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    arrived = []  # (time, bytes)
    lock = threading.Lock()

    def read():
        for line in client.stdout:
            data = control_output(line.rstrip(b"\n"))
            if data is not None:
                with lock:
                    arrived.append((time.monotonic(), ESCAPES.sub(b"", data)))

    threading.Thread(target=read, daemon=True).start()
    size = tmux("display-message", "-p", "#{window_width}x#{window_height}").strip()
    if size != "80x25":
        sys.exit("the control client made the window %s" % size)
    times = []
    for letter in "abcdefghijklmnopqrst":
        time.sleep(0.15)
        with lock:
            mark = len(arrived)
        sent = time.monotonic()
        client.stdin.write(("send-keys -l %s\n" % letter).encode())
        client.stdin.flush()
        deadline = sent + 2
        while time.monotonic() < deadline:
            with lock:
                hit = [t for t, d in arrived[mark:] if letter.upper().encode() in d]
            if hit:
                times.append((hit[0] - sent) * 1000)
                break
            time.sleep(0.0002)
    client.stdin.close()
    client.wait()
    tmux("kill-server")
    if os.environ.get("KORVALIN_BENCH_VERBOSE"):
        print(" ".join("%.1f" % t for t in times))
    ordered = sorted(times)
    print("key to echo in tmux at --speed 1: median %.1f ms, 90th percentile %.1f ms, worst %.1f ms over %d keys"
          " (goal <= 20 ms; load average %.1f on %d cores)"
          % (statistics.median(times), ordered[int(0.9 * (len(ordered) - 1))], ordered[-1], len(times),
             os.getloadavg()[0], os.cpu_count()))


def adjustment_cpu():
    shell = start(os.path.join(work, "adjust.img"))
    tmux("send-keys", "F4")
    time.sleep(1)
    tmux("send-keys", "-l", "2")
    tmux("send-keys", "F2")
    wait_for("Remain:", 60)
    pid = korvalin_pid(shell)
    hz = os.sysconf("SC_CLK_TCK")

    def cpu():
        fields = open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / hz

    before = cpu()
    time.sleep(seconds)
    used = cpu() - before
    tmux("kill-server")
    print("adjustment at --speed 1: %.2f CPU seconds in %.0f s (%.2f %% of a core; goal < 2 %%)"
          % (used, seconds, 100 * used / seconds))


try:
    key_echo()
    adjustment_cpu()
finally:
    tmux("kill-server")
    # tmux leaves a server's socket file behind.
    subprocess.run(["rm", "-rf", work,
                    os.path.join(os.environ.get("TMUX_TMPDIR", "/tmp"), "tmux-%d" % os.getuid(), socket)])
