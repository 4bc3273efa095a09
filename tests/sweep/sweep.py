#!/usr/bin/env python3
"""Sweep of damaged archives through the real self-extractor.

Packs a set of archives with zup-pack (stored, LZ with x86 code, PPM, solid, encrypted with the
password on standard input and without it, enciphered headers, a volume set), adds the
conformance fixtures whose sound run ends with 0, and makes seeded damaged variants of each: cuts
(at and around every block boundary and at random offsets), flipped bits, overwritten bytes and
overwritten runs. Every variant runs as `setup -s` in an empty destination with a timeout, and the
sweep counts per archive kind:

  crashes      the process died of a signal (natively) or of an unhandled exception (Wine), or
               ended with a code the stub never uses
  hangs        still running at the timeout (and again at twice the timeout)
  bad files    a file left under the name of an original whose content differs from it
  exit-0 missing
               the run ended 0 while a file of the sound run is missing or different; a cut
               exactly between two blocks looks like the archive's end and is counted apart
  outside      anything written beside the destination, in HOME or in TMPDIR
  damaged names
               files kept under a name the archive never had, after a damaged header, with a
               non-zero exit code (what the header rules ask for; counted, not a failure)

Exit status: 0 when no failure was found, 1 otherwise (2 for a broken set-up). Failing variants
are kept under --keep (the damaged self-extractor and the run's output) for a rerun by hand.

Usual runs (from the build folder's parent):
  python3 tests/sweep/sweep.py --build out/native --stub out/linux/zupsfx --per-kind 2000
  python3 tests/sweep/sweep.py --build out/native --wine --stub out/win64/zupsfx64.exe --stub-args=-q --per-kind 100
"""

import argparse
import collections
import json
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import zlib
from pathlib import Path

# Runs a Windows program with the loader its kind needs, in the tests' own Wine prefix.
WINE_RUNNER = Path(__file__).resolve().parent.parent / "wine" / "run_wine.sh"

# The codes the stub ends with (0 success ... 255 user break).
KNOWN_EXIT_CODES = {0, 1, 2, 3, 5, 6, 8, 9, 255}
PASSWORD = "sweep secret"
FAILURE_COLUMNS = ("crashes", "hangs", "bad_files", "exit0_missing", "outside")


# ---------------------------------------------------------------------------------------------
# The sources packed into the sweep's archives: fixed content, so every sweep packs the same.

WORDS = ("archive block header volume stream window filter decoder packed unpacked setup install "
         "folder destination password salt cipher check table symbol length distance match "
         "literal model context order escape frequency").split()


def make_sources(root: Path, stub: Path) -> None:
    rng = random.Random(1234)
    (root / "bin").mkdir(parents=True)
    (root / "data").mkdir()
    (root / "docs" / "deep").mkdir(parents=True)
    text = " ".join(rng.choice(WORDS) for _ in range(4000)).encode()
    (root / "readme.txt").write_bytes(text)
    (root / "docs" / "notes.txt").write_bytes(text[::-1][:7000])
    (root / "docs" / "deep" / "caf\u00e9.txt").write_bytes(b"non-ASCII name\n" * 40)
    # x86-64 code: the stub's own program image, so that the packer picks the x86 filter.
    (root / "bin" / "tool.bin").write_bytes(stub.read_bytes()[4096:4096 + 40000])
    (root / "data" / "random.bin").write_bytes(bytes(rng.getrandbits(8) for _ in range(6000)))
    (root / "data" / "zeros.bin").write_bytes(bytes(20000))
    (root / "empty.txt").write_bytes(b"")


# Archive kinds: zup-pack options, the password the run gets on standard input (None: none).
PACKED_KINDS = [
    ("stored", ["-m0", "--comment", "@comment"], None),
    ("lz-x86", ["-m3"], None),
    ("ppm", ["--ppm", "-m3"], None),
    ("solid", ["--solid", "-m3"], None),
    ("encrypted", ["-m3", "-p" + PASSWORD], PASSWORD),
    ("encrypted-no-password", ["-m3", "-p" + PASSWORD], ""),
    ("headers", ["-m3", "-hp" + PASSWORD], PASSWORD),
    ("volumes", ["-m3", "-v16k"], None),
]


class Archive:
    """One sound self-extractor: its first file, further volumes, input, sound result."""

    def __init__(self, kind, exe_name, files, stdin_text, password):
        self.kind = kind
        self.exe_name = exe_name
        self.files = files            # [(name beside the exe, bytes)], the first is the exe
        self.stdin_text = stdin_text
        self.password = password      # for the block list of enciphered headers
        self.reference = {}           # relative name -> bytes of the sound run
        self.blocks = []              # per file: [(begin, header_end, next)] and archive start

    def total_size(self):
        return sum(len(b) for _, b in self.files)


def build_tool(build: Path, name: str) -> Path:
    """A program of the build: the tools lie in its top folder, the test helpers under tests/."""
    for candidate in (build / name, build / "tests" / name):
        if candidate.is_file():
            return candidate
    return build / name


def run_tool(args, **kw):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, **kw)


def pack_archives(work: Path, build: Path, stub: Path, wine: bool):
    src = work / "src"
    make_sources(src, Path(args_global.linux_stub_for_sources or stub))
    comment = work / "comment.txt"
    comment.write_text("Title=Sweep\nText=Damaged archives sweep\n")
    archives = []
    exe_name = "setup.exe" if wine else "setup"
    for kind, options, password in PACKED_KINDS:
        if args_global.kinds and kind not in args_global.kinds:
            continue
        out_dir = work / "packed" / kind
        out_dir.mkdir(parents=True)
        opts = [str(comment) if o == "@comment" else o for o in options]
        r = run_tool([str(build_tool(build, "zup-pack")), *opts, "--sfx", str(stub), str(out_dir / exe_name),
                      str(src) + "/"], cwd=out_dir)
        if r.returncode != 0:
            sys.exit(f"sweep: zup-pack failed for {kind}: {r.stdout.decode(errors='replace')}")
        names = sorted(p.name for p in out_dir.iterdir())
        # The first volume is the self-extractor; the others are read by name beside it.
        first = [n for n in names if n == exe_name or ".part1" in n]
        if len(first) != 1:
            sys.exit(f"sweep: cannot tell the first volume among {names}")
        files = [(first[0], (out_dir / first[0]).read_bytes())]
        files += [(n, (out_dir / n).read_bytes()) for n in names if n != first[0]]
        stdin_text = (password + "\n") if password else ""
        a = Archive(kind, first[0], files, stdin_text, PASSWORD if password is not None else None)
        a.expected = {str(p.relative_to(src)): p.read_bytes() for p in src.rglob("*") if p.is_file()}
        archives.append(a)
    return archives


def fixture_archives(cases: Path, stub: Path, wine: bool):
    archives = []
    for case_dir in sorted(cases.iterdir()):
        try:
            case = json.loads((case_dir / "case.json").read_text())
        except (OSError, ValueError):
            continue
        if case.get("exit") != 0 or case.get("mode", "sfx") != "sfx" or case.get("args"):
            continue
        if args_global.kinds and "fixtures" not in args_global.kinds:
            continue
        volumes = case.get("volumes") or []
        if wine and volumes:
            continue  # the volume names follow the Linux stub's
        exe_name = "setup.exe" if wine else case.get("archive_name", "setup")
        first = case_dir / "archive.zup"
        if not first.is_file():
            first = case_dir / "archive.part1.zup"
        if not first.is_file():
            continue
        files = [(exe_name, stub.read_bytes() + first.read_bytes())]
        files += [(v["to"], (case_dir / v["from"]).read_bytes()) for v in volumes if "/" not in v["to"]]
        stdin_text = case.get("stdin") or ""
        password = stdin_text.split("\n")[0] if stdin_text else None
        a = Archive("fixtures", exe_name, files, stdin_text, password)
        a.case = case_dir.name
        a.expected = None
        archives.append(a)
    return archives


def block_list(build: Path, path: Path, password):
    args = [str(build_tool(build, "sweep_blocks")), str(path)]
    if password:
        args.append(password)
    r = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=120)
    blocks = []
    for line in r.stdout.decode().splitlines():
        begin, header_end, nxt, _type = (int(x) for x in line.split())
        blocks.append((begin, header_end, nxt))
    return blocks


# ---------------------------------------------------------------------------------------------
# Running one self-extractor.

class Outcome:
    def __init__(self):
        self.exit = None
        self.crash = False
        self.hang = False
        self.output = ""
        self.tree = {}
        self.outside = []


def tree_of(root: Path):
    out = {}
    for dirpath, _dirs, filenames in os.walk(root):
        for f in filenames:
            p = Path(dirpath) / f
            try:
                out[str(p.relative_to(root))] = p.read_bytes() if not p.is_symlink() else b"<symlink>"
            except OSError:
                out[str(p.relative_to(root))] = b"<unreadable>"
    return out


def run_once(run_root: Path, archive: Archive, files, wine: bool, timeout: float) -> Outcome:
    if run_root.exists():
        shutil.rmtree(run_root)
    dest = run_root / "dest"
    home = run_root / "home"
    tmp = run_root / "tmp"
    for d in (dest, home, tmp):
        d.mkdir(parents=True)
    for name, data in files:
        (run_root / name).write_bytes(data)
    exe = run_root / archive.exe_name
    exe.chmod(0o755)
    env = dict(os.environ)
    env.update({"ZUPSFX_PROGRAM_FILES": str(tmp / "programs"), "LC_ALL": "C.UTF-8"})
    if wine:
        # Wine keeps its server's socket under TMPDIR: a folder per run would start a server
        # per run. The Windows stub's temporary folder lies in the Wine prefix anyway.
        cmd = ["bash", str(WINE_RUNNER), str(exe), *args_global.stub_args.split()]
    else:
        env.update({"TMPDIR": str(tmp), "HOME": str(home), "XDG_CONFIG_HOME": str(home / ".config"),
                    "XDG_DATA_HOME": str(home / ".local/share")})
        cmd = [str(exe), *args_global.stub_args.split()]
    o = Outcome()
    # The output goes to a file, not a pipe: the processes a Wine session starts with its first
    # program inherit that program's output and keep it open for a second after it has ended,
    # and a pipe's reader would wait for them.
    output = tempfile.TemporaryFile()
    try:
        p = subprocess.Popen(cmd, cwd=dest, env=env, stdin=subprocess.PIPE, stdout=output,
                             stderr=subprocess.STDOUT, start_new_session=True)
    except OSError as e:
        output.close()
        o.crash = True
        o.output = str(e)
        return o
    try:
        p.communicate(archive.stdin_text.encode(), timeout=timeout)
        o.exit = p.returncode
    except subprocess.TimeoutExpired:
        os.killpg(p.pid, signal.SIGKILL)
        p.communicate()
        o.hang = True
    output.seek(0)
    o.output = output.read().decode(errors="replace")
    output.close()
    if o.exit is not None:
        if o.exit < 0:
            o.crash = True
        elif o.exit not in KNOWN_EXIT_CODES:
            o.crash = True
        elif wine and ("Unhandled exception" in o.output or "Unhandled page fault" in o.output
                       or "wine: Unhandled" in o.output):
            o.crash = True
    o.tree = tree_of(dest)
    expected_beside = {"dest", "home", "tmp"} | {n for n, _ in files}
    for entry in run_root.iterdir():
        if entry.name not in expected_beside:
            o.outside.append(entry.name)
    for d in (home, tmp):
        for entry in d.rglob("*"):
            o.outside.append(str(entry.relative_to(run_root)))
    return o


def run_variant(run_root, archive, files, wine, timeout):
    o = run_once(run_root, archive, files, wine, timeout)
    if o.hang:
        # A loaded machine can be slow: a hang must hold at twice the time.
        o = run_once(run_root, archive, files, wine, timeout * 2)
    return o


# ---------------------------------------------------------------------------------------------
# Damaged variants.

def make_variants(archive: Archive, rng: random.Random, count: int):
    """(description, file index, damaged bytes, cut at a block boundary) for count variants."""
    sizes = [len(b) for _, b in archive.files]
    variants = []
    cut_points = []
    for index, blocks in enumerate(archive.blocks):
        start = archive.starts[index]
        end = sizes[index]
        boundaries = sorted({b for blk in blocks for b in (blk[0], blk[1], min(blk[2], end))})
        for b in boundaries:
            for d in (0, 1, 5, 7, 8, 9, 12, 16, 20):
                at = b + d
                if start < at < end:
                    cut_points.append((index, at))
            if start < b - 1 < end:
                cut_points.append((index, b - 1))
    cut_points = sorted(set(cut_points))
    rng.shuffle(cut_points)
    header_ranges = [(i, blk[0], blk[1]) for i, blocks in enumerate(archive.blocks) for blk in blocks]

    def pick_offset(prefer_header):
        if prefer_header and header_ranges:
            i, lo, hi = rng.choice(header_ranges)
            if hi > lo:
                return i, rng.randrange(lo, hi)
        weights = [max(0, sizes[i] - archive.starts[i]) for i in range(len(sizes))]
        i = rng.choices(range(len(sizes)), weights=weights)[0]
        return i, rng.randrange(archive.starts[i], sizes[i])

    kinds = ["cut", "bit", "bit", "byte", "run"]
    for n in range(count):
        op = kinds[n % len(kinds)]
        if op == "cut":
            if cut_points and rng.random() < 0.6:
                i, at = cut_points.pop()
            else:
                i, at = pick_offset(False)
            data = archive.files[i][1][:at]
            boundary = at in {blk[0] for blk in archive.blocks[i]} or at == archive.starts[i]
            variants.append((f"cut file {i} at {at}", i, data, boundary))
            continue
        i, at = pick_offset(rng.random() < 0.7)
        data = bytearray(archive.files[i][1])
        if op == "bit":
            bit = rng.randrange(8)
            data[at] ^= 1 << bit
            what = f"bit {bit} of byte {at} in file {i}"
        elif op == "byte":
            value = rng.randrange(255)
            data[at] = value if value != data[at] else 255
            what = f"byte {at} in file {i} set to {data[at]}"
        else:
            length = rng.randrange(2, 65)
            for k in range(at, min(at + length, len(data))):
                data[k] = rng.randrange(256)
            what = f"{length} bytes from {at} in file {i} overwritten"
        variants.append((what, i, bytes(data), False))
    return variants


# ---------------------------------------------------------------------------------------------

class Tally:
    def __init__(self):
        self.runs = 0
        self.crashes = 0
        self.hangs = 0
        self.bad_files = 0
        self.exit0_missing = 0
        self.exit0_boundary = 0
        self.outside = 0
        self.damaged_names = 0
        self.exits = collections.Counter()


def judge(archive: Archive, o: Outcome, boundary_cut: bool, tally: Tally):
    """Counts the outcome; returns the failures found (empty when the run is acceptable)."""
    failures = []
    tally.runs += 1
    if o.hang:
        tally.hangs += 1
        failures.append("hang")
        tally.exits["hang"] += 1
    else:
        tally.exits[o.exit if not (o.crash and o.exit not in KNOWN_EXIT_CODES) else "crash"] += 1
    if o.crash:
        tally.crashes += 1
        failures.append(f"crash (exit {o.exit})")
    bad = [n for n, data in o.tree.items() if n in archive.reference and data != archive.reference[n]]
    if bad:
        tally.bad_files += len(bad)
        failures.append("wrong content: " + ", ".join(bad))
    unknown = [n for n in o.tree if n not in archive.reference]
    missing = [n for n in archive.reference if n not in o.tree]
    if o.exit == 0 and not o.hang and (missing or bad or unknown):
        if boundary_cut and not bad and not unknown:
            tally.exit0_boundary += 1
        else:
            tally.exit0_missing += 1
            failures.append("exit 0 with " + ", ".join(
                (["missing " + " ".join(missing)] if missing else []) +
                (["unknown " + " ".join(unknown)] if unknown else [])))
    elif unknown:
        tally.damaged_names += len(unknown)
    if o.outside:
        tally.outside += 1
        failures.append("written outside: " + ", ".join(o.outside))
    return failures


def main():
    global args_global
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", required=True, help="build folder with zup-pack and sweep_blocks")
    ap.add_argument("--stub", required=True, help="the self-extractor stub to run")
    ap.add_argument("--wine", action="store_true", help="run the Windows stub under Wine")
    ap.add_argument("--stub-args", default="-s", help="the self-extractor's command line (default -s)")
    ap.add_argument("--linux-stub", dest="linux_stub_for_sources",
                    help="x86 code for the packed sources (default: the stub)")
    ap.add_argument("--fixtures", help="the conformance cases folder (optional)")
    ap.add_argument("--per-kind", type=int, default=100, help="damaged variants per archive kind")
    ap.add_argument("--per-fixture", type=int, default=10, help="damaged variants per fixture archive")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--timeout", type=float, default=20.0, help="seconds before a run counts as hung")
    ap.add_argument("--kinds", nargs="*", help="only these archive kinds (and 'fixtures')")
    ap.add_argument("--keep", help="folder for failing variants")
    ap.add_argument("--json", help="write the tallies here")
    ap.add_argument("-v", "--verbose", action="store_true")
    args_global = ap.parse_args()
    args = args_global
    build = Path(args.build).resolve()
    stub = Path(args.stub).resolve()
    if not stub.is_file() or not build_tool(build, "zup-pack").is_file() or not build_tool(build, "sweep_blocks").is_file():
        print("sweep: needs the stub, zup-pack and sweep_blocks", file=sys.stderr)
        return 2
    if args.wine:
        probe = subprocess.run(["bash", str(WINE_RUNNER), "--can-run", str(stub)], capture_output=True, text=True)
        if probe.returncode != 0:
            print(probe.stdout.strip() or f"SKIP: Wine cannot run {stub}", file=sys.stderr)
            return 77
    quiet = "-q" in args.stub_args.split()
    rng = random.Random(args.seed)
    started = time.time()
    work = Path(tempfile.mkdtemp(prefix="zup_sweep_"))
    try:
        archives = pack_archives(work, build, stub, args.wine)
        if args.fixtures and Path(args.fixtures).is_dir():
            # A quiet run takes no answers: fixtures that need some are left out.
            archives += [a for a in fixture_archives(Path(args.fixtures), stub, args.wine)
                         if not (quiet and a.stdin_text)]
        tallies = collections.OrderedDict()
        failures_total = 0
        run_root = work / "run"
        for a in archives:
            # Block lists and archive starts, per file.
            a.blocks, a.starts = [], []
            for name, data in a.files:
                p = work / "probe" / name
                p.parent.mkdir(parents=True, exist_ok=True)
                p.write_bytes(data)
                blocks = block_list(build, p, a.password)
                a.blocks.append(blocks)
                # The archive begins at the marker, seven bytes before the main block.
                a.starts.append(max(0, blocks[0][0] - 7) if blocks else 0)
            shutil.rmtree(work / "probe")
            sound = run_once(run_root, a, a.files, args.wine, args.timeout * 3)
            label = a.kind if a.kind != "fixtures" else f"fixture {a.case}"
            # Without the password a sound run ends as cancelled, with no file written; a quiet
            # run (-q) asks for nothing, so it has no password either.
            no_password = a.kind == "encrypted-no-password" or (quiet and a.stdin_text != "")
            sound_exit = 255 if no_password else 0
            if sound.exit != sound_exit or sound.crash or sound.hang:
                print(f"sweep: the sound {label} archive ends with {sound.exit}: {sound.output[-400:]}",
                      file=sys.stderr)
                return 2
            if a.expected is not None and sound_exit == 0 and sound.tree != a.expected:
                print(f"sweep: the sound {label} archive extracts other files than were packed", file=sys.stderr)
                return 2
            a.reference = sound.tree
            count = args.per_kind if a.kind != "fixtures" else args.per_fixture
            tally = tallies.setdefault(a.kind, Tally())
            for what, index, data, boundary in make_variants(a, rng, count):
                files = list(a.files)
                files[index] = (files[index][0], data)
                o = run_variant(run_root, a, files, args.wine, args.timeout)
                failures = judge(a, o, boundary, tally)
                if args.verbose:
                    print(f"{label}: {what}: exit {o.exit}{' HANG' if o.hang else ''}")
                if failures:
                    failures_total += 1
                    print(f"FAIL {label}: {what}: {'; '.join(failures)}")
                    print("    " + o.output.strip().replace("\n", "\n    ")[-1500:])
                    if args.keep:
                        keep = Path(args.keep) / f"{a.kind}-{tally.runs}"
                        keep.mkdir(parents=True, exist_ok=True)
                        for name, d in files:
                            (keep / name).write_bytes(d)
                        (keep / "stdin.txt").write_text(a.stdin_text)
                        (keep / "what.txt").write_text(f"{label}: {what}\n{'; '.join(failures)}\n\n{o.output}")
        print_table(tallies, args.wine, time.time() - started)
        if args.json:
            Path(args.json).write_text(json.dumps({k: dict(vars(t), exits={str(e): c for e, c in t.exits.items()})
                                                   for k, t in tallies.items()}, indent=1))
        return 1 if failures_total else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


def print_table(tallies, wine, seconds):
    print(f"\n{'Wine' if wine else 'native'} sweep, {seconds:.0f} s")
    print("| kind | runs | crashes | hangs | exit codes | bad files | exit 0, files missing "
          "(cut at a block boundary) | outside writes | kept under damaged names |")
    print("|---|---|---|---|---|---|---|---|---|")
    total = Tally()
    for kind, t in tallies.items():
        print_row(kind, t)
        for f in ("runs", "crashes", "hangs", "bad_files", "exit0_missing", "exit0_boundary", "outside",
                  "damaged_names"):
            setattr(total, f, getattr(total, f) + getattr(t, f))
        total.exits.update(t.exits)
    print_row("all", total)


def print_row(kind, t):
    exits = ", ".join(f"{e}: {c}" for e, c in sorted(t.exits.items(), key=lambda x: str(x[0]).zfill(3)))
    print(f"| {kind} | {t.runs} | {t.crashes} | {t.hangs} | {exits} | {t.bad_files} | "
          f"{t.exit0_missing} ({t.exit0_boundary}) | {t.outside} | {t.damaged_names} |")


args_global = None

if __name__ == "__main__":
    sys.exit(main())
