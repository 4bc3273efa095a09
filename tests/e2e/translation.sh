#!/usr/bin/env bash
# A translated self-extractor: zup keys lists the stub's texts under their keys, zup-pack --lang
# puts a table between the stub and the archive, and the stub then speaks the table's language.
# Tables the stub could not read whole are refused.
set -u
build=${ZUP_BUILD:?}
source_dir=${ZUP_SOURCE:?}
stub=${ZUP_LINUX_STUB:-}
[ -n "$stub" ] && [ -f "$stub" ] || stub=$build/zupsfx
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
check() { if ! eval "$2"; then echo "FAIL: $1"; fail=1; fi; }

mkdir -p "$work/src" "$work/dest"
echo hello > "$work/src/a.txt"

"$build/zup" keys "$stub" > "$work/keys.txt"
check "zup keys gives the key of Extracting %s" "grep -qx 'c2f7663d=\"Extracting %s\"' '$work/keys.txt'"
check "zup keys escapes line breaks" "grep -q 'operation\\\\nLook' '$work/keys.txt'"

"$build/zup" keys "$source_dir/README.md" > /dev/null 2>&1
check "zup keys refuses a file that is no program (exit 6)" "[ $? -eq 6 ]"
win_stub=${ZUP_WIN64_STUB:-}
if [ -n "$win_stub" ] && [ -f "$win_stub" ]; then
  "$build/zup" keys "$win_stub" > "$work/win_keys.txt"
  check "zup keys reads the Windows stub's string table" "grep -qx '28968711=\"Close\"' '$work/win_keys.txt'"
fi

"$build/zup-pack" -q --sfx "$stub" --lang "$source_dir/examples/lang/german.txt" "$work/setup" "$work/src"
(cd "$work/dest" && "$work/setup" -s > "$work/out.txt" 2>&1)
check "the translated stub extracts (exit 0)" "[ $? -eq 0 ] && cmp -s '$work/src/a.txt' '$work/dest/src/a.txt'"
check "the translated stub says Entpacke" "grep -q 'Entpacke src.a.txt' '$work/out.txt'"

# A table without its marker line gets one; the untranslated stub stays English.
printf 'c2f7663d="Unpacking %%s"\n' > "$work/plain.txt"
"$build/zup-pack" -q --sfx "$stub" --lang "$work/plain.txt" "$work/setup2" "$work/src"
rm -rf "$work/dest/src"
(cd "$work/dest" && "$work/setup2" -s > "$work/out2.txt" 2>&1)
check "a table without a marker line works" "grep -q 'Unpacking src.a.txt' '$work/out2.txt'"

# Refused: a NUL byte, more than 64 KiB.
printf 'c2f7663d="x\0y"\n' > "$work/nul.txt"
"$build/zup-pack" -q --sfx "$stub" --lang "$work/nul.txt" "$work/setup3" "$work/src" 2> "$work/err3.txt"
check "a table with a NUL byte is refused" "[ $? -ne 0 ] && [ ! -e '$work/setup3' ] && grep -q NUL '$work/err3.txt'"
head -c 70000 /dev/zero | tr '\0' 'x' > "$work/big.txt"
"$build/zup-pack" -q --sfx "$stub" --lang "$work/big.txt" "$work/setup4" "$work/src" 2> /dev/null
check "a table over 64 KiB is refused" "[ $? -ne 0 ] && [ ! -e '$work/setup4' ]"
exit $fail
