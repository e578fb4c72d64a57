#!/usr/bin/env bash
# korvalin on a recorded pseudo-terminal (see terminal_pty.py).
exec python3 "$SRC/tests/e2e/terminal_pty.py"
