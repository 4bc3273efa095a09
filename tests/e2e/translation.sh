#!/usr/bin/env bash
# A translated self-extractor: zup keys lists the stub's texts under their keys, zup-pack --lang
# puts a table between the stub and the archive, and the stub then speaks the table's language.
# Tables the stub could not read whole are refused.
set -u
. "$(dirname "$0")/lib.sh"
build=${ZUP_BUILD:?}
source_dir=${ZUP_SOURCE:?}
stub=$(linux_stub)
new_work

mkdir -p "$work/src" "$work/dest"
echo hello > "$work/src/a.txt"

"$build/zup" keys "$stub" > "$work/keys.txt"
check "grep -qx 'c2f7663d=\"Extracting %s\"' '$work/keys.txt'" "zup keys gives the key of Extracting %s"
check "grep -q 'operation\\\\nLook' '$work/keys.txt'" "zup keys escapes line breaks"

"$build/zup" keys "$source_dir/README.md" > /dev/null 2>&1
check "[ $? -eq 6 ]" "zup keys refuses a file that is no program (exit 6)"
win_stub=${ZUP_WIN64_STUB:-}
if [ -n "$win_stub" ] && [ -f "$win_stub" ]; then
  "$build/zup" keys "$win_stub" > "$work/win_keys.txt"
  check "grep -qx '28968711=\"Close\"' '$work/win_keys.txt'" "zup keys reads the Windows stub's string table"
fi

"$build/zup-pack" -q --sfx "$stub" --lang "$source_dir/examples/lang/german.txt" "$work/setup" "$work/src"
(cd "$work/dest" && "$work/setup" -s > "$work/out.txt" 2>&1)
check "[ $? -eq 0 ] && cmp -s '$work/src/a.txt' '$work/dest/src/a.txt'" "the translated stub extracts (exit 0)"
check "grep -q 'Entpacke src.a.txt' '$work/out.txt'" "the translated stub says Entpacke"

# A table without its marker line gets one; the untranslated stub stays English.
printf 'c2f7663d="Unpacking %%s"\n' > "$work/plain.txt"
"$build/zup-pack" -q --sfx "$stub" --lang "$work/plain.txt" "$work/setup2" "$work/src"
rm -rf "$work/dest/src"
(cd "$work/dest" && "$work/setup2" -s > "$work/out2.txt" 2>&1)
check "grep -q 'Unpacking src.a.txt' '$work/out2.txt'" "a table without a marker line works"

# Refused: a NUL byte, more than 64 KiB.
printf 'c2f7663d="x\0y"\n' > "$work/nul.txt"
"$build/zup-pack" -q --sfx "$stub" --lang "$work/nul.txt" "$work/setup3" "$work/src" 2> "$work/err3.txt"
check "[ $? -ne 0 ] && [ ! -e '$work/setup3' ] && grep -q NUL '$work/err3.txt'" "a table with a NUL byte is refused"
head -c 70000 /dev/zero | tr '\0' 'x' > "$work/big.txt"
"$build/zup-pack" -q --sfx "$stub" --lang "$work/big.txt" "$work/setup4" "$work/src" 2> /dev/null
check "[ $? -ne 0 ] && [ ! -e '$work/setup4' ]" "a table over 64 KiB is refused"
finish
