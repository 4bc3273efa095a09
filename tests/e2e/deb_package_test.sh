#!/usr/bin/env bash
# cpack -G DEB from the install rules: the package holds the tools, the three stubs and the man
# pages under /usr; unpacked into a temporary root (dpkg-deb -x, nothing installed on the
# system), its zup-pack finds its stubs and makes an installer that runs.
set -u
. "$(dirname "$0")/lib.sh"
build=${ZUP_BUILD:?} source=${ZUP_SOURCE:?}
need_three_stubs
command -v dpkg-deb >/dev/null || { echo "SKIP: no dpkg-deb"; exit 77; }
new_work

(cd "$build" && cpack -G DEB -B "$work/pkg" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; echo "FAIL: cpack -G DEB"; exit 1; }
deb=$(find "$work/pkg" -maxdepth 1 -name 'zupsfx_*.deb' -print -quit)
[ -n "$deb" ] || { ls "$work/pkg"; echo "FAIL: no zupsfx_*.deb"; exit 1; }
version=$("$build/zup-pack" --version | awk '{ print $2 }')
check "[ \"\$(dpkg-deb -f '$deb' Package)\" = zupsfx ]" "package name: $(dpkg-deb -f "$deb" Package)"
check "[ \"\$(dpkg-deb -f '$deb' Version)\" = '$version' ]" "package version $(dpkg-deb -f "$deb" Version), tools say $version"
check "dpkg-deb -f '$deb' Depends | grep -q libc6" "no dependency on the C library: $(dpkg-deb -f "$deb" Depends)"
dpkg-deb -x "$deb" "$work/root"
for f in bin/zup bin/zup-pack share/zupsfx/zupsfx share/zupsfx/zupsfx.exe share/zupsfx/zupsfx64.exe \
         share/man/man1/zup.1 share/man/man1/zup-pack.1 share/man/man1/zupsfx.1; do
  check "[ -f '$work/root/usr/$f' ]" "/usr/$f is not in the package"
done
check "cmp -s '$work/root/usr/share/zupsfx/zupsfx' '$ZUP_LINUX_STUB'" "the packaged Linux stub is not the shipped one"
check "cmp -s '$work/root/usr/share/zupsfx/zupsfx64.exe' '$ZUP_WIN64_STUB'" "the packaged win64 stub is not the built one"
check "[ -x '$work/root/usr/bin/zup-pack' ] && [ -x '$work/root/usr/share/zupsfx/zupsfx' ]" "tools or stub not executable"
check "[ \"\$('$work/root/usr/bin/zup' --version)\" = 'zup $version' ]" "the packaged zup --version"

# An installer made and run with nothing but the unpacked package.
mkdir "$work/pack" "$work/dest" "$work/home"
printf 'Title=Packaged\nSilent=1\n' >"$work/script.txt"
(cd "$work/pack" && "$work/root/usr/bin/zup-pack" -q --comment "$work/script.txt" --sfx linux setup "$source/examples/demo/") \
  || { echo "FAIL: the packaged zup-pack --sfx linux"; fail=1; }
(cd "$work/dest" && HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
   TMPDIR="$work/home" "$work/pack/setup" -s </dev/null >"$work/run.log" 2>&1)
status=$?
check "[ $status -eq 0 ]" "setup -s ended with $status: $(cat "$work/run.log")"
check "diff -r '$source/examples/demo' '$work/dest' >/dev/null" "the installed files differ from examples/demo"
(cd "$work/pack" && "$work/root/usr/bin/zup-pack" -q --sfx win64 setup.exe "$source/examples/demo/") \
  || { echo "FAIL: the packaged zup-pack --sfx win64"; fail=1; }
"$work/root/usr/bin/zup" t "$work/pack/setup.exe" >/dev/null || { echo "FAIL: the packaged zup t setup.exe"; fail=1; }
finish
