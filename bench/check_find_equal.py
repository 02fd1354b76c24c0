#!/usr/bin/env python3
"""Compare the entries lodexa-cli lists with what GNU find lists under the same root.

usage: check_find_equal.py ROOT [LODEXA_CLI]
  LODEXA_CLI  default: $LODEXA_CLI, else PROJECT/build-release/lodexa-cli, else PROJECT/build/lodexa-cli

Two comparisons, each as sets of full paths, in bytes (names may be invalid UTF-8):
  lodexa-cli path=ROOT            vs  find ROOT -mindepth 1 ! -type l -print0
  lodexa-cli fn=*.txt path=ROOT   vs  find ROOT -mindepth 1 ! -type l -iname '*.txt' -print0
The lodexa-cli entry lines come from stdout (LF line ends); the path is the text before the
first TAB, with U+F009 / U+F00A / U+F00D turned back into the bytes TAB / LF / CR.
A path listed twice counts as a difference too.
Also reported, not part of the verdict: lines without the six TAB-separated fields, and
regular files whose size column differs from lstat().

Exit status: 0 when both comparisons are equal, 1 when they differ, 2 when a command failed.
"""
import os
import stat
import subprocess
import sys
from collections import Counter

HERE = os.path.dirname(os.path.abspath(__file__))
PROJECT = os.path.dirname(HERE)
ESCAPES = [(b"\xef\x80\x89", b"\t"), (b"\xef\x80\x8a", b"\n"), (b"\xef\x80\x8d", b"\r")]
SHOW = 5


def default_cli():
    env = os.environ.get("LODEXA_CLI")
    if env:
        return env
    for sub in ("build-release", "build"):
        cand = os.path.join(PROJECT, sub, "lodexa-cli")
        if os.access(cand, os.X_OK):
            return cand
    return os.path.join(PROJECT, "build-release", "lodexa-cli")


def decode_path(field):
    for esc, raw in ESCAPES:
        field = field.replace(esc, raw)
    return field


def run_cli(cli, args):
    """entry lines of lodexa-cli ARGS on stdout -> (list of paths, malformed count, size mismatches)"""
    proc = subprocess.run([cli] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if proc.returncode not in (0, 1):
        sys.stderr.write("lodexa-cli %s: exit status %d\n" % (" ".join(os.fsdecode(a) for a in args), proc.returncode))
        sys.stderr.write(proc.stderr.decode("utf-8", "replace")[:2000])
        sys.exit(2)
    lines = proc.stdout.split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    paths, malformed, size_bad = [], [], []
    for ln in lines:
        fields = ln.split(b"\t")
        p = decode_path(fields[0])
        paths.append(p)
        if len(fields) != 6 or fields[5] != b"":
            malformed.append(ln)
            continue
        try:
            st = os.lstat(p)
        except OSError:
            continue
        if stat.S_ISREG(st.st_mode) and fields[1] != str(st.st_size).encode():
            size_bad.append((p, fields[1], st.st_size))
    return paths, malformed, size_bad, proc.returncode


def run_find(root, extra):
    env = dict(os.environ, LC_ALL="C")   # byte-wise matching, whatever the names contain
    proc = subprocess.run(["find", root, "-mindepth", "1", "!", "-type", "l"] + extra + ["-print0"],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    if proc.returncode != 0:
        sys.stderr.write("find: exit status %d\n%s" % (proc.returncode, proc.stderr.decode("utf-8", "replace")[:2000]))
        sys.exit(2)
    return [p for p in proc.stdout.split(b"\0") if p]


def compare(label, cli, cli_args, root, find_extra):
    got, malformed, size_bad, rc = run_cli(cli, cli_args)
    exp = run_find(root, find_extra)
    gs, es = set(got), set(exp)
    dups = [p for p, n in Counter(got).items() if n > 1]
    missing, extra = sorted(es - gs), sorted(gs - es)
    ok = not missing and not extra and not dups
    print("%s: lodexa-cli lines=%d unique=%d (exit %d) | find=%d | missing=%d extra=%d duplicated=%d %s"
          % (label, len(got), len(gs), rc, len(es), len(missing), len(extra), len(dups), "EQUAL" if ok else "DIFF"))
    for p in missing[:SHOW]:
        print("  missing:   ", p)
    for p in extra[:SHOW]:
        print("  extra:     ", p)
    for p in sorted(dups)[:SHOW]:
        print("  duplicated:", p)
    if malformed:
        print("  note: %d lines without 6 TAB-separated fields, e.g. %r" % (len(malformed), malformed[0][:200]))
    if size_bad:
        print("  note: %d regular files whose size column differs from lstat, e.g. %r" % (len(size_bad), size_bad[0]))
    return ok


def main():
    if len(sys.argv) not in (2, 3) or sys.argv[1] in ("-h", "--help"):
        sys.stderr.write(__doc__)
        return 2
    root = os.fsencode(sys.argv[1])
    root = os.path.abspath(root)
    if len(root) > 1:
        root = root.rstrip(b"/")
    cli = sys.argv[2] if len(sys.argv) == 3 else default_cli()
    if not os.access(cli, os.X_OK):
        sys.stderr.write("lodexa-cli not found: %s\n" % cli)
        return 2
    if not os.path.isdir(root):
        sys.stderr.write("not a folder: %r\n" % root)
        return 2
    if b";" in root or b"|" in root:
        sys.stderr.write("ROOT must not contain ';' or '|' (they separate folders in path=)\n")
        return 2
    path_arg = b"path=" + root
    ok1 = compare("every entry ", cli, [path_arg], root, [])
    ok2 = compare("fn=*.txt    ", cli, [b"fn=*.txt", path_arg], root, ["-iname", "*.txt"])
    return 0 if ok1 and ok2 else 1


if __name__ == "__main__":
    sys.exit(main())
