#!/usr/bin/env bash
# The Windows stub's real dialogs under Wine on a private X display: the UI driver
# (tests/gui/ui_driver.cpp) starts zupsfx64.exe self-extractors, finds their dialogs by caption
# and controls by id, reads, types and clicks; every dialog state is photographed into
# out/screenshots/. Each case is a driver script; the case fails on the driver's first failing
# check. Skips (77) when Wine, Xvfb, ImageMagick, the stub or the driver is missing.
set -u
source_dir=${ZUP_SOURCE:-$(cd "$(dirname "$0")/../.." && pwd)}
build=${ZUP_BUILD:-$source_dir/out/native}
stub=${ZUP_WIN64_STUB:-$source_dir/out/win64/zupsfx64.exe}
driver=$(dirname "$stub")/zup_ui_driver.exe
pack=$build/zup-pack
for tool in wine xvfb-run import; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done
for file in "$stub" "$driver" "$pack"; do
  [ -f "$file" ] || { echo "SKIP: $file is not built"; exit 77; }
done

# Everything below runs on a display of its own.
if [ -z "${ZUP_GUI_DISPLAY:-}" ]; then
  ZUP_GUI_DISPLAY=1 exec timeout -k 10 600 xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$@"
fi

export WINEDEBUG=-all
# A Wine prefix of our own, so that no other Wine user's wineserver is touched (and the
# registry values the tests write stay here).
export WINEPREFIX=$build/gui-wineprefix
shots=$source_dir/out/screenshots
mkdir -p "$shots"
rm -f "$shots"/*.png
work=$(mktemp -d /tmp/zup_gui.XXXXXX)
cleanup() {
  wineserver -k >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "== making the Wine prefix"
  timeout 300 wineboot -i >/dev/null 2>&1
fi
# Without a window manager Wine draws the captions and frames itself.
timeout 60 wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1
# Keep one wineserver for all cases.
wineserver -p 60 >/dev/null 2>&1

failures=0
passed=0

# run_case NAME: runs the driver script on standard input; screenshots requested by it are cut
# from the screen at the window's rectangle.
run_case() {
  local name=$1 script=$work/$1.drv status
  cat > "$script"
  echo "== $name"
  timeout -k 5 150 wine "$driver" "$script" 2>&1 | while IFS= read -r line; do
    line=${line%$'\r'}
    case $line in
      SHOT\ *)
        read -r _ shot x y w h <<<"$line"
        if [ "$w" -gt 0 ] && [ "$h" -gt 0 ]; then
          import -window root -crop "${w}x${h}+${x}+${y}" +repage "$shots/$shot.tmp.png" 2>/dev/null
        else
          import -window root "$shots/$shot.tmp.png" 2>/dev/null
        fi
        mv -f "$shots/$shot.tmp.png" "$shots/$shot.png"
        echo "   screenshot $shot.png"
        ;;
      *) echo "   $line" ;;
    esac
  done
  status=${PIPESTATUS[0]}
  if [ "$status" -eq 0 ]; then
    passed=$((passed + 1))
  else
    echo "FAILED: $name (driver status $status)"
    failures=$((failures + 1))
  fi
  return 0
}

# The Windows form of a Unix path (drive Z:).
winpath() {
  local p=${1//\//\\}
  echo "Z:$p"
}

# make_sfx NAME [zup-pack options...] -- FILES...: a self-extractor $work/NAME/setup.exe.
make_sfx() {
  local name=$1
  shift
  mkdir -p "$work/$name"
  "$pack" -q "$@" >/dev/null || { echo "cannot pack $name"; exit 1; }
}

# The payload every case installs.
payload=$work/payload
mkdir -p "$payload/docs"
printf 'Read me first.\r\n' > "$payload/readme.txt"
printf 'Notes\r\n' > "$payload/docs/notes.txt"
head -c 300000 /dev/urandom > "$payload/data.bin"

# ---- no script: the introduction, Install, the files are there, exit 0
make_sfx plain -m1 --sfx "$stub" "$work/plain/setup.exe" "$payload"
mkdir -p "$work/plain/dest"
run_case no-script <<EOF2
shotdir $shots
start $work/plain/dest $work/plain/setup.exe
window "Kolvex self-extracting archive"
contains 103 "Install"
text 101 $(winpath "$work/plain/dest")
enabled 102 1
enabled 101 1
shot start-dialog-introduction
click 1
exit 0
EOF2
for f in readme.txt docs/notes.txt data.bin; do
  cmp -s "$payload/$f" "$work/plain/dest/$f" || { echo "FAILED: no-script did not install $f"; failures=$((failures + 1)); }
done

echo "== $passed passed, $failures failed"
[ "$failures" -eq 0 ]
