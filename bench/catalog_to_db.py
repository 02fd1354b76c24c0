#!/usr/bin/env python3
"""Turn make_catalog.py's catalog.txt into a compressed catalog database and a list of its full paths.

usage: catalog_to_db.py CATALOG_TXT OUT_DB OUT_PATHS

CATALOG_TXT  lines name|path|size|created|modified|attributes (attributes as letters R/H/S/D/A)
OUT_DB       an extended-volume catalog database (zlib level 1) holding one catalog named "big",
             with the attribute letters turned into their bits
OUT_PATHS    the same records as full paths (path + "/" + name), one a line, for plocate-build -p

Used by offline_volumes.sh and real_trees.sh, so both time the same database.
"""
import sys
import zlib

BITS = {"R": 1, "H": 2, "S": 4, "D": 16, "A": 32}


def main():
    if len(sys.argv) != 4:
        sys.stderr.write(__doc__)
        return 2
    src, db, paths = sys.argv[1:4]
    body = ["\ufeff[catalog]", "|description|", "", "|search parameters|", "", "|created|",
            "2024-01-01 00:00:00.000", "|updated|", "2024-01-01 00:00:00.000", "", "|files|"]
    with open(src, encoding="utf-8", newline="\n") as f, open(paths, "w", encoding="utf-8") as p:
        for line in f:
            line = line.rstrip("\n")
            name, path, size, created, modified, attr = line.split("|")
            attr = str(sum(BITS[c] for c in attr)) if all(c in BITS for c in attr) else attr
            body.append("|".join([name, path, size, created, modified, attr]))
            p.write(path.rstrip("/") + "/" + name + "\n")
    header = ("[extended volume]\r\n|version|\r\n3\r\n|compression|\r\nzlib\r\n|tree|\r\n>big\r\n"
              "|end-of-header|\r\n\r\n")
    with open(db, "wb") as out:
        out.write(b"\xef\xbb\xbf" + header.encode() + b"\x00\x00\x01")
        c = zlib.compressobj(1)
        for i in range(0, len(body), 20000):
            out.write(c.compress(("\r\n".join(body[i:i + 20000]) + "\r\n").encode("utf-8")))
        out.write(c.flush())
    return 0


if __name__ == "__main__":
    sys.exit(main())
