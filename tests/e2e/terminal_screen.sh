#!/usr/bin/env bash
# korvalin in tmux, read back cell by cell and byte by byte (see terminal_screen.py).
exec python3 "$SRC/tests/e2e/terminal_screen.py"
