# korvalin on a recorded pseudo-terminal: what it refuses, what it asks of a
# small terminal, the cursor shapes and the bell it sends, and the terminal
# state it leaves behind on every way out.
import fcntl
import os
import select
import signal
import struct
import subprocess
import sys
import termios
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from terminal_helpers import Pty, Workdir, check, fail, korvalin_command  # noqa: E402

MAIN_SCREEN = b"Optimize Interleave"
F3, F5, INS, ESC = b"\x1bOR", b"\x1b[15~", b"\x1b[2~", b"\x1b"
work = Workdir()


def refused(term, width, height, expected, honour_resize=False):
    """A run that must end before any disk exists: exit 2, one line."""
    image = work.file("never-%s-%dx%d.img" % (term, width, height))
    p = Pty(korvalin_command(image), term=term, width=width, height=height, honour_resize=honour_resize)
    rc = p.wait_exit()
    p.close()
    lines = p.stderr.splitlines()
    check(rc == 2, "TERM=%s %dx%d: exit code %d, expected 2" % (term, width, height, rc))
    check(len(lines) == 1 and expected in lines[0], "TERM=%s %dx%d: stderr %r" % (term, width, height, p.stderr))
    check(not os.path.exists(image), "TERM=%s: the image was created before the refusal" % term)
    return p


def started(term="xterm-256color", width=80, height=25, extra=(), env=None, honour_resize=False, image=None):
    p = Pty(korvalin_command(image or work.image(), "--speed", "20", *extra), term=term, width=width,
            height=height, env=env, honour_resize=honour_resize)
    p.wait_for(MAIN_SCREEN)
    return p


def leave(p):
    p.send(ESC)
    rc = p.wait_exit()
    p.close()
    check(rc == 0, "Esc at the main prompt: exit code %d" % rc)




def refusals():
    """Terminals that cannot show the screen."""
    refused("dumb", 80, 25, "TERM=dumb")
    refused("no-such-terminal-type", 80, 25, "not known")
    p = refused("xterm-256color", 80, 24, "80 x 25 are needed")
    check(b"\x1b[8;25;80t" in p.sent(), "80x24: the terminal was not asked to resize itself")
    check("resize" in p.stderr, "80x24: the line does not say how to get a larger terminal")
    # A terminal that honours the request goes on to the main screen.
    leave(started(width=80, height=24, honour_resize=True))

def cursor_shapes():
    """The prompt starts in insert mode (a block); Ins gives overwrite (a thin line)."""
    for term, block, line in (("xterm-256color", b"\x1b[1 q", b"\x1b[3 q"), ("linux", b"\x1b[?8c", b"\x1b[?0c")):
        p = started(term=term)
        check(block in p.sent(), "TERM=%s: no block cursor for insert mode" % term)
        mark = len(p.sent())
        p.send(INS)
        p.wait_for(line, after=mark)
        mark = len(p.sent())
        p.send(INS)
        p.wait_for(block, after=mark)
        leave(p)
        if term == "xterm-256color":
            check(p.sent().rstrip().endswith(b"ZEB finish."), "the last message is missing")
            tail = p.sent()[p.sent().rfind(block):]
            check(b"\x1b[2 q" in tail, "the cursor shape was not reset at the end")


def bells_of_flash(extra):
    p = started(extra=extra)
    p.send(F3)
    p.wait_for(b"MFM-1:1")
    time.sleep(0.3)
    before = p.sent().count(b"\x07")
    mark = len(p.sent())
    p.send(F3)  # the repeated F3: its 1000 Hz tone for 500 ms
    if "--quiet" not in extra:
        p.wait_for(b"\x07", after=mark)
    time.sleep(1.0)
    count = p.sent().count(b"\x07") - before
    leave(p)
    return before, count


def bell():
    before, flash = bells_of_flash(())
    check(before == 0, "%d bells before the flash: the key clicks must not ring" % before)
    check(flash == 1, "the repeated F3's tone rang %d bells, expected 1" % flash)
    check(bells_of_flash(("--quiet",)) == (0, 0), "--quiet still rings the bell")
    # Keys typed one by one while the format test (at half speed, 5 s) reads
    # none: 15 fit, each further one is dropped with the BIOS's beep.
    p = Pty(korvalin_command(work.image("typed.img"), "--speed", "0.5"))
    p.wait_for(MAIN_SCREEN)
    p.send(F3)
    time.sleep(0.3)
    for _ in range(18):
        p.send(F5)
        time.sleep(0.1)
    p.wait_for(b"MFM-1:1", timeout=30)
    bells = p.sent().count(b"\x07")
    leave(p)
    check(bells == 3, "18 keys into a full buffer rang %d bells, expected 3" % bells)


def given_back():
    """The tty modes, blocking input and the normal screen after every way out.
    The stop signals end at the safe point with 128 + N, the crashes still die
    of their signal, a power failure ends with 9."""
    enter, leave_screen = b"\x1b[?1049h", b"\x1b[?1049l"
    ways = [(s, None, 128 + getattr(signal, s)) for s in ("SIGTERM", "SIGHUP", "SIGINT", "SIGQUIT")]
    ways += [(s, None, -getattr(signal, s)) for s in ("SIGSEGV", "SIGABRT", "SIGBUS")]
    ways.append(("--power-fail-after", ["--power-fail-after", "8"], 9))
    for name, extra, code in ways:
        p = Pty(korvalin_command(work.image("way-%s.img" % name), "--speed", "20", *(extra or [])))
        p.wait_for(MAIN_SCREEN)
        if extra:
            p.send(F3)
        else:
            os.kill(p.process.pid, getattr(signal, name))
        rc = p.wait_exit()
        out = p.sent()
        what = "after %s (exit %d)" % (name, rc)
        check(rc == code, "exit code %d %s, expected %d" % (rc, what, code))
        check(p.modes_given_back(), "the tty modes were not given back " + what)
        check(p.input_blocking(), "standard input was left non-blocking " + what)
        check(out.rfind(leave_screen) > out.rfind(enter), "the normal screen was not given back " + what)
        p.close()


def terminal_gone():
    """A terminal that goes away without a SIGHUP (it is not the controlling
    terminal) stops the program as a hang-up does, instead of leaving it to
    wait for keys that never come."""
    master, slave = os.openpty()
    fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    process = subprocess.Popen(korvalin_command(work.image("gone.img"), "--speed", "20"), stdin=slave,
                               stdout=slave, stderr=subprocess.DEVNULL, start_new_session=True,
                               env=dict(os.environ, TERM="xterm-256color", SDL_AUDIODRIVER="korvalin-test-none"))
    os.close(slave)
    seen = b""
    deadline = time.time() + 10
    while MAIN_SCREEN not in seen and time.time() < deadline:
        if select.select([master], [], [], 1)[0]:
            seen += os.read(master, 65536)
    os.close(master)
    try:
        rc = process.wait(15)
    except subprocess.TimeoutExpired:
        process.kill()
        fail("korvalin still runs after its terminal went away")
    check(rc == 128 + signal.SIGHUP, "exit code %d after the terminal went away, expected 129" % rc)


if __name__ == "__main__":
    for part in (refusals, cursor_shapes, bell, given_back, terminal_gone):
        part()
    work.remove()
    print("terminal on a pty: refusals, resize request, cursor shapes, bell, every way out: all as expected")
