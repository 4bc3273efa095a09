#!/usr/bin/env bash
# zup-pack --sign: a Windows self-extractor signed through osslsigncode with a throwaway
# self-signed certificate verifies, still installs under Wine (the stub passes over the
# signature after the archive) and still tests whole with zup. The password reaches osslsigncode
# on its standard input, never on a command line; a failed signature leaves no file behind.
set -u
. "$(dirname "$0")/lib.sh"
build=${ZUP_BUILD:?}
stub=${ZUP_WIN64_STUB:-}
for tool in osslsigncode openssl; do
  command -v $tool >/dev/null || { echo "SKIP: no $tool (scripts/install-deps.sh installs it)"; exit 77; }
done
[ -n "$stub" ] && [ -f "$stub" ] || { echo "SKIP: no Windows stub built"; exit 77; }
need_wine "$stub"
new_work
cd "$work"

openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 -subj "/CN=Zup throwaway signer" 2>/dev/null
openssl pkcs12 -export -out cert.pfx -inkey key.pem -in cert.pem -passout pass:'pfx secret' 2>/dev/null
printf 'pfx secret\n' >password.txt
mkdir -p in/docs && seq 1 5000 >in/numbers.txt && printf 'Grüße\n' >in/docs/Übersicht.txt

# Password from the environment.
ZUP_SIGN_PASSWORD='pfx secret' "$build/zup-pack" -q --sfx "$stub" --sign cert.pfx setup.exe in/ >pack.log 2>&1
status=$?
check "[ $status -eq 0 ]" "signing with the password from the environment: exit $status: $(cat pack.log)"
check "osslsigncode verify -in setup.exe -CAfile cert.pem >verify.log 2>&1" "osslsigncode verify: $(cat verify.log)"
check "[ -x setup.exe ]" "the signed self-extractor is not executable"
mkdir dest
(cd dest && timeout 300 bash "$runner" ../setup.exe -s </dev/null >../run.log 2>&1)
status=$?
check "[ $status -eq 0 ] && diff -r in dest" "the signed self-extractor under Wine: exit $status: $(cat run.log)"
check "'$build/zup' t setup.exe | grep -q 'All OK'" "zup t on the signed file"
# The signature covers the archive: one changed byte of it breaks the verification.
cp setup.exe changed.exe
printf 'X' | dd of=changed.exe bs=1 seek=$(( $(stat -c %s "$stub") + 40 )) conv=notrunc 2>/dev/null
check "! osslsigncode verify -in changed.exe -CAfile cert.pem >/dev/null 2>&1" "a changed archive still verifies"

# Password from a file; a volume set signs its first volume.
"$build/zup-pack" -q -m0 -v 8k --sfx "$stub" --sign cert.pfx --sign-password-file password.txt set.exe in/ >pack2.log 2>&1
status=$?
check "[ $status -eq 0 ] && [ -f set.part2.zup ]" "signing with the password from a file: exit $status: $(cat pack2.log)"
check "osslsigncode verify -in set.part1.exe -CAfile cert.pem >/dev/null 2>&1" "the first volume does not verify"
mkdir dest2
(cd dest2 && cp ../set.part*.zup . && timeout 300 bash "$runner" ../set.part1.exe -s </dev/null >../run2.log 2>&1)
status=$?
check "[ $status -eq 0 ] && diff -r in dest2 -x 'set.part*'" "the signed volume set under Wine: exit $status: $(cat run2.log)"

# A wrong password fails and leaves nothing behind; so does a Linux stub.
ZUP_SIGN_PASSWORD=wrong "$build/zup-pack" -q --sfx "$stub" --sign cert.pfx bad.exe in/ >bad.log 2>&1
status=$?
check "[ $status -eq 2 ] && [ ! -e bad.exe ] && [ ! -e bad.exe.signing ]" "a wrong password: exit $status, files: $(ls)"
# A password file that cannot be read is found before anything is written.
"$build/zup-pack" -q --sfx "$stub" --sign cert.pfx --sign-password-file missing.txt nopass.exe in/ >nopass.log 2>&1
status=$?
check "[ $status -eq 6 ] && [ ! -e nopass.exe ] && grep -q 'cannot read the password file missing.txt' nopass.log" \
  "an unreadable password file: exit $status, files: $(ls), $(cat nopass.log)"
linux_stub=${ZUP_LINUX_STUB:-$build/zupsfx}
ZUP_SIGN_PASSWORD='pfx secret' "$build/zup-pack" -q --sfx "$linux_stub" --sign cert.pfx bad in/ >bad2.log 2>&1
status=$?
check "[ $status -eq 2 ] && [ ! -e bad ] && grep -q Windows bad2.log" "--sign with a Linux stub: exit $status: $(cat bad2.log)"

# What osslsigncode is given: a stand-in records its arguments and its input.
mkdir fake
cat >fake/osslsigncode <<'SH'
#!/bin/sh
printf '%s\n' "$@" >"$RECORD.args"
cat >"$RECORD.stdin"
while [ $# -gt 0 ]; do [ "$1" = -out ] && cp "$3" "$2" 2>/dev/null; [ "$1" = -in ] && in=$2; shift; done
exit 0
SH
chmod +x fake/osslsigncode
PATH="$work/fake:$PATH" RECORD="$work/record" ZUP_SIGN_PASSWORD='pfx secret' "$build/zup-pack" -q --sfx "$stub" --sign cert.pfx fake.exe in/ >/dev/null 2>&1
check "! grep -q 'pfx secret' record.args && grep -qx '/dev/stdin' record.args" "the password is on osslsigncode's command line: $(cat record.args 2>/dev/null)"
check "[ \"\$(cat record.stdin)\" = 'pfx secret' ]" "osslsigncode did not get the password on its input"

# Interrupted while signing: neither the signed copy being written (.signing) nor the unsigned
# installer is left, and the signer is ended with zup-pack (it would write its file later).
mkdir slow
cat >slow/osslsigncode <<'SH'
#!/bin/sh
cat >/dev/null
echo $$ >"$RECORD.pid"
while [ $# -gt 0 ]; do [ "$1" = -out ] && out=$2; shift; done
printf 'half' >"$out"
exec sleep 60
SH
chmod +x slow/osslsigncode
for signal in INT TERM HUP; do
  rm -f slow.exe* record.pid
  PATH="$work/slow:$PATH" RECORD="$work/record" ZUP_SIGN_PASSWORD='pfx secret' \
    "$build/zup-pack" -q --sfx "$stub" --sign cert.pfx slow.exe in/ >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 300); do [ -s slow.exe.signing ] && [ -s record.pid ] && break; sleep 0.1; done
  check "[ -s slow.exe.signing ]" "$signal: the signer never started"
  kill -$signal $pid; wait $pid; status=$?
  signer=$(cat record.pid 2>/dev/null)
  check "[ $status -gt 128 ] && [ -z \"\$(ls | grep '^slow\.exe')\" ]" "after SIG$signal while signing: exit $status, left: $(ls | grep '^slow\.exe' | tr '\n' ' ')"
  check "! kill -0 $signer 2>/dev/null" "after SIG$signal the signer still runs"
  [ -n "$signer" ] && kill "$signer" 2>/dev/null
done
finish
