# Shared by the terminal tests: korvalin in a pseudo-terminal whose every byte
# is recorded (Pty), and korvalin in a tmux pane read back cell by cell (Tmux).
import atexit
import fcntl
import os
import re
import resource
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

KORVALIN = os.environ["KORVALIN"]
KORVALIN_DISK = os.environ["KORVALIN_DISK"]
HELP_DIR = os.path.join(os.environ["SRC"], "data")


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def check(condition, message):
    if not condition:
        fail(message)


class Workdir:
    """A folder of the test's own under TMPDIR, with images made on demand."""

    def __init__(self):
        self.path = tempfile.mkdtemp(prefix="korvalin-term-")

    def image(self, name="c.img"):
        path = os.path.join(self.path, name)
        if not os.path.exists(path):
            subprocess.run([KORVALIN_DISK, "create", path, "--profile", "at-mfm"], check=True,
                           stdout=subprocess.DEVNULL)
        return path

    def file(self, name):
        return os.path.join(self.path, name)

    def remove(self):
        shutil.rmtree(self.path, ignore_errors=True)


def korvalin_command(image, *extra):
    return [KORVALIN, "--disk0", image, "--help-dir", HELP_DIR, *extra]


def no_core_dumps():
    # The crash signals are sent on purpose: no core files in the build folder.
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


class Pty:
    """korvalin on a pseudo-terminal of the given size. Everything it sends is
    kept in `output`; standard error is kept apart. With honour_resize the
    pseudo-terminal resizes itself when asked with CSI 8 ; rows ; cols t."""

    def __init__(self, command, term="xterm-256color", width=80, height=25, env=None, honour_resize=False):
        self.master, self.slave = os.openpty()
        self.resize(width, height)
        self.modes_before = termios.tcgetattr(self.slave)
        self.flags_before = fcntl.fcntl(self.slave, fcntl.F_GETFL)
        self.output = b""
        self.lock = threading.Lock()
        self.honour_resize = honour_resize
        # No audio device, whatever this machine has: the speaker is the bell.
        full_env = dict(os.environ, TERM=term, LANG="C.UTF-8", SDL_AUDIODRIVER="korvalin-test-none")
        full_env.pop("TMUX", None)
        full_env.update(env or {})
        self.process = subprocess.Popen(command, stdin=self.slave, stdout=self.slave, stderr=subprocess.PIPE,
                                        env=full_env, start_new_session=True, preexec_fn=no_core_dumps)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        atexit.register(self.close)  # a failed check leaves no korvalin behind

    def resize(self, width, height):
        fcntl.ioctl(self.master, termios.TIOCSWINSZ, struct.pack("HHHH", height, width, 0, 0))

    def _read(self):
        while True:
            try:
                data = os.read(self.master, 65536)
            except OSError:
                return
            if not data:
                return
            with self.lock:
                self.output += data
                if self.honour_resize:
                    asked = re.search(rb"\x1b\[8;(\d+);(\d+)t", self.output)
                    if asked:
                        self.honour_resize = False
                        self.resize(int(asked.group(2)), int(asked.group(1)))

    def sent(self):
        with self.lock:
            return self.output

    def wait_for(self, pattern, timeout=10, after=0):
        """Until the output from offset `after` holds the bytes (or regex)."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            data = self.sent()[after:]
            if (pattern.search(data) if isinstance(pattern, re.Pattern) else pattern in data):
                return len(self.sent())
            if self.process.poll() is not None:
                break
            time.sleep(0.02)
        fail("the terminal never received %r; it got %r" % (pattern, self.sent()[-600:]))

    def send(self, data):
        os.write(self.master, data)

    def wait_exit(self, timeout=20):
        try:
            self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            fail("korvalin did not end within %d s" % timeout)
        self.stderr = self.process.stderr.read().decode("utf-8", "replace")
        time.sleep(0.1)  # the last bytes through the reader
        return self.process.returncode

    def modes_given_back(self):
        return termios.tcgetattr(self.slave) == self.modes_before

    def input_blocking(self):
        return not fcntl.fcntl(self.slave, fcntl.F_GETFL) & os.O_NONBLOCK

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        for fd in (self.master, self.slave):
            try:
                os.close(fd)
            except OSError:
                pass


class Tmux:
    """korvalin in a pane of a tmux server of its own."""

    def __init__(self, shell_command, width=80, height=25):
        self.socket = "korvalin-term-%d-%d" % (os.getpid(), id(self))
        # tmux leaves a server's socket file behind when the server ends.
        self.socket_path = os.path.join(os.environ.get("TMUX_TMPDIR", "/tmp"), "tmux-%d" % os.getuid(), self.socket)
        atexit.register(self.kill)
        self.run("-f", "/dev/null", "new-session", "-d", "-x", str(width), "-y", str(height), shell_command)

    def run(self, *args):
        # SDL's dummy audio driver: nothing in the pane reaches for a sound server.
        return subprocess.run(["tmux", "-L", self.socket, *args], check=False, capture_output=True, text=True,
                              env=dict(os.environ, SDL_AUDIODRIVER="dummy")).stdout

    def lines(self):
        return self.run("capture-pane", "-p").split("\n")

    def screen(self):
        return self.run("capture-pane", "-p")

    def cells(self, row):
        """Row (0-based) of the pane as a list of (character, background, reverse)."""
        text = self.run("capture-pane", "-p", "-e", "-S", str(row), "-E", str(row)).rstrip("\n")
        return parse_sgr_line(text)

    def wait_for(self, text, timeout=15):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if text in self.screen():
                return
            time.sleep(0.03)
        fail("the pane never showed %r:\n%s" % (text, self.screen()))

    def wait_gone(self, text, timeout=15):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if text not in self.screen():
                return
            time.sleep(0.03)
        fail("the pane still shows %r:\n%s" % (text, self.screen()))

    def eventually(self, condition, message, timeout=15):
        deadline = time.time() + timeout
        while not condition():
            if time.time() > deadline:
                fail(message)
            time.sleep(0.02)

    def settle(self, timeout=15):
        """Until the screen below the clock row stands still for 0.3 s (the
        opening animation has ended)."""
        deadline = time.time() + timeout
        last, since = None, time.time()
        while time.time() < deadline:
            now = self.lines()[1:]
            if now != last:
                last, since = now, time.time()
            elif time.time() - since >= 0.3:
                return
            time.sleep(0.03)
        fail("the pane never stood still:\n" + self.screen())

    def send(self, *keys):
        self.run("send-keys", *keys)

    def paste(self, text):
        self.run("set-buffer", text)
        self.run("paste-buffer")

    def resize(self, width, height):
        self.run("resize-window", "-x", str(width), "-y", str(height))

    def kill(self):
        self.run("kill-server")
        try:
            os.unlink(self.socket_path)
        except FileNotFoundError:
            pass


def parse_sgr_line(text):
    cells = []
    background, reverse = None, False
    i = 0
    while i < len(text):
        if text[i] == "\x1b":
            m = re.match(r"\x1b\[([0-9;]*)m", text[i:])
            if not m:
                i += 1
                continue
            codes = [int(c) if c else 0 for c in m.group(1).split(";")]
            j = 0
            while j < len(codes):
                c = codes[j]
                if c == 0:
                    background, reverse = None, False
                elif c == 7:
                    reverse = True
                elif c == 27:
                    reverse = False
                elif 40 <= c <= 47:
                    background = c - 40
                elif 100 <= c <= 107:
                    background = c - 100 + 8
                elif c == 49:
                    background = None
                elif c in (38, 48) and j + 2 < len(codes) and codes[j + 1] == 5:
                    if c == 48:
                        background = codes[j + 2]
                    j += 2
                j += 1
            i += len(m.group(0))
            continue
        cells.append((text[i], background, reverse))
        i += 1
    return cells


def lit(cells, first, last):
    """Whether columns first..last (1-based) stand on the light grey of 78h."""
    span = cells[first - 1:last]
    return len(span) == last - first + 1 and all(bg == 7 or reverse for _, bg, reverse in span)
