#!/usr/bin/env python3
"""The Linux stub in a real terminal: each case starts a shell in tmux (80x24), runs a
self-extractor there, types its answers when the screen asks for them and checks the final
screen, the exit code and the files. Every final screen is saved as NAME.txt and, with its colours
as escapes, NAME.ansi.txt."""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

parser = argparse.ArgumentParser()
parser.add_argument("--build", required=True)
parser.add_argument("--stub", default="")
parser.add_argument("--source", required=True)
parser.add_argument("--screens", required=True)
parser.add_argument("--only", default="", help="run the cases whose name contains this text")
args = parser.parse_args()

stub = args.stub if args.stub and os.path.isfile(args.stub) else os.path.join(args.build, "zupsfx")
pack = os.path.join(args.build, "zup-pack")
work = tempfile.mkdtemp(prefix="zup-terminal-")
socket = "zupterm%d" % os.getpid()
os.makedirs(args.screens, exist_ok=True)


def tmux(*words, check=True):
    return subprocess.run(["tmux", "-L", socket, "-f", "/dev/null", *words], check=check,
                          capture_output=True, text=True).stdout


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb" if isinstance(data, bytes) else "w") as f:
        f.write(data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


# ---------------------------------------------------------------------------------------------
# Fixtures: one source tree, a few installers made from it.
src = os.path.join(work, "src")
write(os.path.join(src, "a.txt"), "new a\n")
write(os.path.join(src, "docs", "guide.txt"), "new guide\n")
# Random bytes do not shrink: the damage lands in this file's data, after a.txt.
write(os.path.join(src, "data.bin"), os.urandom(300000))
write(os.path.join(src, "hello.sh"), "sleep 1\necho hello from the setup program\n")

LICENSE = """License=Test license
{
Line one of the license,
  line two, indented by two spaces.

Paragraph two.
}
"""
scripts = {
    "licensed": "Title=Terminal test 1.0\n" + LICENSE + "Path=Test app\n",
    "plain": "Title=Terminal test 1.0\nPath=Test app\n",
    "setup": "Title=Terminal test 1.0\nPath=Test app\nSetup=sh hello.sh\n",
    "temp": "Title=Temporary test\nTempMode=Run the test now?@Temporary test\nSilent=0\nSetup=sh hello.sh\n",
}
installers = os.path.join(work, "installers")
os.makedirs(installers)


def make(name, script, *options):
    script_file = os.path.join(work, "scripts", script + ".txt")
    write(script_file, scripts[script])
    subprocess.run([pack, "-q", "-m3", *options, "--comment", script_file, "--sfx", stub,
                    os.path.join(installers, name), src + "/"], check=True)
    return os.path.join(installers, name)


make("licensed", "licensed")
make("plain", "plain")
make("setup", "setup")
make("temp", "temp")
make("pw", "plain", "-p", "secret")
make("hp", "plain", "-hp", "secret")
make("german", "licensed", "--lang", os.path.join(args.source, "examples", "lang", "german.txt"))
os.makedirs(os.path.join(installers, "volumes"))
make("volumes/vol", "plain", "-v", "120k")
shutil.copy(os.path.join(installers, "plain"), os.path.join(installers, "damaged"))
damaged = bytearray(read(os.path.join(installers, "damaged")))
damaged[len(damaged) - 150000] ^= 0xFF
write(os.path.join(installers, "damaged"), bytes(damaged))
volume_names = sorted(n for n in os.listdir(os.path.join(installers, "volumes")))


# ---------------------------------------------------------------------------------------------
# Steps a case takes on the screen.
def wait(pattern):
    return ("wait", pattern)


def type_(text):
    return ("type", text)


def keys(*names):
    return ("keys", names)


def call(function):
    return ("call", function)


def enter(text=""):
    return [type_(text), keys("Enter")] if text else [keys("Enter")]


def flat(*steps):
    out = []
    for s in steps:
        out.extend(s if isinstance(s, list) else [s])
    return out


def old_files(case_dir):
    write(os.path.join(case_dir, "dest", "a.txt"), "old a\n")
    write(os.path.join(case_dir, "dest", "docs", "guide.txt"), "old guide\n")


def move_volumes_away(case_dir):
    os.makedirs(os.path.join(case_dir, "run", "elsewhere"))
    os.makedirs(os.path.join(case_dir, "run", "later"))
    for i, name in enumerate(volume_names):
        shutil.copy(os.path.join(installers, "volumes", name),
                    os.path.join(case_dir, "run", "." if i == 0 else "elsewhere" if i == 1 else "later", name))


def volume_back(case_dir):
    for name in volume_names[2:]:
        shutil.move(os.path.join(case_dir, "run", "later", name), os.path.join(case_dir, "run", "elsewhere", name))


def has(case_dir, path, text=None):
    full = os.path.join(case_dir, path)
    if not os.path.isfile(full):
        return False
    return text is None or read(full).decode() == text


def empty(case_dir, path):
    full = os.path.join(case_dir, path)
    return not os.path.exists(full) or not os.listdir(full)


DEST = "Destination folder \\["
PROMPT = re.compile(r"^\$\s*$", re.M)

# name, installer, command-line words, extra environment, preparation, steps, exit code,
# texts the screen must show, texts it must not show, checks of the files
CASES = [
    ("decline", "licensed", "", {}, None,
     flat(wait("Accept the license"), enter("n")), 255,
     ["Line one of the license,\n  line two, indented by two spaces.\n\nParagraph two.",
      "Cancelled: nothing was installed"], ["Destination"],
     lambda d: empty(d, "home/programs/Test app")),
    ("ctrl-c-license", "licensed", "", {}, None,
     flat(wait("Accept the license"), keys("C-c")), 255, ["Cancelled: nothing was installed"], ["Destination"],
     lambda d: empty(d, "home/programs/Test app")),
    ("cancel-destination", "licensed", "--accept", {}, None,
     flat(wait(DEST), keys("C-d")), 255, ["Cancelled: nothing was installed"], [],
     lambda d: empty(d, "home/programs/Test app")),
    ("ctrl-c-destination", "plain", "", {}, None,
     flat(wait(DEST), type_("half typed"), keys("C-c")), 255, ["Cancelled: nothing was installed"], [],
     lambda d: empty(d, "run/half typed")),
    ("tilde-and-editing", "licensed", "--accept", {}, None,
     # Typed with a slip: the arrows and Backspace fix it, and no key sequence gets into the name.
     flat(wait(DEST), type_("~/appsX/tool"), keys("Left", "Left", "Left", "Left", "Left", "BSpace", "Up", "End"),
          enter()), 0,
     ["Installing into {home}/apps/tool", "Installed 4 files (", "into {home}/apps/tool"], ["[A"],
     lambda d: has(d, "home/apps/tool/a.txt", "new a\n") and not os.path.exists(os.path.join(d, "run", "~"))),
    ("variable-and-quotes", "plain", "", {"DEST": "{case}/chosen"}, None,
     flat(wait(DEST), enter('"${DEST}/my app"')), 0, ["Installing into {case}/chosen/my app"], [],
     lambda d: has(d, "chosen/my app/docs/guide.txt", "new guide\n")),
    ("plain-variable", "plain", "", {"DEST": "{case}/plain"}, None,
     flat(wait(DEST), enter("$DEST/x")), 0, ["Installing into {case}/plain/x"], [],
     lambda d: has(d, "plain/x/a.txt")),
    ("unset-variable", "plain", "", {}, None,
     flat(wait(DEST), enter("$NO_SUCH_VARIABLE/x"), wait("is not set"), keys("C-d")), 255,
     ["$NO_SUCH_VARIABLE is not set"], [], lambda d: not os.path.exists(os.path.join(d, "run", "x"))),
    ("bad-folder-then-good", "plain", "", {}, lambda d: write(os.path.join(d, "run", "afile"), "x"),
     flat(wait(DEST), enter("afile/sub"), wait("Cannot use"), enter("good")), 0,
     ["Cannot use {case}/run/afile/sub: {case}/run/afile: Not a directory", "Installed 4 files"], [],
     lambda d: has(d, "run/good/a.txt")),
    ("replace-yes", "plain", "--target ../dest", {}, old_files,
     flat(wait("Replace a.txt"), enter("x"), wait("Please answer"), enter("y"), wait("Replace docs/guide.txt"),
          enter("yes")), 0,
     ["Replace a.txt (6 bytes, ", "with the new one (6 bytes, ", "Please answer y (yes)",
      "Installed 4 files", "; 2 replaced, 0 skipped"], ["docs\\guide"],
     lambda d: has(d, "dest/a.txt", "new a\n") and has(d, "dest/docs/guide.txt", "new guide\n")),
    # The bar counts the whole archive (293 KB, nearly all of it data.bin) even when the first
    # files are kept: it once counted from the first file read.
    ("replace-no", "plain", "--target ../dest", {}, old_files,
     flat(wait("Replace a.txt"), enter("n"), wait("Replace docs/guide.txt"), enter()), 0,
     ["100%  293 KB / 293 KB", "Installed 2 files (293 KB)", "; 0 replaced, 2 skipped"], [],
     lambda d: has(d, "dest/a.txt", "old a\n") and has(d, "dest/docs/guide.txt", "old guide\n")),
    ("replace-all", "plain", "--target ../dest", {}, old_files,
     flat(wait("Replace a.txt"), enter("A")), 0, ["; 2 replaced, 0 skipped"], ["Replace docs"],
     lambda d: has(d, "dest/a.txt", "new a\n") and has(d, "dest/docs/guide.txt", "new guide\n")),
    ("replace-none", "plain", "--target ../dest", {}, old_files,
     flat(wait("Replace a.txt"), enter("N")), 0, ["100%  293 KB / 293 KB", "; 0 replaced, 2 skipped"],
     ["Replace docs"],
     lambda d: has(d, "dest/a.txt", "old a\n") and has(d, "dest/docs/guide.txt", "old guide\n")),
    ("replace-rename", "plain", "--target ../dest", {}, old_files,
     flat(wait("Replace a.txt"), enter("r"), wait("New name for a.txt: a.txt"), keys("C-u"), enter("a-new.txt"),
          wait("Replace docs/guide.txt"), enter("never")), 0, ["; 1 replaced, 1 skipped"], [],
     lambda d: has(d, "dest/a.txt", "old a\n") and has(d, "dest/a-new.txt", "new a\n")),
    ("replace-cancel", "plain", "--target ../dest", {}, old_files,
     flat(wait("Replace a.txt"), enter("y"), wait("Replace docs/guide.txt"), enter("c")), 255,
     ["Cancelled: 2 files were already written to {case}/dest"], [],
     lambda d: has(d, "dest/docs/guide.txt", "old guide\n")),
    ("password-empty-then-right", "pw", "--target ../dest", {}, None,
     flat(wait("Password for"), enter(), wait("try 2 of 3"), enter("secret")), 0,
     ["Wrong password", "Password (try 2 of 3):", "Installed 4 files"], [],
     lambda d: has(d, "dest/a.txt", "new a\n")),
    ("password-wrong", "pw", "--target ../dest", {}, None,
     flat(wait("Password for"), enter("nope"), wait("try 2 of 3"), enter("nope"), wait("try 3 of 3"),
          enter("nope")), 3,
     ["Wrong password", "Errors: nothing was installed"], ["corrupt", "download"],
     lambda d: empty(d, "dest")),
    ("password-right", "pw", "--target ../dest", {}, None,
     flat(wait("Password for"), enter("secret")), 0, ["Installed 4 files"], ["Wrong password"],
     lambda d: has(d, "dest/data.bin")),
    ("header-password-wrong", "hp", "", {}, None,
     flat(wait("Password for"), enter("a"), wait("try 2 of 3"), enter("b"), wait("try 3 of 3"), enter("c")), 3,
     ["Wrong password"], ["Destination"], lambda d: True),
    # The bar counts the whole set, the volumes found later too: it once counted each volume
    # on its own and ended at "54 KB / 54 KB", the last volume's size.
    ("next-volume", volume_names[0], "--target ../dest", {}, move_volumes_away,
     flat(wait("The next volume is needed"), enter("/"), wait("is a folder"), enter("elsewhere"),
          wait("needed: .*" + re.escape(volume_names[2])), call(volume_back), enter()), 0,
     ["/ is a folder, not the volume", "100%  293 KB / 293 KB", "Installed 4 files (293 KB)"], [],
     lambda d: read(os.path.join(d, "dest", "data.bin")) == read(os.path.join(src, "data.bin"))),
    ("tempmode", "temp", "", {}, None,
     flat(wait(r"Run the test now\? \[y/N\]"), enter("y")), 0,
     ["Installing into the temporary folder {home}/ZupSFX", "hello from the setup program\nInstalled 4 files"],
     ["Destination"], lambda d: not [n for n in os.listdir(os.path.join(d, "home")) if n.startswith("ZupSFX")]),
    ("translated", "german", "", {}, None,
     flat(wait("Lizenz"), enter("y"), wait("Zielordner"), enter()), 0,
     ["Lizenz annehmen? [j/N]", "Installiert: 4 Dateien"], [], lambda d: True),
    ("damaged", "damaged", "--target ../dest", {}, None, [], 3,
     ["CRC failed in data.bin", "Error: The installer is damaged. Please download a fresh copy",
      "Errors: nothing was installed"],
     # Said once: the closing line alone tells that nothing was installed.
     ["damaged: nothing"], lambda d: not os.path.exists(os.path.join(d, "dest"))),
    ("silent-with-setup", "setup", "-s", {}, None, [], 0,
     ["Installing into {home}/programs/Test app", "hello from the setup program\nInstalled 4 files"],
     ["Terminal test 1.0"], lambda d: has(d, "home/programs/Test app/a.txt")),
    ("quiet-needs-answer", "plain", "-q --target ../dest", {"NO_COLOR": "1"}, old_files, [], 255,
     ["needs an answer: replace a.txt (use Overwrite= in the script, or run without -q)",
      "Cancelled: nothing was installed"], ["Installing", "%"], lambda d: has(d, "dest/a.txt", "old a\n")),
    ("piped-output", "plain", "--target ../dest | cat", {}, None, [], 0,
     ["Extracting a.txt\n", "Extracting docs/guide.txt\n", "Installed 4 files"], ["[#", "%"],
     lambda d: has(d, "dest/a.txt")),
]


def run_case(case):
    name, installer, words, env, prepare, steps, code, shows, lacks, files = case
    case_dir = os.path.join(work, "cases", name)
    home = os.path.join(case_dir, "home")
    run_dir = os.path.join(case_dir, "run")
    os.makedirs(home)
    os.makedirs(run_dir)
    subst = lambda text: text.replace("{case}", case_dir).replace("{home}", home)
    if not installer.startswith("vol"):
        shutil.copy(os.path.join(installers, installer), os.path.join(run_dir, "setup"))
    if prepare:
        prepare(case_dir)
    rc = os.path.join(case_dir, "rc")
    rcfile = os.path.join(case_dir, "bashrc")
    exports = {"HOME": home, "XDG_CONFIG_HOME": home + "/.config", "XDG_DATA_HOME": home + "/.local/share",
               "XDG_DESKTOP_DIR": home + "/Desktop", "TMPDIR": home, "LC_ALL": "C.UTF-8",
               "ZUPSFX_PROGRAM_FILES": home + "/programs"}
    exports.update({k: subst(v) for k, v in env.items()})
    lines = ["PS1='$ '", "set -o pipefail", "unset PROMPT_COMMAND"]
    lines += ["export %s='%s'" % (k, v) for k, v in exports.items()]
    lines += ["cd '%s'" % run_dir, "PROMPT_COMMAND='echo $? > %s'" % rc]
    write(rcfile, "\n".join(lines) + "\n")
    session = name
    tmux("new-session", "-d", "-s", session, "-x", "80", "-y", "24", "bash --noprofile --rcfile '%s' -i" % rcfile)
    problems = []

    def screen(colour=False, joined=False):
        return tmux("capture-pane", "-p", *(["-e"] if colour else []), *(["-J"] if joined else []),
                    "-t", session).rstrip("\n")

    def wait_for(pattern, seconds=15):
        end = time.time() + seconds
        while time.time() < end:
            if re.search(pattern, screen(joined=True)):
                return True
            time.sleep(0.05)
        problems.append("the screen never showed /%s/" % pattern)
        return False

    if wait_for(PROMPT) and os.path.exists(rc):
        os.remove(rc)
    program = "./setup" if not installer.startswith("vol") else "./" + installer
    tmux("send-keys", "-t", session, "-l", (program + " " + words).strip())
    tmux("send-keys", "-t", session, "Enter")
    for kind, value in steps:
        if problems:
            break
        if kind == "wait":
            wait_for(value)
        elif kind == "type":
            tmux("send-keys", "-t", session, "-l", value)
        elif kind == "keys":
            tmux("send-keys", "-t", session, *value)
        elif kind == "call":
            value(case_dir)
        time.sleep(0.1)
    end = time.time() + 30
    while not os.path.exists(rc) and time.time() < end:
        time.sleep(0.05)
    time.sleep(0.2)
    text, colour, joined = screen(), screen(True), screen(joined=True)
    write(os.path.join(args.screens, name + ".txt"), text + "\n")
    write(os.path.join(args.screens, name + ".ansi.txt"), colour + "\n")
    tmux("kill-session", "-t", session, check=False)
    got = open(rc).read().strip() if os.path.exists(rc) else "none (still running)"
    if got != str(code):
        problems.append("exit code %s, expected %d" % (got, code))
    # Lines the terminal wrapped at 80 columns are checked joined.
    text = joined
    for want in shows:
        if subst(want) not in text:
            problems.append("the screen lacks %r" % subst(want))
    for unwanted in lacks:
        if subst(unwanted) in text.split("\n", 1)[-1]:
            problems.append("the screen shows %r" % subst(unwanted))
    if not files(case_dir):
        problems.append("the files are not as expected")
    if name == "quiet-needs-answer" and "\033[" in colour.replace("\033[39m", "").replace("\033[0m", ""):
        problems.append("NO_COLOR: the screen has colours")
    return problems


# A session of its own keeps the tmux server up between cases: once its last session is gone the
# server exits, and a new session started at that moment fails.
tmux("new-session", "-d", "-s", "keeper", "-x", "80", "-y", "24", "sleep 100000")
failed = 0
for case in CASES:
    if args.only and args.only not in case[0]:
        continue
    problems = run_case(case)
    if problems:
        failed += 1
        print("FAIL %s:\n  %s\n  screen: %s" % (case[0], "\n  ".join(problems),
                                                 os.path.join(args.screens, case[0] + ".txt")))
    else:
        print("ok   %s" % case[0])
tmux("kill-server", check=False)
shutil.rmtree(work, ignore_errors=True)
sys.exit(1 if failed else 0)
