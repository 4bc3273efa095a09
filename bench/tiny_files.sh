#!/usr/bin/env bash
# tiny_files.sh COUNT DIR: writes COUNT tiny files (60-400 bytes of text each, alike as the
# small files of an installer are: settings, stubs, short scripts), 100 to a folder, folders two
# levels deep, for measuring what each file costs to pack and install. Deterministic.
set -euo pipefail
count=${1:?usage: tiny_files.sh COUNT DIR}
out=${2:?usage: tiny_files.sh COUNT DIR}
[ -f "$out.done" ] && exit 0
rm -rf "$out" "$out.done"
mkdir -p "$out"
python3 - "$count" "$out" <<'PY'
import os, random, sys
count, out = int(sys.argv[1]), sys.argv[2]
rng = random.Random(count)
words = ("name value path size mode user group enable disable default level cache limit "
         "timeout server client port host log debug level file folder order index key").split()
kinds = (".cfg", ".txt", ".ini", ".json", ".sh")
for n in range(count):
    folder = os.path.join(out, "d%03d" % (n // 10000), "s%03d" % (n // 100 % 100))
    if n % 100 == 0:
        os.makedirs(folder, exist_ok=True)
    lines = ["# item %d" % n]
    for _ in range(rng.randint(2, 12)):
        lines.append("%s = %s%d" % (rng.choice(words), rng.choice(words), rng.randint(0, 999)))
    with open(os.path.join(folder, "f%05d%s" % (n, kinds[n % len(kinds)])), "w") as f:
        f.write("\n".join(lines) + "\n")
PY
touch "$out.done"
