#!/usr/bin/env bash
# lodexa-cli next to rg, grep, fd, find and plocate on the real trees of this machine (/usr/share,
# /usr/include, Boost's headers, /usr/bin) and on the reference corpus, snapshot and catalog.
#
# usage: bench/real_trees.sh [CASE...]
#   CASE   case ids to run (default: all): 1 2a 2b 2c 3 4 5 6a 6b 7a 7b 7c 7d 8 9a 9b 9c 9d;
#          a bare number takes all its letters ("7" is 7a to 7d)
# env:
#   ROUNDS=10              timed rounds after one warm-up round
#   LODEXA_CLI=path        binary to time (default PROJECT/build-release/lodexa-cli, configured
#                          and built in Release when missing; LODEXA_BUILD_DIR moves it)
#   LODEXA_CORPUS=dir      reference corpus folder (default /tmp/lodexa-bench/corpus; its tree is
#                          DIR/tree, made by ../shared/bench/make_corpus.sh when missing)
#   LODEXA_CATALOG=dir     folder of make_catalog.py's catalog.txt (default /tmp/lodexa-bench/catalog,
#                          made when missing)
#   LODEXA_SHARED_BENCH=d  folder of make_corpus.sh / make_catalog.py (default PROJECT/../shared/bench)
#
# How it times: each case is a lodexa-cli command and its peer commands. Every lodexa-cli command
# is run once before anything is timed; the script stops when one fails (exit status 2; 1 only
# means nothing was found). Then, case by case, one warm-up round and ROUNDS rounds, each round
# running every command of the case once, in turn, so that the lodexa-cli command and its peers
# share the machine's state of that moment. The wall time of one run is time.perf_counter()
# around subprocess.run(); standard output goes to /dev/null (grep's to a pipe that is read
# and dropped: GNU grep stops at the first match when its output is /dev/null), standard error to
# /dev/null. Printed per case: the medians (with min-max) of every command and the ratio
# lodexa/peer of the medians (below 1: lodexa-cli is faster); at the end a Markdown table of them.
#
# How it checks: once per pair, the files that lodexa-cli lists (the path before the first TAB of
# each standard-output line, U+F0xx turned back into byte xx) are compared with the peer's (the
# same peer command with NUL-separated output). Printed: both counts, the files in both, and the
# differences, split into those that come from a difference of design and the rest, which are
# "unexplained" (up to 3 shown):
#   - binary files: lodexa-cli judges a file binary by its first 1,000 bytes (a NUL does not
#     count, 4 control bytes or too many control and high bytes do: .mo catalogs, images, text
#     with terminal escape sequences) and skips it with "skipping binary file: PATH" unless
#     `binary` is given. rg -uuu (-uuu includes --binary) searches every binary file to its end,
#     and grep -r lists a binary file that matches. A peer-only file that lodexa-cli named in such
#     a message counts here. (Without --binary, rg would stop at a binary file's first NUL and list
#     it only when its match comes before that NUL.)
#   - Windows-1252 text: lodexa-cli reads a text file that is not UTF-8 (and has no byte-order
#     mark) as Windows-1252, so "für" written in Latin-1 is found; rg and grep compare the bytes of
#     the UTF-8 pattern and cannot. A lodexa-only file that is not valid UTF-8 counts here.
#   - UTF-16 text: a file with a UTF-16LE byte-order mark is decoded by both lodexa-cli and rg,
#     not by grep. A grep-only / lodexa-only file that starts with FF FE counts here.
#   - full listing: lodexa-cli lists no symbolic links and not the root itself; find and fd do.
#   - name queries: plocate matches the word anywhere in the full path, lodexa-cli in the name;
#     only plocate's hits whose last component holds the word (any case) are compared. The
#     snapshot holds no symbolic links; plocate's database does.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
PROJECT=$(cd "$HERE/.." && pwd)
SHARED=${LODEXA_SHARED_BENCH:-$PROJECT/../shared/bench}
export ROUNDS=${ROUNDS:-10}
export LODEXA_CORPUS=${LODEXA_CORPUS:-/tmp/lodexa-bench/corpus}
export LODEXA_CATALOG=${LODEXA_CATALOG:-/tmp/lodexa-bench/catalog}
export LC_ALL=C.UTF-8   # fixed locale: grep -i and grep's idea of binary depend on it

for t in python3 rg grep fdfind find plocate plocate-build updatedb; do
  command -v "$t" >/dev/null || { echo "missing tool: $t (apt-get install ripgrep fd-find plocate)" >&2; exit 2; }
done

. "$HERE/lib.sh"
CLI=$(bench_cli "$PROJECT" "${LODEXA_BUILD_DIR:-$PROJECT/build-release}")
export CLI
export SHARED HERE

WORK=$(mktemp -d /tmp/lodexa-real-trees.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
export WORK
# The name indexes of the snapshot and the catalog go to a cache folder of this run.
export XDG_CACHE_HOME=$WORK/cache

python3 - "$@" <<'PY'
import os
import re
import shlex
import statistics
import subprocess
import sys
import time

CLI = os.environ["CLI"]
WORK = os.environ["WORK"]
HERE = os.environ["HERE"]
SHARED = os.environ["SHARED"]
ROUNDS = int(os.environ["ROUNDS"])
DEST = os.path.abspath(os.environ["LODEXA_CORPUS"])
CATD = os.path.abspath(os.environ["LODEXA_CATALOG"])
ROOT = os.path.join(DEST, "tree")
BOOST = "/usr/include/boost"
PHRASE = "GNU General Public License"


def say(*a):
    print(*a, flush=True)


def die(msg):
    sys.stderr.write(msg.rstrip("\n") + "\n")
    sys.exit(2)


class Cmd:
    def __init__(self, name, argv, listing=None, pipe=False):
        self.name = name          # "lodexa", "rg", "grep", ...
        self.argv = argv
        self.listing = listing    # the same command with NUL-separated output, for the check
        self.pipe = pipe          # stdout through a pipe that is read and dropped
        self.times = []
        self.bad_exit = set()


class Case:
    def __init__(self, cid, title, kind, lodexa, peers, word=None):
        self.id, self.title, self.kind = cid, title, kind
        self.lodexa, self.peers, self.word = lodexa, peers, word
        self.out = self.err = b""


# ---------------------------------------------------------------- which cases
# id: (needs, title)
CATALOGUE = [
    ("1", "", "phrase, any case, /usr/share"),
    ("2a", "", "phrase, any case, /usr/include"),
    ("2b", "boost", "phrase, any case, Boost's headers"),
    ("2c", "boost", "phrase in almost every file, any case, Boost's headers"),
    ("3", "boost", "anchored expression, case sensitive, Boost's headers"),
    ("4", "", "binary files, any case, /usr/bin"),
    ("5", "", "non-ASCII word, any case, /usr/share"),
    ("6a", "", "whole word, case sensitive, /usr/share"),
    ("6b", "", "expression, any case, /usr/share"),
    ("7a", "corpus", "corpus contents: plain, case sensitive"),
    ("7b", "corpus", "corpus contents: any case"),
    ("7c", "corpus", "corpus contents: whole words, case sensitive"),
    ("7d", "corpus", "corpus contents: expression, case sensitive"),
    ("8", "corpus", "corpus: every entry with size and times"),
    ("9a", "snapshot", "name query, corpus snapshot, a word of few names"),
    ("9b", "snapshot", "name query, corpus snapshot, a common word"),
    ("9c", "catalog", "name query, 1,000,000-record catalog, a word of few names"),
    ("9d", "catalog", "name query, 1,000,000-record catalog, a common word"),
]
ids = [c[0] for c in CATALOGUE]
wanted = sys.argv[1:] or ids
chosen = []
for w in wanted:
    hit = [i for i in ids if i == w or (w.isdigit() and re.fullmatch(re.escape(w) + "[a-z]", i))]
    if not hit:
        die("unknown case id: %s (ids: %s)" % (w, " ".join(ids)))
    chosen += [i for i in hit if i not in chosen]
chosen = [c for c in CATALOGUE if c[0] in chosen]

# ---------------------------------------------------------------- header
def version(argv):
    try:
        return subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT).stdout.decode(
            "utf-8", "replace").splitlines()[0].strip()
    except OSError:
        return "?"


def load():
    return " ".join(open("/proc/loadavg").read().split()[:3])


say("# real_trees.sh %s, %d cpus, %d rounds after 1 warm-up, load average at start %s" % (
    time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime()), os.cpu_count(), ROUNDS, load()))
say("# lodexa-cli: %s | %s | %s | %s | %s | %s" % (CLI, version(["rg", "--version"]), version(["grep", "--version"]),
                                                 version(["fdfind", "--version"]), version(["find", "--version"]),
                                                 version(["plocate", "--version"])))

# ---------------------------------------------------------------- what the cases need
needs = {c[1] for c in chosen}
if "boost" in needs and not os.path.isdir(BOOST):
    say("# %s is missing (apt-get install libboost1.81-dev): cases 2b, 2c and 3 are skipped" % BOOST)
    chosen = [c for c in chosen if c[1] != "boost"]
if needs & {"corpus", "snapshot"} and not os.path.isdir(ROOT):
    say("# making the reference corpus in %s (about 1.5 GB)" % DEST)
    if subprocess.run(["bash", os.path.join(SHARED, "make_corpus.sh"), DEST], stdout=subprocess.DEVNULL).returncode:
        die("make_corpus.sh failed")
S = {}
UPDATEDB = ["updatedb", "-l", "0", "--prunepaths", "", "--prunenames", "", "--prune-bind-mounts", "no"]
if "snapshot" in needs:
    os.makedirs(os.path.join(WORK, "snaps"))
    p = subprocess.run([CLI, "snapshot=" + ROOT, "snapshots_dir=" + os.path.join(WORK, "snaps")],
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    S["snap"] = p.stdout.decode().strip()
    if p.returncode != 0 or not os.path.isfile(S["snap"]):
        die("lodexa-cli snapshot=%s failed (exit status %d): %s" % (ROOT, p.returncode, p.stderr.decode()[:500]))
    S["snapdb"] = os.path.join(WORK, "tree.plocate.db")
    subprocess.run(UPDATEDB + ["-U", ROOT, "-o", S["snapdb"]], check=True)
if "catalog" in needs:
    if not os.path.isfile(os.path.join(CATD, "catalog.txt")):
        say("# making the 1,000,000-record catalog in %s" % CATD)
        subprocess.run([os.path.join(SHARED, "make_catalog.py"), CATD], stdout=subprocess.DEVNULL, check=True)
    S["cat"] = os.path.join(WORK, "big.lodexa_catalog")
    paths = os.path.join(WORK, "catalog.paths")
    subprocess.run([sys.executable, os.path.join(HERE, "catalog_to_db.py"), os.path.join(CATD, "catalog.txt"),
                    S["cat"], paths], check=True)
    S["catdb"] = os.path.join(WORK, "catalog.plocate.db")
    # -l no: the catalog's folders are not on this machine; plocate must not test them.
    subprocess.run(["plocate-build", "-l", "no", "-p", paths, S["catdb"]], check=True)


# ---------------------------------------------------------------- the cases
def rg(*a, root):
    return Cmd("rg", ["rg", "-l", "-uuu", *a, root], listing=["rg", "-l", "-0", "-uuu", *a, root])


def contents_case(cid, title, lodexa_args, root, rg_flags, grep_flags=None):
    peers = [rg(*rg_flags, root=root)]
    if grep_flags is not None:
        peers.append(Cmd("grep", ["grep", "-rl", *grep_flags, root], listing=["grep", "-rlZ", *grep_flags, root], pipe=True))
    return Case(cid, title, "contents", Cmd("lodexa", [CLI, *lodexa_args, "path=" + root]), peers)


def names_case(cid, title, listfile, db, word):
    return Case(cid, title, "names", Cmd("lodexa", [CLI, "fn=" + word, "path=" + listfile]),
                [Cmd("plocate", ["plocate", "-i", "-d", db, word], listing=["plocate", "-0", "-i", "-d", db, word])],
                word=word)


def build(cid, title):
    # lodexa-cli's contents search folds the case of every letter unless case_sensitive, like rg -i
    # and grep -i (C.UTF-8 locale); case_sensitive pairs with their plain mode.
    if cid == "1":
        return contents_case(cid, title, ["contents=" + PHRASE], "/usr/share", ["-i", "-F", PHRASE], ["-i", "-F", PHRASE])
    if cid == "2a":
        return contents_case(cid, title, ["contents=" + PHRASE], "/usr/include", ["-i", "-F", PHRASE], ["-i", "-F", PHRASE])
    if cid == "2b":
        return contents_case(cid, title, ["contents=" + PHRASE], BOOST, ["-i", "-F", PHRASE], ["-i", "-F", PHRASE])
    if cid == "2c":
        # nearly every header holds it near its top: the cost per file when each check stops early
        text = "Boost Software License"
        return contents_case(cid, title, ["contents=" + text], BOOST, ["-i", "-F", text], ["-i", "-F", text])
    if cid == "3":
        expr = r"^#include <boost/config\.hpp>$"
        return contents_case(cid, title, ["contents_regex=" + expr, "case_sensitive"], BOOST, ["-e", expr])
    if cid == "4":
        return contents_case(cid, title, ["contents=GLIBC_2.34", "binary"], "/usr/bin", ["-i", "-F", "GLIBC_2.34"])
    if cid == "5":
        return contents_case(cid, title, ["contents=für"], "/usr/share", ["-i", "-F", "für"])
    if cid == "6a":
        return contents_case(cid, title, ["contents=GPL", "whole_words", "case_sensitive"], "/usr/share", ["-w", "-F", "GPL"])
    if cid == "6b":
        expr = r"Copyright \(C\) (19|20)[0-9]{2}"
        return contents_case(cid, title, ["contents_regex=" + expr], "/usr/share", ["-i", "-e", expr])
    if cid == "7a":
        return contents_case(cid, title, ["contents=needle2718", "case_sensitive"], ROOT, ["-F", "needle2718"])
    if cid == "7b":
        return contents_case(cid, title, ["contents=needle2718"], ROOT, ["-i", "-F", "needle2718"])
    if cid == "7c":
        return contents_case(cid, title, ["contents=needle2718", "whole_words", "case_sensitive"], ROOT, ["-w", "-F", "needle2718"])
    if cid == "7d":
        return contents_case(cid, title, ["contents_regex=nee+dle[0-9]+", "case_sensitive"], ROOT, ["-e", "nee+dle[0-9]+"])
    if cid == "8":
        return Case(cid, title, "entries", Cmd("lodexa", [CLI, "path=" + ROOT]), [
            Cmd("fd", ["fdfind", "-u", "--changed-before", "2100-01-01", ".", ROOT],
                listing=["fdfind", "-0", "-u", "--changed-before", "2100-01-01", ".", ROOT]),
            Cmd("find", ["find", ROOT, "-printf", "%s %T@ %p\\n"], listing=["find", ROOT, "-print0"])])
    if cid == "9a":
        return names_case(cid, title, S["snap"], S["snapdb"], "budget")
    if cid == "9b":
        return names_case(cid, title, S["snap"], S["snapdb"], ".txt")
    if cid == "9c":
        return names_case(cid, title, S["cat"], S["catdb"], "needle2718")
    if cid == "9d":
        return names_case(cid, title, S["cat"], S["catdb"], ".txt")
    raise ValueError(cid)


cases = [build(c[0], c[2]) for c in chosen]


def shown(argv):
    """The command as a shell line, with this run's long paths shortened."""
    subst = [(CLI, "lodexa-cli"), (ROOT, "ROOT")]
    subst += [(S[k], v) for k, v in (("snap", "SNAPSHOT"), ("snapdb", "TREE.db"), ("cat", "CATALOG"),
                                     ("catdb", "CATALOG.db")) if k in S]
    out = []
    for a in argv:
        for long, short in subst:
            a = a.replace(long, short)
        out.append(a)
    return shlex.join(out)


# ---------------------------------------------------------------- lodexa-cli runs once first
for c in cases:
    t0 = time.perf_counter()
    p = subprocess.run(c.lodexa.argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    dt = time.perf_counter() - t0
    if p.returncode not in (0, 1):
        die("case %s: %s failed with exit status %d:\n%s" % (
            c.id, shown(c.lodexa.argv), p.returncode, p.stderr.decode("utf-8", "replace")[-1500:]))
    c.out, c.err = p.stdout, p.stderr
    if c.kind == "names":
        say("# case %s: first run %.3f s (the first query of a list file builds its name index)" % (c.id, dt))


# ---------------------------------------------------------------- timing
def run_once(cmd):
    out = subprocess.PIPE if cmd.pipe else subprocess.DEVNULL
    t0 = time.perf_counter()
    p = subprocess.run(cmd.argv, stdout=out, stderr=subprocess.DEVNULL)
    dt = time.perf_counter() - t0
    if p.returncode not in (0, 1):
        cmd.bad_exit.add(p.returncode)
    return dt


def timed(c):
    cmds = [c.lodexa] + c.peers
    for cmd in cmds:           # warm-up round
        run_once(cmd)
    for _ in range(ROUNDS):
        for cmd in cmds:
            cmd.times.append(run_once(cmd))


# ---------------------------------------------------------------- result sets
F0XX = re.compile(rb"\xef([\x80-\x83])([\x80-\xbf])")


def lodexa_paths(out):
    """Paths of lodexa-cli's standard-output lines: the text before the first TAB, each U+F0xx as byte xx."""
    paths = []
    for line in out.split(b"\n"):
        if line:
            field = line.split(b"\t", 1)[0]
            paths.append(F0XX.sub(lambda m: bytes([((m[1][0] & 0x3F) << 6) | (m[2][0] & 0x3F)]), field))
    return paths


def peer_paths(cmd):
    p = subprocess.run(cmd.listing, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    out = [x for x in p.stdout.split(b"\0") if x]
    return [x.rstrip(b"/") if len(x) > 1 else x for x in out]


def is_utf8(path):
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        return True
    if data.startswith(b"\xef\xbb\xbf") or data.startswith(b"\xff\xfe"):
        return True
    try:
        data.decode("utf-8")
        return True
    except UnicodeDecodeError:
        return False


def starts_utf16(path):
    try:
        with open(path, "rb") as f:
            return f.read(2) == b"\xff\xfe"
    except OSError:
        return False


def check(c, peer):
    """-> (summary line, lodexa count, peer count)"""
    mine = lodexa_paths(c.out)
    theirs = peer_paths(peer)
    notes = []
    if c.kind == "names":
        w = c.word.casefold()
        raw = len(theirs)
        theirs = [p for p in theirs if w in os.fsdecode(p.rsplit(b"/", 1)[-1]).casefold()]
        notes.append("%s matched %d paths, %d of them in the name" % (peer.name, raw, len(theirs)))
    if c.kind == "entries":
        root = os.fsencode(ROOT)
        notes.append("%s output lines %d" % (peer.name, len(theirs)))
    a, b = set(mine), set(theirs)
    dup = len(mine) - len(a)
    peer_only, lodexa_only = sorted(b - a), sorted(a - b)
    by_design = {}
    rest_peer, rest_lodexa = [], []
    for p in peer_only:
        why = None
        if c.kind == "contents" and b"skipping binary file: " + p + b"\n" in c.err:
            why = "binary, skipped by lodexa"
        elif c.kind == "contents" and peer.name == "grep" and starts_utf16(p):
            why = "UTF-16 (grep reads bytes)"
        elif c.kind in ("entries", "names") and os.path.islink(p):
            why = "symbolic links"
        elif c.kind == "entries" and p == root:
            why = "the root itself"
        if why:
            by_design[why] = by_design.get(why, 0) + 1
        else:
            rest_peer.append(p)
    for p in lodexa_only:
        why = None
        if c.kind == "contents" and not is_utf8(p):
            why = "Windows-1252 text, lodexa only"
        elif c.kind == "contents" and peer.name == "grep" and starts_utf16(p):
            why = "UTF-16, lodexa only"
        if why:
            by_design[why] = by_design.get(why, 0) + 1
        else:
            rest_lodexa.append(p)
    line = "lodexa %d, %s %d, in both %d; %s only %d, lodexa only %d" % (
        len(a), peer.name, len(b), len(a & b), peer.name, len(peer_only), len(lodexa_only))
    if by_design:
        line += "; by design: " + ", ".join("%s %d" % kv for kv in sorted(by_design.items()))
    unexplained = len(rest_peer) + len(rest_lodexa)
    line += "; unexplained %d" % unexplained
    if dup:
        line += "; lodexa listed %d paths twice" % dup
    if notes:
        line += " (" + "; ".join(notes) + ")"
    for p in rest_peer[:3]:
        line += "\n      %s only: %r" % (peer.name, p)
    for p in rest_lodexa[:3]:
        line += "\n      lodexa only: %r" % p
    return line, len(a), len(b)


# ---------------------------------------------------------------- run
def med(cmd):
    return statistics.median(cmd.times)


rows = []
for c in cases:
    say("\n## case %s: %s" % (c.id, c.title))
    timed(c)
    lo = c.lodexa
    for cmd in [lo] + c.peers:
        extra = "" if cmd is lo else "   lodexa/%s %.2f" % (cmd.name, med(lo) / med(cmd))
        bad = "  EXIT %s" % sorted(cmd.bad_exit) if cmd.bad_exit else ""
        say("  %-7s median %7.3f s (%.3f-%.3f)%s%s\n          %s" % (
            cmd.name, med(cmd), min(cmd.times), max(cmd.times), extra, bad, shown(cmd.argv)))
    for peer in c.peers:
        text, nl, np_ = check(c, peer)
        say("  check %-6s %s" % (peer.name, text))
        rows.append((c, peer, nl, np_))

say("\n## summary: median wall time of %d rounds, each command once per round in turn (after 1 warm-up round)" % ROUNDS)
say("| case | lodexa-cli command | median | peer command | median | lodexa/peer | files lodexa / peer |")
say("|---|---|---|---|---|---|---|")
for c, peer, nl, np_ in rows:
    say("| %s | `%s` | %.3f s | `%s` | %.3f s | %.2f | %d / %d |" % (
        c.id, shown(c.lodexa.argv).replace("|", "\\|"), med(c.lodexa), shown(peer.argv).replace("|", "\\|"),
        med(peer), med(c.lodexa) / med(peer), nl, np_))
say("# load average at end %s" % load())
PY
