"""The quotes of ZEB.HLP against the screens of whole runs.

A screen text is quoted «like this», on one line of the help file; every
double quote of the file stands inside such a quote, so no other way of
quoting a screen can slip in. Each topic (named by its first header's key)
says on which kinds of screen its quotes stand; each quote must appear, blanks
and all, in one row of a dump of such a screen.

usage: help_quotes.py ZEB.HLP DUMP.txt...
"""
import sys

# The kinds of screen, each known by a text only it shows.
SIGNATURES = {
    "main": "KORVALIN Version 1.5",
    "analysis": "Tranfer-Rate KB:",
    "adjustment": "Actions: (STOR",
    "selection": "Interleave-Factor Selection:",
    "selection-error": "* * *   E R R O R   * * *",
    "confirmation": "ARE YOU SURE? Interleave already OK!",
    "break": "Illegal interrupt support, really?",
    "disk-error": " DISK ERROR ",
    "menu": " HELP-MENU & FIRST INFOS: ",
    "viewer": "LEAFMARK: V 1.7",
}

# Topic -> the kinds of screen its quotes talk about.
TOPIC_SCREENS = {
    "OVERVIEW": {"viewer"},
    "WELCOME": {"main"},
    "HELP": {"viewer"},
    "VIEWER": {"viewer"},
    "MENU": {"menu"},
    "FAQ": {"main", "analysis", "selection-error", "viewer", "disk-error", "dos"},
    "OPTIMIZE": {"main", "confirmation"},
    "ANALYSIS": {"analysis", "main", "break"},
    "FORMAT": {"main"},
    "CHANGE": {"selection"},
    "MAIN": {"main"},
    "EXIT": {"main", "dos"},
    "F5": {"break"},
    "STOP": {"confirmation"},
    "TRACK": {"main"},
    "SPEED": {"analysis", "main"},
    "TIME": {"adjustment"},
    "BARS": {"analysis"},
    "STATUS": {"analysis"},
    "CLASS": {"main", "dos"},
    "MFM": {"main"},
    "RLL": {"main"},
    "ESDI": {"main"},
    "ADJUST": {"adjustment"},
    "ERROR": {"dos", "viewer", "disk-error", "main"},
    "KEYS": {"main", "viewer"},
    "STOP-ANALYSIS": {"break"},
    "INTERRUPT": {"main"},
    "SELECTION": {"selection", "selection-error"},
    "F4-1": {"adjustment", "selection", "selection-error"},
    "F4-2": {"adjustment"},
    "SURE": {"confirmation"},
    "STOP-ADJUSTMENT": {"break"},
    "INTERRUPTED": {"adjustment", "main", "analysis"},
    "EF6": {"main"},
}


def help_lines(path):
    text = open(path, "rb").read().decode("cp437")
    return text.split("\r\n")


def quotes_by_topic(lines, errors):
    """(topic, line number, quote) for every «quote»; a topic starts at the
    first of a run of header lines."""
    found = []
    topic = None
    previous_header = False
    for number, line in enumerate(lines, 1):
        header = line[:1] == "#" and line[1:2] in ("B", "M", "H", "L")
        if header and not previous_header:
            topic = line[3:]
        previous_header = header
        rest, outside = line, []
        while "«" in rest or "»" in rest:
            start, end = rest.find("«"), rest.find("»")
            if start < 0 or end < start or "«" in rest[start + 1:end]:
                errors.append(f"line {number}: a quote that does not open and close on it: {line}")
                break
            outside.append(rest[:start])
            found.append((topic, number, rest[start + 1:end]))
            rest = rest[end + 1:]
        outside.append(rest)
        if any('"' in part for part in outside):
            errors.append(f'line {number}: a " outside «»: {line}')
    return found


def screen_kinds(rows):
    kinds = {kind for kind, mark in SIGNATURES.items() if any(mark in row for row in rows)}
    # The DOS screen the program started from, given back at its end.
    if not kinds and rows and rows[0].startswith("C:\\>KORVALIN"):
        kinds.add("dos")
    return kinds


def main():
    errors = []
    quotes = quotes_by_topic(help_lines(sys.argv[1]), errors)
    dumps = []
    for path in sys.argv[2:]:
        rows = open(path, encoding="utf-8").read().split("\n")
        dumps.append((screen_kinds(rows), rows))
    for topic, number, quote in quotes:
        kinds = TOPIC_SCREENS.get(topic)
        if kinds is None:
            errors.append(f"line {number}: topic {topic} quotes «{quote}» but names no screen here")
            continue
        if not quote.strip():
            errors.append(f"line {number}: an empty quote")
            continue
        if not any(kinds & shown and any(quote in row for row in rows) for shown, rows in dumps):
            errors.append(f"line {number} ({topic}): «{quote}» is on no {'/'.join(sorted(kinds))} screen")
    for error in errors:
        print(error, file=sys.stderr)
    print(f"{len(quotes)} quotes checked against {len(dumps)} screens")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
