#!/usr/bin/env python3
"""Where the bytes of a stub go, from the linker map its build writes beside it (out/win32/zupsfx.map,
out/win64/zupsfx64.map, out/linux/zupsfx.map): the bytes each library and each object file puts
into the file, by output section, as a Markdown table. Zero-filled sections (.bss) take no room in
the file and are left out.

    python3 scripts/stub_sizes.py out/win32/zupsfx.map [--objects N]
"""
import argparse
import collections
import re
import sys

# Output sections that hold no file bytes, or only debug data that -s strips.
SKIPPED = re.compile(r"^\.(bss|tbss|debug|comment|note\.GNU-stack|stab)")


def parse(path):
    """(owner, output section) -> bytes, for every input section the link kept."""
    sizes = collections.Counter()
    in_map = False
    out = None
    pending = None
    for line in open(path, errors="replace"):
        line = line.rstrip("\n")
        if line.startswith("Linker script and memory map"):
            in_map = True
            continue
        if not in_map:
            continue
        head = re.match(r"^(\.[^\s]+)", line)
        if head:
            out = head.group(1)
            continue
        m = re.match(r"^ (\S+)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$", line)
        if m:
            size, owner = int(m.group(3), 16), m.group(4)
        else:
            only_name = re.match(r"^ (\.\S+|COMMON)\s*$", line)
            if only_name:
                pending = only_name.group(1)
                continue
            m = re.match(r"^\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$", line)
            if not m or pending is None:
                continue
            size, owner = int(m.group(2), 16), m.group(3)
            pending = None
        if size == 0 or out is None or SKIPPED.match(out) or m.group(1) == "COMMON":
            continue
        sizes[(owner_name(owner), out)] += size
    return sizes


def owner_name(owner):
    """libzupcore.a(lz_decoder.cpp.obj), crt2.o ... without the folders."""
    lib = re.match(r"^(?:.*/)?([^/()]+\.a)\((.*)\)$", owner)
    if lib:
        return f"{lib.group(1)}({lib.group(2)})"
    return re.sub(r"^.*/", "", owner)


def library(owner):
    m = re.match(r"^([^()]+\.a)\(", owner)
    if not m:
        return owner
    name = m.group(1)
    # The executable's own objects (main, resources) sit in CMake's objects.a.
    return "the stub's own objects" if name == "objects.a" else name


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("map")
    ap.add_argument("--objects", type=int, default=20, help="object files listed (largest first)")
    args = ap.parse_args()
    sizes = parse(args.map)
    if not sizes:
        print(f"stub_sizes.py: no sections in {args.map}", file=sys.stderr)
        return 1
    sections = sorted({s for _, s in sizes}, key=lambda s: -sum(v for (o, t), v in sizes.items() if t == s))
    shown = [s for s in sections if sum(v for (o, t), v in sizes.items() if t == s) >= 256]

    def table(rows, title):
        print(f"| {title} | bytes | " + " | ".join(f"`{s}`" for s in shown) + " |")
        print("|---|---|" + "---|" * len(shown))
        for name, per in rows:
            print(f"| {name} | {sum(per.values()):,} | " + " | ".join(f"{per.get(s, 0):,}" for s in shown) + " |")

    libs = collections.defaultdict(collections.Counter)
    objs = collections.defaultdict(collections.Counter)
    for (owner, section), size in sizes.items():
        libs[library(owner)][section] += size
        objs[owner][section] += size
    total = sum(sizes.values())
    print(f"{args.map}: {total:,} bytes in sections (the file adds headers and alignment)\n")
    table(sorted(libs.items(), key=lambda kv: -sum(kv[1].values())), "library")
    print()
    table(sorted(objs.items(), key=lambda kv: -sum(kv[1].values()))[: args.objects], "object file")
    return 0


if __name__ == "__main__":
    sys.exit(main())
