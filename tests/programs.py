#!/usr/bin/env python3
"""Every program that the tests, the scripts and the README call comes from a
package that scripts/deps.sh installs, or from the base system.

A fresh machine has only what its image ships; a program that a developer's
machine got by hand keeps the suite green there and breaks it on the next new
machine. So this test reads the shell scripts (tests/e2e/*.sh, *.bash,
tests/*.sh, tests/attack/*.sh, bench/*.sh, scripts/*, .ci/run), the Python ones
(the first word of a subprocess call's list) and the README's command examples
(its code blocks and `code` spans), finds every program they run by name, and
asks dpkg which package has it. That package must be one that deps.sh names,
or one those depend on (imagemagick brings convert through imagemagick-6.q16),
or a base package.

The base system is Debian's Priority "required" packages: debootstrap puts
every one of them on every Debian machine, and every one is in the image that
CI's and the developers' machines start from. Priority "important" is not
enough: fdisk is important, yet the image has no sfdisk. Nothing else counts
as base, even where the image has it (git, xxd, tmux): the README promises a
fresh Debian, not this image.

The README's blocks also hold output, diagrams and the program's own words
(`info`, `export`), so there only a word that names an installed program
counts; in a script every word in a command's place does, and one that names
no program fails too. The programs that CMakeLists.txt builds and the shell
functions the scripts define are no packages' programs. The table at the end
shows that a gap is caught.

Usage: programs.py [SOURCE-DIR]   (default: $SRC, else the parent of tests/)
"""
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

# Where a Debian package puts its programs; /usr/local and ~/.local hold
# nothing of Debian's.
DEBIAN_PATH = "/usr/sbin:/usr/bin:/sbin:/bin"
BASE_PRIORITIES = {"required"}

# Words in a command's place that start no program: bash's builtins and
# keywords.
BUILTINS = set("""
  . : [ alias bg bind break builtin caller cd command compgen complete compopt
  continue declare dirs disown echo enable eval exec exit export false fc fg
  getopts hash help history jobs kill let local logout mapfile popd printf
  pushd pwd read readarray readonly return set shift shopt source suspend test
  times trap true type typeset ulimit umask unalias unset wait
""".split())
KEYWORDS_STAY = {"if", "then", "else", "elif", "do", "while", "until", "!", "{", "}", "time", "coproc"}
KEYWORDS_END = {"fi", "done", "esac"}
# Programs that run the command after their own options and N arguments.
WRAPPERS = {"env": 0, "nice": 0, "nohup": 0, "setsid": 0, "stdbuf": 0, "xargs": 0, "sudo": 0,
            "timeout": 1, "taskset": 1, "flock": 1}
# Their options that take a separate argument.
WRAPPER_OPTION_ARGS = {"-n", "-s", "-k", "-u", "-I", "-d", "-P", "-L", "-w"}
# Words of the README that are a program's name but stand for something else:
# the image tool's subcommands and words, the folders of the layer diagram.
README_WORDS = {"info", "layout", "export", "import", "create", "defect", "profiles", "write", "host", "tools"}
NAME = re.compile(r"[A-Za-z][A-Za-z0-9._+-]*$")
DEBIAN_PROGRAM = re.compile(r"(/usr)?/s?bin/[A-Za-z0-9._+-]+$")
ASSIGNMENT = re.compile(r"[A-Za-z_][A-Za-z0-9_]*(\[[^]]*\])?\+?=")

OPERATORS = sorted("""
  ;;& <<< <<- &>> ;; ;& && || |& (( )) << >> >& <& &> >| <> <( >( ; & | ( ) < >
""".split(), key=len, reverse=True)
REDIRECTIONS = {"<", ">", ">>", ">&", "<&", "&>", "&>>", ">|", "<>", "<<<", "<<", "<<-"}
COMMAND_STARTERS = {"\n", ";", "&", "&&", "||", "|", "|&", "(", "<(", ">("}
CASE_ENDS = {";;", ";&", ";;&"}


class Word:
    def __init__(self, text, literal, dynamic, subs, line):
        self.text, self.literal, self.dynamic, self.subs, self.line = text, literal, dynamic, subs, line


def closing(text, i, open_ch, close_ch):
    """Index of the close_ch that matches the open_ch just before i, past quotes."""
    depth = 1
    while i < len(text):
        c = text[i]
        if c == "\\":
            i += 2
            continue
        if c == "'":
            i = text.find("'", i + 1) + 1 or len(text)
            continue
        if c == '"':
            i = closing_quote(text, i + 1)
            continue
        if c == open_ch:
            depth += 1
        elif c == close_ch:
            depth -= 1
            if depth == 0:
                return i
        i += 1
    return len(text)


def closing_quote(text, i):
    """Index just past the '"' that ends a double-quoted string starting at i."""
    while i < len(text):
        c = text[i]
        if c == "\\":
            i += 2
        elif c == '"':
            return i + 1
        elif text.startswith("$(", i):
            i = closing(text, i + 2, "(", ")") + 1
        else:
            i += 1
    return len(text)


def read_word(text, i, line):
    """A shell word from i: (Word, end). Substitutions inside it ($(...),
    `...`) are kept to be read as commands of their own."""
    start, literal, dynamic, subs = i, [], False, []
    while i < len(text):
        c = text[i]
        if c in " \t\n;&|<>()":
            # An array's literal belongs to its assignment.
            if c == "(" and i > start and text[i - 1] == "=":
                end = closing(text, i + 1, "(", ")")
                literal.append(text[i:end + 1])
                i = end + 1
                continue
            break
        if c == "\\":
            literal.append(text[i + 1:i + 2])
            i += 2
        elif c == "'":
            end = text.find("'", i + 1)
            end = len(text) if end < 0 else end
            literal.append(text[i + 1:end])
            i = end + 1
        elif c == '"':
            end = closing_quote(text, i + 1)
            inner = text[i + 1:end - 1]
            for m in re.finditer(r"\$\(", inner):
                sub_end = closing(inner, m.end(), "(", ")")
                subs.append(inner[m.end():sub_end])
            dynamic = dynamic or "$" in inner or "`" in inner
            literal.append(inner)
            i = end
        elif c == "`":
            end = text.find("`", i + 1)
            end = len(text) if end < 0 else end
            subs.append(text[i + 1:end])
            dynamic = True
            i = end + 1
        elif text.startswith("$(", i):
            end = closing(text, i + 2, "(", ")")
            subs.append(text[i + 2:end])
            dynamic = True
            i = end + 1
        elif text.startswith("${", i):
            end = closing(text, i + 2, "{", "}")
            dynamic = True
            i = end + 1
        elif c == "$":
            dynamic = True
            literal.append(c)
            i += 1
        else:
            literal.append(c)
            i += 1
    # $((...)) is arithmetic, not a command.
    subs = [s for s in subs if not s.startswith("(")]
    return Word(text[start:i], "".join(literal), dynamic, subs, line), i


def tokenize(text, first_line=1):
    """Shell tokens: Word, or (operator, line); here-documents are left out."""
    tokens, i, line, heredocs = [], 0, first_line, []
    while i < len(text):
        c = text[i]
        if c in " \t":
            i += 1
        elif text.startswith("\\\n", i):
            i += 2
            line += 1
        elif c == "#":
            i = text.find("\n", i)
            i = len(text) if i < 0 else i
        elif c == "\n":
            tokens.append(("\n", line))
            i += 1
            line += 1
            for delimiter, strip_tabs in heredocs:
                while i < len(text):
                    end = text.find("\n", i)
                    end = len(text) if end < 0 else end
                    body = text[i:end].lstrip("\t") if strip_tabs else text[i:end]
                    i = end + 1
                    line += 1
                    if body == delimiter:
                        break
            heredocs = []
        else:
            op = next((o for o in OPERATORS if text.startswith(o, i)), None)
            if op:
                tokens.append((op, line))
                i += len(op)
                if op in ("<<", "<<-"):
                    while i < len(text) and text[i] in " \t":
                        i += 1
                    word, i = read_word(text, i, line)
                    heredocs.append((word.literal, op == "<<-"))
                    tokens.append(word)
                continue
            word, end = read_word(text, i, line)
            tokens.append(word)
            line += text.count("\n", i, end)
            i = end
    return tokens


def shell_functions(text):
    return set(re.findall(r"^\s*(?:function\s+)?([A-Za-z_][\w-]*)\s*\(\)", text, re.M)) | \
        set(re.findall(r"^\s*function\s+([A-Za-z_][\w-]*)", text, re.M))


def shell_commands(text, first_line=1):
    """(name, line) of every literal word in a command's place."""
    found = []
    tokens = tokenize(text, first_line)
    command_pos, skip_next, case_state, wrapper_args = True, False, [], None
    in_test = in_arith = False
    current = []  # words of the command under way

    def end_command():
        while current and ASSIGNMENT.match(current[0].text):
            current.pop(0)
        if len(current) >= 3 and current[0].literal in ("bash", "sh") and "-c" in [w.literal for w in current]:
            script = current[[w.literal for w in current].index("-c") + 1:]
            if script:
                found.extend(shell_commands(script[0].literal, script[0].line))
        current.clear()

    for n, tok in enumerate(tokens):
        if isinstance(tok, tuple):
            op = tok[0]
            if in_arith:
                in_arith = op != "))"
                continue
            if in_test:
                continue
            if op == "((" and command_pos:
                in_arith = True
            elif op in REDIRECTIONS:
                skip_next = True
            elif op in CASE_ENDS:
                end_command()
                if case_state:
                    case_state[-1] = "pattern"
            elif op in COMMAND_STARTERS:
                end_command()
                command_pos = True
                skip_next = False  # < <(command): the target is the command
            elif op in (")", "))"):
                end_command()
                if n > 0 and tokens[n - 1] == ("(", tok[1]):
                    command_pos = True  # name() of a function: its body follows
                elif case_state and case_state[-1] == "pattern":
                    case_state[-1] = "body"
                    command_pos = True
                else:
                    command_pos = False
            continue
        word = tok
        if in_arith:
            continue
        for sub in word.subs:
            found.extend(shell_commands(sub, word.line))
        if in_test:
            in_test = word.literal != "]]"
            continue
        if skip_next:
            skip_next = False
            continue
        if case_state and case_state[-1] == "subject":
            if word.literal == "in":
                case_state[-1] = "pattern"
            continue
        if case_state and case_state[-1] == "pattern":
            if word.literal == "esac":
                case_state.pop()
                command_pos = False
            continue
        current.append(word)
        if wrapper_args is not None:
            if word.literal.startswith("-"):
                skip_next = word.literal in WRAPPER_OPTION_ARGS
                continue
            if ASSIGNMENT.match(word.literal):
                continue
            if wrapper_args > 0:
                wrapper_args -= 1
                continue
            wrapper_args = None
            command_pos = True
        if not command_pos:
            continue
        name = word.literal
        following = tokens[n + 1] if n + 1 < len(tokens) else None
        if ASSIGNMENT.match(word.text):
            continue
        if name in KEYWORDS_STAY and not word.dynamic:
            continue
        command_pos = False
        if name in KEYWORDS_END:
            if name == "esac" and case_state:
                case_state.pop()
            continue
        if name == "case":
            case_state.append("subject")
            continue
        if name in ("for", "select", "function"):
            continue
        if name == "[[":
            in_test = True
            continue
        if isinstance(following, tuple) and following[0] in ("(", "()"):
            continue  # a function's definition
        if name in ("exec", "command", "builtin"):
            # command -v NAME only asks whether NAME is there
            if not (isinstance(following, Word) and following.literal in ("-v", "-V")):
                command_pos = True
            continue
        if name == "trap" and n + 1 < len(tokens) and isinstance(tokens[n + 1], Word):
            found.extend(shell_commands(tokens[n + 1].literal, word.line))
        if DEBIAN_PROGRAM.match(name) and not word.dynamic:
            found.append((name, word.line))  # /usr/bin/time is a program too
            continue
        if name in BUILTINS or word.dynamic or "/" in name or not NAME.match(name):
            continue
        found.append((name, word.line))
        if name in WRAPPERS:
            wrapper_args = WRAPPERS[name]
    end_command()
    return found


def python_commands(text):
    """(name, line) of the literal first word of each subprocess call's list."""
    call = re.compile(r"\b(?:run|Popen|call|check_call|check_output)\(\s*\[\s*([\"'])([^\"']+)\1")
    return [(m.group(2), text.count("\n", 0, m.start()) + 1) for m in call.finditer(text)]


def readme_commands(text):
    """(name, line) of the command words of the README's code blocks and spans."""
    found, in_block = [], False
    for number, line in enumerate(text.split("\n"), 1):
        if line.startswith("```"):
            in_block = not in_block
        elif in_block:
            found.extend(shell_commands(re.sub(r"^\s*\$ ", "", line), number))
        else:
            for span in re.findall(r"`([^`]+)`", line):
                found.extend(shell_commands(span, number))
    return found


def named_packages(deps_script):
    """Every package that an array of scripts/deps.sh names."""
    names = []
    for words in re.findall(r"^\s*\w+=\(([^)]*)\)", open(deps_script).read(), re.M):
        names.extend(w for w in words.split() if re.match(r"[a-z0-9][a-z0-9.+-]+$", w))
    return set(names)


class Packages:
    """The installed packages: priority, what each provides and depends on."""

    def __init__(self):
        out = subprocess.run(["dpkg-query", "-W", "-f",
                              "${Package}\t${db:Status-Abbrev}\t${Priority}\t${Provides}\t${Pre-Depends}, ${Depends}\n"],
                             capture_output=True, text=True, check=True).stdout
        self.priority, self.depends, self.providers = {}, {}, {}
        for row in out.splitlines():
            package, status, priority, provides, depends = row.split("\t")
            if not status.startswith("ii"):
                continue
            self.priority[package] = priority
            self.depends[package] = [[re.sub(r"[ (:].*", "", alt.strip()) for alt in dep.split("|")]
                                     for dep in depends.split(",") if dep.strip()]
            for virtual in provides.split(","):
                if virtual.strip():
                    self.providers.setdefault(re.sub(r"[ (].*", "", virtual.strip()), []).append(package)

    def installed(self, name):
        """The installed packages that are name, or provide it."""
        return ([name] if name in self.priority else []) + self.providers.get(name, [])

    def closure(self, names):
        """names and every installed package they depend on."""
        seen, todo = set(), [p for n in names for p in self.installed(n)]
        while todo:
            package = todo.pop()
            if package in seen:
                continue
            seen.add(package)
            for alternatives in self.depends.get(package, []):
                todo.extend(p for alt in alternatives for p in self.installed(alt))
        return seen


def owners(programs):
    """program -> (path, [packages]) for the programs found on Debian's PATH;
    [] where dpkg knows no package of it."""
    where = {}
    for name in programs:
        path = name if name.startswith("/") and os.access(name, os.X_OK) else shutil.which(name, path=DEBIAN_PATH)
        if path:
            # The link first (python3 is python3's own), then what an
            # alternative leads to (convert is imagemagick-6.q16's convert-im6.q16);
            # with /usr merged, dpkg may know a program only under /bin.
            candidates = [path, os.path.realpath(path)]
            candidates += [c[4:] if c.startswith("/usr/") else "/usr" + c for c in list(candidates)]
            where[name] = (path, candidates)
    asked = sorted({c for _, candidates in where.values() for c in candidates})
    out = subprocess.run(["dpkg", "-S", *asked], capture_output=True, text=True).stdout if asked else ""
    owner = {}
    for row in out.splitlines():
        if row.startswith("diversion ") or ": /" not in row:
            continue
        packages, path = row.split(": ", 1)
        owner.setdefault(path, [re.sub(r":.*", "", p.strip()) for p in packages.split(",")])
    return {name: (path, next((owner[c] for c in candidates if c in owner), []))
            for name, (path, candidates) in where.items()}


def check(calls, deps, packages, skip=frozenset()):
    """Lines naming each program that no package of deps (or base) provides.
    calls: (name, file, line, only_if_installed)."""
    by_name = {}
    for name, file, line, optional in calls:
        if name not in skip:
            by_name.setdefault(name, []).append((file, line, optional))
    found = owners(by_name)
    allowed = packages.closure(deps)
    problems = []
    for name, callers in sorted(by_name.items()):
        required = [c for c in callers if not c[2]]
        file, line, _ = (required or callers)[0]
        more = f" and {len(callers) - 1} more" if len(callers) > 1 else ""
        caller = f"{file}:{line}{more}"
        if name not in found:
            if required:
                problems.append(f"{name} ({caller}): no such program in {DEBIAN_PATH}; install the Debian "
                                "package that has it and name it in scripts/deps.sh")
            continue
        path, owning = found[name]
        if not owning:
            problems.append(f"{name} ({caller}): {path} belongs to no Debian package")
        elif not any(p in allowed or packages.priority.get(p) in BASE_PRIORITIES for p in owning):
            problems.append(f"{name} ({caller}): comes from {owning[0]}, which scripts/deps.sh does not name")
    return problems


def project_programs(src):
    """The programs that the build makes: they run from build/ or the install."""
    text = open(os.path.join(src, "CMakeLists.txt")).read()
    names = set(re.findall(r"add_executable\(([\w-]+)", text))
    return {n for n in names if "$" not in n} | {"fuzz_"}


def calls_of(src, files):
    """(name, file, line, only_if_installed) of every call in files (paths under src)."""
    texts = {f: open(os.path.join(src, f), errors="replace").read() for f in files}
    functions = set()
    for f, text in texts.items():
        if not f.endswith((".py", ".md")):
            functions |= shell_functions(text)
    calls = []
    for f, text in texts.items():
        if f.endswith(".py"):
            found, optional = python_commands(text), False
        elif f.endswith(".md"):
            found, optional = readme_commands(text), True
        else:
            found, optional = shell_commands(text), False
        calls.extend((name, f, line, optional) for name, line in found
                     if name not in functions and not (optional and name in README_WORDS))
    return calls


def scanned_files(src):
    patterns = ["tests/e2e/*.sh", "tests/e2e/*.bash", "tests/e2e/*.py", "tests/*.sh", "bench/*.sh",
                "bench/*.py", "scripts/*", ".ci/run", "README.md"]
    files = []
    for pattern in patterns:
        files += [os.path.relpath(f, src) for f in sorted(glob.glob(os.path.join(src, pattern)))
                  if os.path.isfile(f)]
    return files


# Fake callers and what the check must say of them: the gap of qemu-utils
# that this test was written for, the README's sfdisk, programs hidden where
# a simple reader would miss them, and words that only look like commands.
TABLE = [
    ("a test calls qemu-img, deps.sh lacks qemu-utils", "fake.sh", "qemu-img convert -f vpc -O raw a.vhd a.raw\n",
     {"qemu-utils"}, ["qemu-img (fake.sh:1): comes from qemu-utils, which scripts/deps.sh does not name"]),
    ("the README's sfdisk, deps.sh lacks fdisk", "README.md", "in an MBR written with `sfdisk` or with `printf`\n",
     {"fdisk"}, ["sfdisk (README.md:1): comes from fdisk, which scripts/deps.sh does not name"]),
    ("a program no package has", "fake.sh", "set -e\n\nfrobnicate-korvalin --all\n", set(),
     ["frobnicate-korvalin (fake.sh:3): no such program in " + DEBIAN_PATH]),
    ("programs in hidden places", "fake.sh",
     'trap \'gone-1 "$w"\' EXIT\nx="$(gone-2 | gone-3)" && timeout -s KILL 5 gone-4 >/dev/null 2>&1\n'
     "X=\"$y\" bash -c 'gone-5 x'; if ! gone-6; then (gone-7); fi\ncase $x in\n  a|b) gone-8 ;;\nesac\nf() { gone-9; }\n",
     set(), [f"gone-{i} (fake.sh:" for i in range(1, 10)]),
    ("words that only look like commands", "fake.sh",
     "# gone-1 in a comment\nfail() { echo \"gone-2 $*\" >&2; }\nfail now\narr=(gone-3 gone-4)\n"
     "cat >s <<EOF\nkey F3\ngone-5\nEOF\n[[ $a =~ ^(gone-6|b)$ ]] && n=$((n + 1))\n(( n++ ))\n"
     "case $x in gone-7) : ;; esac\ncommand -v gone-8 >/dev/null || echo \"$(basename x)\"\n", set(), []),
    ("a Python subprocess call", "fake.py", 'import subprocess\nsubprocess.run(["gone-py", "-x"])\n', set(),
     ["gone-py (fake.py:2): no such program"]),
]


def self_test(deps, packages):
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        for what, name, text, removed, expected in TABLE:
            with open(os.path.join(folder, name), "w") as f:
                f.write(text)
            got = check(calls_of(folder, [name]), deps - removed, packages)
            missing = [e for e in expected if not any(line.startswith(e) for line in got)]
            extra = [line for line in got if not any(line.startswith(e) for e in expected)]
            if missing or extra:
                failures.append(f"table: {what}: expected {expected}, got {got}")
    return failures


def main():
    src = sys.argv[1] if len(sys.argv) > 1 else os.environ.get("SRC") or os.path.dirname(
        os.path.dirname(os.path.abspath(__file__)))
    deps = named_packages(os.path.join(src, "scripts/deps.sh"))
    packages = Packages()
    problems = self_test(deps, packages)
    problems += check(calls_of(src, scanned_files(src)), deps, packages, project_programs(src))
    for line in problems:
        print(line)
    if problems:
        return 1
    print("every program called comes from the base system or a package that scripts/deps.sh names")
    return 0


if __name__ == "__main__":
    sys.exit(main())
