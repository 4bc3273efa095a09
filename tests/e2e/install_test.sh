#!/usr/bin/env bash
# cmake --install into a temporary prefix, then a demo packed and installed with nothing but the
# installed files: zup-pack finds its stubs in PREFIX/share/zupsfx, from any current folder.
# The build's own zup-pack finds the stubs of the sibling build folders.
set -u
. "$(dirname "$0")/lib.sh"
build=${ZUP_BUILD:?} source=${ZUP_SOURCE:?}
need_three_stubs
new_work

cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log"; echo "FAIL: cmake --install"; exit 1; }
for f in bin/zup bin/zup-pack share/zupsfx/zupsfx share/zupsfx/zupsfx.exe share/zupsfx/zupsfx64.exe \
         share/man/man1/zup.1 share/man/man1/zup-pack.1 share/man/man1/zupsfx.1; do
  check "[ -f '$work/prefix/$f' ]" "$f is not installed"
done
check "cmp -s '$work/prefix/share/zupsfx/zupsfx' '$ZUP_LINUX_STUB'" "the installed Linux stub is not the shipped one"
for page in zup zup-pack zupsfx; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$work/prefix/share/man/man1/$page.1" 2>&1 >/dev/null)
  check "[ -z \"\$warnings\" ]" "man page $page.1: $warnings"
done

# The installed tools alone: the build folder is out of reach (a copy of the prefix elsewhere).
cp -r "$work/prefix" "$work/moved"
cp -r "$source/examples/demo" "$work/demo"
mkdir "$work/pack" "$work/dest" "$work/home"
(cd "$work/pack" && "$work/moved/bin/zup-pack" -q --comment "$source/examples/demo-script.txt" --sfx setup "$work/demo/") \
  || { echo "FAIL: the installed zup-pack --sfx"; fail=1; }
check "cmp -s <(head -c \$(stat -c %s '$ZUP_LINUX_STUB') '$work/pack/setup') '$ZUP_LINUX_STUB'" "setup does not start with the installed Linux stub"
(cd "$work/dest" && HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
   ZUPSFX_PROGRAM_FILES="$work/home/programs" TMPDIR="$work/home" "$work/pack/setup" -s </dev/null >"$work/run.log" 2>&1)
status=$?
check "[ $status -eq 0 ]" "setup -s ended with $status: $(cat "$work/run.log")"
installed=$(dirname "$(find "$work/dest" "$work/home" -name readme.txt -print -quit)")
check "diff -r '$work/demo' '$installed' >/dev/null" "the installed demo differs from examples/demo (in $installed)"
"$work/moved/bin/zup" t "$work/pack/setup" >/dev/null || { echo "FAIL: the installed zup t"; fail=1; }

# Each built-in stub by name, from the installed tools and from the build.
for tools in "$work/moved/bin" "$build"; do
  for kind in linux:zupsfx win32:zupsfx.exe win64:zupsfx64.exe; do
    name=${kind%%:*} file=${kind#*:}
    rm -f "$work/pack/out"
    (cd "$work/pack" && "$tools/zup-pack" -q --sfx "$name" out "$work/demo/") || { echo "FAIL: $tools/zup-pack --sfx $name"; fail=1; continue; }
    expected="$work/moved/share/zupsfx/$file"
    check "cmp -s <(head -c \$(stat -c %s '$expected') '$work/pack/out') '$expected'" "$tools/zup-pack --sfx $name took another stub"
  done
done
# A bare --sfx before an output ending in .exe takes the 64-bit Windows stub.
(cd "$work/pack" && "$work/moved/bin/zup-pack" -q --sfx setup.exe "$work/demo/")
check "cmp -s <(head -c \$(stat -c %s '$ZUP_WIN64_STUB') '$work/pack/setup.exe') '$ZUP_WIN64_STUB'" "--sfx setup.exe did not take the win64 stub"
# A stub that already carries an archive is refused.
(cd "$work/pack" && "$work/moved/bin/zup-pack" -q --sfx="$work/pack/setup" again "$work/demo/" 2>"$work/err.log")
status=$?
check "[ $status -eq 2 ] && grep -q 'already carries an archive' '$work/err.log' && [ ! -e '$work/pack/again' ]" "a self-extractor taken as stub: exit $status"
finish
