#!/usr/bin/env bash
# Contents search inside documents: a folder of 200 PDFs and 200 .docx files searched by
# lodexa-cli (first run with an empty text cache, then the cached run) next to a shell loop of
# pdftotext + grep (and unzip -p + grep for the .docx files), timed in the same run.
#
# usage: bench/extract_bench.sh [DEST]
#   DEST   folder of the documents (default /tmp/lodexa-bench/documents; made when missing)
# env:
#   LODEXA_CLI=path        binary to time (default: PROJECT/build-release/lodexa-cli, configured
#                          and built in Release when missing)
#   LODEXA_BUILD_DIR=dir   build folder used when LODEXA_CLI is not set (default PROJECT/build-release)
#   RUNS=5                 timed runs per command (hyperfine)
#
# Output: hyperfine's summary for each command, the median of each, the ratios (below 1 means
# lodexa-cli is faster) and a check that lodexa-cli and the shell loop found the same files.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
PROJECT=$(cd "$HERE/.." && pwd)
DEST=${1:-/tmp/lodexa-bench/documents}
BUILD_DIR=${LODEXA_BUILD_DIR:-$PROJECT/build-release}
RUNS=${RUNS:-5}
WORD=quarterly
export LC_ALL=C.UTF-8

for t in hyperfine python3 pdftotext unzip grep; do
  command -v "$t" >/dev/null || { echo "missing tool: $t (scripts/setup.sh installs them)" >&2; exit 2; }
done

. "$HERE/lib.sh"
CLI=$(bench_cli "$PROJECT" "$BUILD_DIR")

# ---------------------------------------------------------------- documents
mkdir -p "$DEST"
DEST=$(cd "$DEST" && pwd)
case "$DEST" in *"'"*|*" "*|*";"*|*"|"*) echo "folder must not contain quotes, spaces, ';' or '|': $DEST" >&2; exit 2;; esac
if [ "$(find "$DEST" -maxdepth 1 -name '*.pdf' | wc -l)" -ne 200 ] ||
   [ "$(find "$DEST" -maxdepth 1 -name '*.docx' | wc -l)" -ne 200 ]; then
  echo "# making 200 PDFs and 200 .docx files in $DEST" >&2
  python3 - "$DEST" "$WORD" <<'PY'
import random, sys, zipfile, zlib
dest, word = sys.argv[1], sys.argv[2]
rng = random.Random(7)
vocabulary = ("report figure margin revenue budget plan market office team result project client "
              "growth cost target review policy supply demand export import forecast meeting").split()

def sentence():
    return " ".join(rng.choice(vocabulary) for _ in range(rng.randint(8, 16)))

def pdf(pages):
    objs = ["<< /Type /Catalog /Pages 2 0 R >>", None,
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"]
    kids = []
    for lines in pages:
        content = "BT /F1 10 Tf 50 780 Td 12 TL\n" + "".join("(%s) Tj T*\n" % l for l in lines) + "ET"
        packed = zlib.compress(content.encode("latin-1"))
        objs.append(None)
        page_no = len(objs)
        objs.append(b"<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(packed) + packed + b"\nendstream")
        objs[page_no - 1] = ("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                             "/Resources << /Font << /F1 3 0 R >> >> /Contents %d 0 R >>" % (page_no + 1))
        kids.append("%d 0 R" % page_no)
    objs[1] = "<< /Type /Pages /Kids [%s] /Count %d >>" % (" ".join(kids), len(kids))
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for i, o in enumerate(objs):
        offsets.append(len(out))
        body = o if isinstance(o, bytes) else o.encode("latin-1")
        out += b"%d 0 obj\n" % (i + 1) + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
    for off in offsets:
        out += b"%010d 00000 n \n" % off
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
    return bytes(out)

def docx(paragraphs):
    ns = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
    body = "".join('<w:p><w:r><w:t xml:space="preserve">%s</w:t></w:r></w:p>' % p for p in paragraphs)
    rels = ('<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
            'officeDocument" Target="word/document.xml"/></Relationships>')
    types = ('<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
             '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
             '<Default Extension="xml" ContentType="application/xml"/>'
             '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.'
             'wordprocessingml.document.main+xml"/></Types>')
    return types, rels, '<?xml version="1.0" encoding="UTF-8"?><w:document %s><w:body>%s</w:body></w:document>' % (ns, body)

for i in range(200):
    pages = [[sentence() for _ in range(45)] for _ in range(3)]
    if i % 4 == 0:
        pages[rng.randrange(3)][rng.randrange(45)] += " " + word.capitalize()
    open("%s/doc%03d.pdf" % (dest, i), "wb").write(pdf(pages))
    paragraphs = [sentence() for _ in range(120)]
    if i % 5 == 0:
        paragraphs[rng.randrange(120)] += " " + word
    types, rels, document = docx(paragraphs)
    with zipfile.ZipFile("%s/doc%03d.docx" % (dest, i), "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", types)
        z.writestr("_rels/.rels", rels)
        z.writestr("word/document.xml", document)
PY
fi

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
CACHE=$WORK/cache
LODEXA="XDG_CACHE_HOME=$CACHE '$CLI' contents=$WORD pdf office path=$DEST"
LOOP="for f in $DEST/*.pdf; do pdftotext -q -enc Latin1 \"\$f\" - | grep -qi $WORD && echo \"\$f\"; done;
for f in $DEST/*.docx; do unzip -p \"\$f\" word/document.xml | grep -qi $WORD && echo \"\$f\"; done; true"

# ---------------------------------------------------------------- same answers
env XDG_CACHE_HOME="$CACHE" "$CLI" contents=$WORD pdf office path="$DEST" | cut -f1 | sort > "$WORK/lodexa.txt"
bash -c "$LOOP" | sort > "$WORK/loop.txt"
if cmp -s "$WORK/lodexa.txt" "$WORK/loop.txt"; then
  echo "same files found: $(wc -l < "$WORK/lodexa.txt") (lodexa-cli and the shell loop)"
else
  echo "DIFFERENT results:" >&2
  diff "$WORK/lodexa.txt" "$WORK/loop.txt" >&2 || true
  exit 1
fi

# ---------------------------------------------------------------- timings
# One warm-up run each (it fills the cache for the cached run); the first runs empty the cache
# before every run.
hyperfine --style basic --runs "$RUNS" --warmup 1 --export-json "$WORK/t.json" \
  --prepare "rm -rf '$CACHE'" --prepare "true" --prepare "rm -rf '$CACHE'" --prepare "true" \
  -n "lodexa-cli, first run (empty text cache)" "$LODEXA > /dev/null" \
  -n "lodexa-cli, cached run" "$LODEXA > /dev/null" \
  -n "lodexa-cli threads=1, first run" "$LODEXA threads=1 > /dev/null" \
  -n "pdftotext + grep, unzip + grep (shell loop)" "$LOOP > /dev/null"

python3 - "$WORK/t.json" <<'PY'
import json, statistics, sys
results = json.load(open(sys.argv[1]))["results"]
med = {r["command"]: statistics.median(r["times"]) for r in results}
for name, m in med.items():
    print("median %8.3f s  %s" % (m, name))
names = list(med)
loop = med[names[3]]
print("ratio first run / shell loop:  %.3f" % (med[names[0]] / loop))
print("ratio cached run / shell loop: %.3f" % (med[names[1]] / loop))
print("ratio threads=1 first run / shell loop: %.3f" % (med[names[2]] / loop))
PY
