# korvalin in tmux, the pane read back cell by cell: short screen states reach
# the terminal, a paste is not cut, a shrinking terminal gets a notice and
# loses no key, a larger one shows the screen in its middle, and weak
# terminals still show frames and highlighted fields.
import os
import re
import shlex
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from terminal_helpers import Tmux, Workdir, check, korvalin_command, lit  # noqa: E402

MAIN_SCREEN = "F1 ......... Optimize Interleave"
# The light grey background in the pane's input, perhaps followed by the move
# to where the text goes.
LIGHT = rb"\x1b\[47m(?:\x1b\[[0-9;]*[HG])?"
work = Workdir()


def start(speed, width=80, height=25, term="screen", lang="C.UTF-8"):
    """korvalin on an image of its own (a stopped run may still hold the last one)."""
    start.runs = getattr(start, "runs", 0) + 1
    image = "c%d.img" % start.runs
    command = " ".join(shlex.quote(a) for a in korvalin_command(work.image(image), "--speed", speed, "--quiet"))
    rc = work.file(image + ".rc")
    t = Tmux("TERM=%s LANG=%s %s; echo $? >%s; sleep 60" % (term, lang, command, rc), width, height)
    t.wait_for(MAIN_SCREEN)
    t.settle()
    return t


def short_states():
    """At --speed 1 the format test's step labels, the repeated F3's flash
    (row 12 in attribute 120 for 500 ms) and the lit fields of the interleave
    analysis's status strip each reach the terminal: tmux records
    every byte the pane receives, and each lit state must be among them (its
    light grey background 47 before the text)."""
    t = start("1")
    stream = work.file("stream")
    try:
        t.run("pipe-pane", "-o", "cat >>" + shlex.quote(stream))
        t.send("F3")
        t.wait_for("MFM-1:1")
        received = open(stream, "rb").read()
        for label in ("STORE", "FILL", "FORMAT", "COUNTS", "FLUSH"):
            check(re.search(LIGHT + rb"\(?" + label.encode(), received),
                  "the lit step label %s never reached the terminal" % label)
        flash = LIGHT + re.escape(t.lines()[11][15:65].encode())
        for press in range(2, 6):
            t.send("F3")
            t.eventually(lambda: len(re.findall(flash, open(stream, "rb").read())) == press - 1,
                         "F3 number %d: its flash never reached the terminal" % press)
            # A key pressed during the flash would be flushed at its end.
            t.eventually(lambda: not lit(t.cells(11), 16, 65), "the flash of F3 number %d never ended" % press)
        # The interleave analysis's status strip: each field the index
        # measurements light (for a second or so each) is seen lit in the pane.
        t.send("F2")
        fields = {"READ": (20, 23), "W1": (59, 60), "WRITE": (12, 16), "W2": (64, 65), "W3": (69, 70),
                  "RECALIB": (2, 8), "FORMATER": (27, 34)}
        deadline = time.time() + 20
        while fields and time.time() < deadline:
            strip = t.cells(24)
            fields = {name: span for name, span in fields.items() if not lit(strip, *span)}
        check(not fields, "strip fields never seen lit: %s" % ", ".join(fields))
    finally:
        t.kill()


def paste():
    """A paste twice the size of the BIOS buffer arrives whole at the prompt."""
    t = start("20")
    try:
        text = "abcdefghijklmnopqrstuvwxyzabcd"
        t.paste(text)
        t.wait_for("=> " + text.upper())
    finally:
        t.kill()


def sizes():
    t = start("20")
    try:
        normal = t.lines()
        # Shrunk: a one-line notice; what is typed meanwhile is kept.
        t.resize(70, 20)
        t.wait_for("KORVALIN needs 80 x 25 cells, this terminal has 70 x 20")
        t.send("-l", "abc")
        time.sleep(0.5)
        t.resize(80, 25)
        t.wait_gone("KORVALIN needs")
        t.wait_for("=> ABC")
        t.send("BSpace", "BSpace", "BSpace")
        t.wait_gone("=> A")
        # Larger: the same screen in the middle.
        t.resize(100, 31)
        t.wait_for(" " * 24 + "╔")
        larger = t.lines()
        for row in range(1, 25):  # row 0 holds the clock
            check(larger[row + 3][10:90].rstrip() == normal[row].rstrip(),
                  "row %d is not centred in 100 x 31:\n%s" % (row + 1, "\n".join(larger)))
    finally:
        t.kill()


def weak_terminals():
    # No UTF-8: frames from the line-drawing set (tmux keeps them between SO
    # and SI: "lqq" is a corner and a line).
    t = start("20", lang="C")
    try:
        frame = lambda: t.run("capture-pane", "-p", "-e", "-S", "6", "-E", "6")  # noqa: E731
        t.eventually(lambda: "\x0elqqqqqq" in frame() and "qk" in frame(),
                     "no line-drawing frame without UTF-8: %r" % frame())
    finally:
        t.kill()
    # No colour: the title in attribute 0x78 in reverse video, the rest not.
    t = start("20", term="vt100")
    try:
        def reversed_text():
            return "".join(ch for ch, _, reverse in t.cells(6) if reverse).strip()
        t.eventually(lambda: reversed_text() == "KORVALIN Version 1.5",
                     "the title is not in reverse video on a vt100: %r" % t.cells(6))
    finally:
        t.kill()


if __name__ == "__main__":
    for part in (short_states, paste, sizes, weak_terminals):
        part()
    work.remove()
    print("terminal in tmux: short states, paste, sizes and weak terminals all shown as expected")
