#!/usr/bin/env bash
# Deploying with the Linux stub and zup-pack: the destination switches over Path and SavePath, a
# destination the user may not write (the folder and the reason named, an error exit code),
# --require-root, the packer's script warnings (--strict), a --sfx word that is no stub, I/O
# errors with the path and the reason, Ctrl-C during packing, and --elevate's manifest read back
# from the Windows self-extractor by a resource walk of its own.
set -u
. "$(dirname "$0")/lib.sh"
build=${ZUP_BUILD:?}
stub=$(linux_stub)
win64=${ZUP_WIN64_STUB:-}
pack=$build/zup-pack
new_work
chmod 755 "$work"
cd "$work"
sandbox "$work"
mkdir -p in
printf 'one\n' >in/a.txt
printf 'Path=%s\nSavePath\n' "$work/scripted" >script.txt
make_sfx --comment script.txt --sfx "$stub" setup in/

# -d and --target put the files there, not at Path, and win over a folder SavePath remembered.
mkdir -p "$XDG_CONFIG_HOME/zupsfx"
for form in "-d" "--target"; do
  dir="$work/chosen $form"
  ./setup -s $form "$dir" >"out$form.log" 2>&1; status=$?
  check "[ $status -eq 0 ] && [ -f '$dir/a.txt' ] && [ ! -e scripted ]" "$form: exit $status, $(cat "out$form.log")"
done
# The second run remembered "chosen --target" (SavePath); -d still wins.
./setup -s -d "$work/third" >third.log 2>&1; status=$?
check "[ $status -eq 0 ] && [ -f third/a.txt ]" "-d over a saved folder: exit $status, $(cat third.log)"
./setup -s -d >missing.log 2>&1; status=$?
check "[ $status -eq 2 ] && grep -q -- '-d needs a folder' missing.log" "-d without a folder: exit $status, $(cat missing.log)"

# A destination the user may not write: the folder, the reason and the advice; exit 9, and
# nothing made. Run as an unprivileged user (this test may run as root).
mkdir -p locked && chmod 555 locked
if command -v setpriv >/dev/null && [ "$(id -u)" -eq 0 ]; then
  as_user() { setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$work/home" "$@"; }
else
  as_user() { "$@"; }
fi
if [ "$(as_user id -u)" -ne 0 ]; then
  as_user ./setup -s -d "$work/locked/app" >locked.log 2>&1; status=$?
  check "[ $status -eq 9 ] && grep -q 'cannot create the folder $work/locked/app: $work/locked: Permission denied' locked.log && grep -q 'sudo' locked.log" \
    "a folder without permission: exit $status, $(cat locked.log)"
  check "[ ! -e locked/app ]" "a folder was made in the locked one"
  # --require-root: refused for a user, with the way to run it; --list still works.
  "$pack" -q --require-root --comment script.txt --sfx "$stub" root-setup in/ || echo "FAIL: --require-root"
  as_user ./root-setup -s -d "$work/user-dir" >root.log 2>&1; status=$?
  check "[ $status -eq 2 ] && grep -q 'must be run as root: sudo' root.log && [ ! -e user-dir ]" "--require-root as a user: exit $status, $(cat root.log)"
  as_user ./root-setup --list >root-list.log 2>&1; status=$?
  check "[ $status -eq 0 ] && grep -q 'a.txt' root-list.log" "--list of a --require-root installer: exit $status"
  if [ "$(id -u)" -eq 0 ]; then
    ./root-setup -s -d "$work/root-dir" >root2.log 2>&1; status=$?
    check "[ $status -eq 0 ] && [ -f root-dir/a.txt ]" "--require-root as root: exit $status, $(cat root2.log)"
  fi
  cmp -s "$stub" <(head -c "$(stat -c %s "$stub")" setup) || echo "note: plain output differs from its stub"
  check "! cmp -s <(head -c $(stat -c %s "$stub") root-setup) '$stub' && cmp -s <(head -c $(stat -c %s "$stub") setup) '$stub'" \
    "--require-root must change the copy only"
else
  echo "note: no unprivileged user here: the permission cases are left out"
fi

# The script warnings, and --strict.
printf 'Title=Demo\r\nSetpu=app.exe\r\nPath =x\r\nShortcut=D\r\n; comment\r\n' >bad.txt
"$pack" -q --comment bad.txt --sfx "$stub" warned in/ 2>warn.log; status=$?
check "[ $status -eq 0 ] && [ -f warned ]" "warnings alone stop nothing: exit $status"
check "grep -q 'bad.txt:2: warning: unknown command \"Setpu\" (nearest known: Setup)' warn.log && grep -q 'bad.txt:3: warning:' warn.log && grep -q 'bad.txt:4: warning: Shortcut needs' warn.log && [ \$(wc -l <warn.log) -eq 3 ]" \
  "the warnings: $(cat warn.log)"
"$pack" -q --strict --comment bad.txt --sfx "$stub" strict in/ 2>strict.log; status=$?
check "[ $status -eq 2 ] && [ ! -e strict ] && grep -q 'bad.txt:2: error:' strict.log" "--strict: exit $status, $(cat strict.log)"

# --sfx followed by a word that is no stub and an existing file: both readings named, nothing written.
cp setup old-setup.exe
"$pack" -q --sfx win46 old-setup.exe in/ 2>sfx.log; status=$?
check "[ $status -eq 7 ] && [ ! -e win46 ] && grep -q 'win46 is no stub' sfx.log && grep -q 'old-setup.exe the output' sfx.log" \
  "--sfx win46: exit $status, $(cat sfx.log)"
"$pack" -q --sfx -- win46 in/a.txt 2>sfx2.log; status=$?
check "[ $status -eq 0 ] && [ -f win46 ]" "--sfx -- OUTPUT: exit $status, $(cat sfx2.log)"

# I/O errors name the path and the reason.
"$pack" -q --comment "$work/nowhere.txt" out.zup in/ 2>io1.log; status=$?
check "[ $status -eq 6 ] && grep -q 'cannot read the comment file $work/nowhere.txt: No such file or directory' io1.log" "comment file: $(cat io1.log)"
mkdir -p q && printf 'secret\n' >q/secret.txt && chmod 000 q/secret.txt
if [ "$(as_user id -u)" -ne 0 ]; then
  chmod 777 "$work"
  as_user "$pack" -q "$work/q.zup" q/ 2>io2.log; status=$?
  check "[ $status -ne 0 ] && grep -q 'cannot read .*secret.txt: Permission denied' io2.log" "unreadable input: exit $status, $(cat io2.log)"
  mkdir -p ro && chmod 555 ro
  as_user "$pack" -q "$work/ro/out.zup" in/ 2>io3.log; status=$?
  check "[ $status -eq 9 ] && grep -q 'cannot write $work/ro/out.zup.zup-tmp0: Permission denied' io3.log" "unwritable output: exit $status, $(cat io3.log)"
  chmod 755 "$work"
fi

# Ctrl-C while packing: no temporary output is left.
# Many files: the output is begun once the first is packed, while the others are still being packed.
mkdir -p many
for i in $(seq 40); do head -c 3000000 /dev/urandom >many/f$i.bin; done
"$pack" -q -m5 -mt 1 interrupted.zup many/ 2>/dev/null &
pid=$!
for _ in $(seq 300); do [ -e interrupted.zup.zup-tmp0 ] && break; sleep 0.1; done
check "[ -e interrupted.zup.zup-tmp0 ]" "the temporary output did not appear"
kill -INT $pid; wait $pid; status=$?
check "[ $status -eq 130 ] && [ -z \"\$(ls | grep interrupted)\" ]" "after Ctrl-C: exit $status, left: $(ls | grep interrupted)"

# --elevate: the Windows self-extractor's manifest asks for administrator rights; the stub file
# and a self-extractor made without it keep asInvoker.
if [ -n "$win64" ] && [ -f "$win64" ]; then
  cp "$win64" stub.exe && before=$(sha1sum <stub.exe)
  "$pack" -q --elevate --sfx stub.exe admin.exe in/ || echo "FAIL: --elevate"
  "$pack" -q --sfx stub.exe plain.exe in/ || echo "FAIL: plain"
  manifest() {  # the manifest resource (type 24) of a PE file, by a walk of its resource tree
    python3 - "$1" <<'PY'
import struct, sys
b = open(sys.argv[1], 'rb').read()
pe = struct.unpack_from('<I', b, 0x3C)[0]
count, opt_size = struct.unpack_from('<H', b, pe + 6)[0], struct.unpack_from('<H', b, pe + 20)[0]
opt = pe + 24
dirs = opt + (112 if struct.unpack_from('<H', b, opt)[0] == 0x20B else 96)
rva = struct.unpack_from('<I', b, dirs + 16)[0]
for i in range(count):
    s = opt + opt_size + 40 * i
    vaddr, vsize, raw = struct.unpack_from('<I', b, s + 12)[0], struct.unpack_from('<I', b, s + 8)[0], struct.unpack_from('<I', b, s + 20)[0]
    if vaddr <= rva < vaddr + max(vsize, 1):
        base = raw - vaddr
root = rva + base
def entries(d):
    n = sum(struct.unpack_from('<HH', b, d + 12))
    return [struct.unpack_from('<II', b, d + 16 + 8 * k) for k in range(n)]
for ident, target in entries(root):
    if ident == 24:
        while target & 0x80000000:
            target = entries(root + (target & 0x7FFFFFFF))[0][1]
        data_rva, size = struct.unpack_from('<II', b, root + target)
        sys.stdout.write(b[data_rva + base:data_rva + base + size].decode())
PY
  }
  check "manifest admin.exe | grep -q 'level=\"requireAdministrator\" uiAccess=\"false\"'" "--elevate: $(manifest admin.exe | grep -i level)"
  check "manifest plain.exe | grep -q 'level=\"asInvoker\"'" "without --elevate: $(manifest plain.exe | grep -i level)"
  check "[ \"\$(sha1sum <stub.exe)\" = '$before' ]" "--elevate changed the stub file"
  "$pack" -q --elevate --sfx "$stub" nope in/ 2>elev.log; status=$?
  check "[ $status -eq 2 ] && grep -q 'for the Windows stubs' elev.log && [ ! -e nope ]" "--elevate with the Linux stub: $(cat elev.log)"
fi
finish
