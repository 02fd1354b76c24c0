#!/usr/bin/env python3
# A tree of UTF-8 text files (no byte-order mark) in several scripts, a few Latin-1 ones, fixed seed.
# usage: make_utf8_tree.py ROOT [FILES]; prints how many files got each planted line.
import os, random, sys
root = sys.argv[1]
n = int(sys.argv[2]) if len(sys.argv) > 2 else 20000
rng = random.Random(4242)
words = ("der die das und ist nicht Straße Übung Einführung über schön Mädchen Größe "
         "le la les une école été élève garçon déjà français où "
         "και το της είναι σοφία Ελλάδα λόγος "
         "и в не на что Москва слово дело жизнь "
         "the and of to in is for on with report needle data value").split()
planted = {"für": 0, "FÜR": 0, "École": 0}
for d in range(n // 20):
    os.makedirs(os.path.join(root, "d%03d" % (d // 50), "s%04d" % d), exist_ok=True)
for i in range(n):
    d = i // 20
    path = os.path.join(root, "d%03d" % (d // 50), "s%04d" % d, "f%06d.txt" % i)
    lines = []
    for _ in range(rng.randint(20, 400)):
        lines.append(" ".join(rng.choice(words) for _ in range(rng.randint(3, 14))))
    r = rng.random()
    if r < 0.02:
        lines.insert(rng.randrange(len(lines)), "Hinweise für alle"); planted["für"] += 1
    elif r < 0.03:
        lines.insert(rng.randrange(len(lines)), "NUR FÜR DICH"); planted["FÜR"] += 1
    elif r < 0.04:
        lines.insert(rng.randrange(len(lines)), "L'ÉCOLE est ouverte"); planted["École"] += 1
    text = "\n".join(lines) + "\n"
    if i % 97 == 0:  # some Latin-1 files
        data = text.encode("latin-1", "replace")
    else:
        data = text.encode("utf-8")
    with open(path, "wb") as f:
        f.write(data)
print(planted)
