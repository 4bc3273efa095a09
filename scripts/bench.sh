#!/usr/bin/env bash
# Every figure of the performance table, ours and the common tools' side by side in one run, on the
# shared benchmark corpus, with the ratios and the machine noted. It builds what it needs (Release:
# out/bench for the tools and bench_ppm, out/linux for the static Linux stub), makes the corpus
# when it is missing, and ends with the table in Markdown for the README.
#
#   bash scripts/bench.sh
#
# ZUP_BENCH_CORPUS   the corpus folder (default ../corpus beside the source tree, like ../shared);
#                    made by ../shared/bench/corpus.sh when it has no .done yet
# ZUP_BENCH_QUICK=1  a quick run for trying the script: the first ZUP_BENCH_QUICK_MIB (2) MiB of
#                    each corpus file, a 256 MiB sparse file instead of 3 GiB
# ZUP_BENCH_RUNS     runs of each decoding figure, the best counted (default 3)
# ZUP_BENCH_PPM_RUNS pairs of runs (zup, 7zz) of each PPM setting (default 11: single settings
#                    move by 10% between runs on a shared virtual machine; the median of the
#                    pairs' ratios is the figure compared)
# ZUP_BENCH_SPARSE_LIMIT_MIB  the ulimit -v of the sparse-file packing (default 4096: packing
#                    must fit a machine with 4 GB)
# ZUP_BENCH_TREE     the tree corpus (default ../tree beside the source tree), made by
#                    ../shared/bench/tree.sh when it has no .done beside it
# ZUP_BENCH_TINY     the counts of tiny files of the scaling table (default "1000 20000 80000");
#                    the sets are made by bench/tiny_files.sh in out/bench/tiny-N and kept
# ZUP_BENCH_SECTIONS which parts run (default "corpus tree tiny wine": the six-file corpus, the
#                    tree corpus, the tiny-file scaling table, the tree installed under Wine by the
#                    Windows stub and by an NSIS installer)
#
# Times are CPU seconds (user + system, /usr/bin/time) of whole processes unless a row says wall
# time: the machine may be shared, and CPU time compares programs more fairly than wall time.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
quick=${ZUP_BENCH_QUICK:-0}
[ "$quick" = 0 ] && quick=
runs=${ZUP_BENCH_RUNS:-3}
ppm_runs=${ZUP_BENCH_PPM_RUNS:-11}
corpus=${ZUP_BENCH_CORPUS:-$root/../corpus}
sparse_limit_mib=${ZUP_BENCH_SPARSE_LIMIT_MIB:-4096}
tree=${ZUP_BENCH_TREE:-$root/../tree}
tiny_counts=${ZUP_BENCH_TINY:-1000 20000 80000}
sections=" ${ZUP_BENCH_SECTIONS:-corpus tree tiny wine} "
section() { [[ "$sections" == *" $1 "* ]]; }
files=(text.txt source.py exec.bin image.rgb audio.pcm random.bin)
work=$root/out/bench/run

fail() {
  echo "bench.sh: $*" >&2
  exit 1
}

bash scripts/install-deps.sh
for tool in gzip xz tar 7zz python3 file cmp; do
  command -v "$tool" >/dev/null 2>&1 || fail "$tool is missing (bash scripts/install-deps.sh installs it)"
done
[ -x /usr/bin/time ] || fail "/usr/bin/time is missing (bash scripts/install-deps.sh installs it)"

# --- build -------------------------------------------------------------------------------------
jobs=${JOBS:-2}
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1
fi
echo "building (Release) ..." >&2
cmake -S . -B out/linux -DCMAKE_TOOLCHAIN_FILE=cmake/musl-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
  -DZUP_TESTS=OFF -DZUP_SANITIZE=OFF -DZUP_FUZZ=OFF "${launcher[@]}" >/dev/null
cmake --build out/linux -j "$jobs" --target zupsfx >/dev/null
cmake -S . -B out/bench -DCMAKE_BUILD_TYPE=Release -DZUP_TESTS=OFF -DZUP_SANITIZE=OFF -DZUP_FUZZ=OFF \
  "${launcher[@]}" >/dev/null
cmake --build out/bench -j "$jobs" --target zup-pack zup bench_ppm >/dev/null
if [[ "$sections" == *" wine "* ]]; then
  cmake -S . -B out/win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
    -DZUP_TESTS=OFF -DZUP_SANITIZE=OFF -DZUP_FUZZ=OFF "${launcher[@]}" >/dev/null
  cmake --build out/win64 -j "$jobs" --target zupsfx64 zup_ui_driver >/dev/null
fi
zpack=$root/out/bench/zup-pack
zup=$root/out/bench/zup
stub=$root/out/linux/zupsfx

# --- corpus ------------------------------------------------------------------------------------
if section corpus; then
maker=$root/../shared/bench/corpus.sh
if [ ! -f "$corpus/.done" ]; then
  # Another run may be making it right now: wait while it grows, remake it when it stands still.
  if [ -d "$corpus" ]; then
    echo "waiting for $corpus to be finished ..." >&2
    last= still=0
    while [ ! -f "$corpus/.done" ] && [ $still -lt 24 ]; do
      size=$(du -sb "$corpus" 2>/dev/null | cut -f1)
      if [ "$size" = "$last" ]; then still=$((still + 1)); else still=0; fi
      last=$size
      sleep 5
    done
  fi
  if [ ! -f "$corpus/.done" ]; then
    [ -f "$maker" ] || fail "no corpus at $corpus and no $maker to make it"
    echo "making the corpus in $corpus ..." >&2
    bash "$maker" "$corpus" >&2
  fi
fi
for f in "${files[@]}"; do
  [ -s "$corpus/$f" ] || fail "the corpus file $corpus/$f is missing or empty"
done
if [ -n "$quick" ]; then
  quick_mib=${ZUP_BENCH_QUICK_MIB:-2}
  small=$root/out/bench/quick-corpus-$quick_mib
  if [ ! -f "$small/.done" ]; then
    rm -rf "$small"
    mkdir -p "$small"
    for f in "${files[@]}"; do head -c $((quick_mib << 20)) "$corpus/$f" >"$small/$f"; done
    touch "$small/.done"
  fi
  corpus=$small
  sparse_mib=256
else
  sparse_mib=3072
fi
inputs=()
for f in "${files[@]}"; do inputs+=("$corpus/$f"); done
corpus_bytes=$(cat "${inputs[@]}" | wc -c)
fi

rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

# --- helpers -----------------------------------------------------------------------------------
# measure RUNS COMMAND...: runs the command RUNS times (after $prep, untimed, when set) and keeps
# the run of least CPU time (least wall time when by=wall) in cpu, wall and rss (KiB). Fails
# loudly when the command fails.
prep=
by=cpu
measure() {
  local n=$1 i e u s m c better
  shift
  cpu= wall= rss=
  for ((i = 0; i < n; i++)); do
    [ -n "$prep" ] && eval "$prep"
    /usr/bin/time -f '%e %U %S %M' -o "$work/time" "$@" >/dev/null || fail "failed: $*"
    read -r e u s m <"$work/time"
    c=$(awk -v u="$u" -v s="$s" 'BEGIN { printf "%.2f", u + s }')
    better=
    if [ "$by" = wall ]; then
      if [ -z "$wall" ] || awk -v a="$e" -v b="$wall" 'BEGIN { exit !(a < b) }'; then better=1; fi
    else
      if [ -z "$cpu" ] || awk -v a="$c" -v b="$cpu" 'BEGIN { exit !(a < b) }'; then better=1; fi
    fi
    if [ -n "$better" ]; then
      cpu=$c wall=$e rss=$m
    fi
  done
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2fx", a / b; else printf "n/a" }'; }
smaller() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f%%", 100 * (1 - a / b) }'; }
mb() { awk -v a="$1" 'BEGIN { printf "%.2f MB", a / 1e6 }'; }
mbps() { awk -v b="$1" -v t="$2" 'BEGIN { if (t > 0) printf "%.2f MB/s", b / 1e6 / t; else printf "n/a" }'; }
size_of() { stat -c %s "$1"; }
us() { awk -v t="$1" -v n="$2" 'BEGIN { printf "%.0f", 1e6 * t / n }'; }
summary=()
row() { summary+=("| $1 | $2 | $3 | $4 |"); }

has_mt=
"$zpack" --help | grep -q -- '-mt' && has_mt=1
single=()
[ -n "$has_mt" ] && single=(-mt 1)

# --- header ------------------------------------------------------------------------------------
cpu_model=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
echo "Zup benchmarks, $(date -u '+%Y-%m-%d %H:%M UTC'), commit $(git rev-parse --short HEAD 2>/dev/null || echo '?')"
echo "machine: ${cpu_model:-unknown CPU}, $(nproc) cores, Linux $(uname -r), $(awk '/MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo) RAM"
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
section corpus && echo "corpus: $corpus (${files[*]}), $(mb "$corpus_bytes")${quick:+ (quick: the first $quick_mib MiB of each file)}"
echo "zup: out/bench (Release); stub: out/linux/zupsfx (static, musl); peers: $(gzip --version | head -n 1), $(xz --version | head -n 1), $(7zz 2>&1 | sed -n 's/^7-Zip (z) \([^ ]*\).*/7-Zip \1/p' | head -n 1)"
echo "times: CPU seconds (user+sys) of whole processes, best of $runs for decoding, one run for packing"
echo

if section corpus; then
# --- packing at every level --------------------------------------------------------------------
echo "== packing the corpus at every level: zup-pack -q -mN ${single[*]}${single[*]:+ }OUT ${files[*]}"
declare -A pack_cpu pack_wall pack_size pack_rss
for level in 1 2 3 4 5; do
  measure 1 "$zpack" -q "-m$level" "${single[@]}" "$work/m$level.zup" "${inputs[@]}"
  pack_cpu[$level]=$cpu pack_wall[$level]=$wall pack_rss[$level]=$rss
  pack_size[$level]=$(size_of "$work/m$level.zup")
  printf '  -m%d  %12d bytes (%5.1f%%)  CPU %7.2f s  wall %7.2f s  %s  peak %d MiB\n' "$level" \
    "${pack_size[$level]}" "$(awk -v a="${pack_size[$level]}" -v b="$corpus_bytes" 'BEGIN { print 100 * a / b }')" \
    "$cpu" "$wall" "$(mbps "$corpus_bytes" "$cpu")" $((rss / 1024))
done
echo

# --- the packer's check of its own output ---------------------------------------------------------
# Every packed file is decoded again with the stub's decoder; --no-verify leaves that out.
if "$zpack" --help | grep -q -- '--no-verify'; then
  echo "== the packer's check: zup-pack -mN with and without --no-verify"
  verify_costs=""
  for level in 1 3 5; do
    measure 1 "$zpack" -q "-m$level" --no-verify "${single[@]}" "$work/m$level.nv.zup" "${inputs[@]}"
    cost=$(awk -v a="${pack_cpu[$level]}" -v b="$cpu" 'BEGIN { if (b > 0) printf "%+.1f%%", 100 * (a - b) / b; else printf "n/a" }')
    printf '  -m%d  CPU %7.2f s checked, %7.2f s with --no-verify: %s\n' "$level" "${pack_cpu[$level]}" "$cpu" "$cost"
    verify_costs+="${verify_costs:+, }-m$level $cost"
    rm -f "$work/m$level.nv.zup"
  done
  row "zup-pack's check of what it wrote (CPU, checked vs \`--no-verify\`)" "$verify_costs" '-' 'the check decodes every file again'
  echo
fi

# --- decoding: zup t vs gzip -dc ---------------------------------------------------------------
tar -C "$corpus" -cf "$work/corpus.tar" "${files[@]}"
gzip -9 -c "$work/corpus.tar" >"$work/corpus.tar.gz"
echo "== zup t of the -m3 archive vs gzip -dc of gzip -9 (tar -cf of the same files, gzip -9 -c)"
measure "$runs" "$zup" t "$work/m3.zup"
zup_t=$cpu
measure "$runs" sh -c "gzip -dc '$work/corpus.tar.gz' >/dev/null"
gzip_dc=$cpu
gz_size=$(size_of "$work/corpus.tar.gz")
echo "  zup t         CPU $zup_t s    archive ${pack_size[3]} bytes"
echo "  gzip -dc      CPU $gzip_dc s    corpus.tar.gz $gz_size bytes"
echo "  zup / gzip:   CPU $(ratio "$zup_t" "$gzip_dc"), archive $(smaller "${pack_size[3]}" "$gz_size") smaller"
row '`zup t` of the `-m3` archive vs `gzip -dc` of `gzip -9`' "$zup_t s, $(mb "${pack_size[3]}")" \
  "$gzip_dc s, $(mb "$gz_size")" "$(ratio "$zup_t" "$gzip_dc") the CPU time, archive $(smaller "${pack_size[3]}" "$gz_size") smaller"
echo

# --- installing: the Linux stub vs tar -xzf ----------------------------------------------------
echo "== the Linux stub installing the -m3 corpus (SFX --target DIR -s) vs tar -xzf, vs gzip -dc"
# The stub followed by the -m3 archive: the bytes zup-pack --sfx writes, without packing again.
cat "$stub" "$work/m3.zup" >"$work/setup"
chmod +x "$work/setup"
prep="rm -rf '$work/inst'"
measure "$runs" "$work/setup" --target "$work/inst" -s
install=$cpu
for f in "${files[@]}"; do cmp -s "$corpus/$f" "$work/inst/$f" || fail "the stub installed $f wrongly"; done
prep="rm -rf '$work/untar' && mkdir '$work/untar'"
measure "$runs" tar -xzf "$work/corpus.tar.gz" -C "$work/untar"
untar=$cpu
prep=
rm -rf "$work/inst" "$work/untar"
echo "  stub install  CPU $install s  (the installed files compared: same bytes)"
echo "  tar -xzf      CPU $untar s"
echo "  stub / tar -xzf: $(ratio "$install" "$untar");  stub / gzip -dc: $(ratio "$install" "$gzip_dc") (target 0.65x)"
row 'the Linux stub installing it vs `tar -xzf` (and vs `gzip -dc`)' "$install s" "$untar s ($gzip_dc s)" \
  "$(ratio "$install" "$untar") the CPU time ($(ratio "$install" "$gzip_dc") of \`gzip -dc\`)"
echo

# --- the check before writing ------------------------------------------------------------------
# On a terminal the stub tests the whole archive before it writes anything (up to 64 MiB): what
# that costs, measured under script(1) so that the output is a terminal.
if command -v script >/dev/null 2>&1; then
  echo "== the Linux stub on a terminal: the test of the whole archive before writing vs --no-check"
  prep="rm -rf '$work/inst'"
  measure "$runs" script -qec "'$work/setup' --target '$work/inst' -s" /dev/null
  checked=$cpu
  measure "$runs" script -qec "'$work/setup' --no-check --target '$work/inst' -s" /dev/null
  unchecked=$cpu
  prep=
  rm -rf "$work/inst"
  echo "  checked CPU $checked s, --no-check CPU $unchecked s: $(ratio "$checked" "$unchecked")"
  row "the Linux stub's test of the whole archive before writing, on a terminal (CPU, checked vs \`--no-check\`)" \
    "$checked s" "$unchecked s" "$(ratio "$checked" "$unchecked")"
  echo
fi

# --- PPM against 7zz ---------------------------------------------------------------------------
echo "== pure PPM decoding vs 7zz: out/bench/bench_ppm --runs=$ppm_runs CORPUS"
"$root/out/bench/bench_ppm" "--runs=$ppm_runs" "$corpus" | tee "$work/ppm" | sed 's/^/  /'
# field F of the row of order $1, memory $2: 8 zup MiB/s, 9 7zz MiB/s, 11 the ratio of the best
# runs, 13 the median of the pairs' ratios
ppm_at() { awk -v o="$1" -v m="$2" -v f="$3" '$1 == o && $2 == m && $3 == "MiB" { print $f }' "$work/ppm"; }
ppm_row=$(sed -n 's/^slowest against 7zz: //p' "$work/ppm")
row 'pure PPM decoding vs `7zz` (PPMd, same order and memory) on `text.txt`' \
  "$(ppm_at 4 8 8) MiB/s at o4 / 8 MiB, $(ppm_at 8 32 8) at o8 / 32 MiB" \
  "$(ppm_at 4 8 9), $(ppm_at 8 32 9) (\`7zz t\` of \`7zz a -m0=PPMd:o=N:mem=M\`)" \
  "$(ppm_at 4 8 13) the speed at order 4 / 8 MiB, $(ppm_at 8 32 13) at order 8 / 32 MiB (the median of paired runs; of the best runs: $(ppm_at 4 8 11), $(ppm_at 8 32 11)); slowest: $ppm_row"
echo

# --- packing against xz, -m5 against -m3 -------------------------------------------------------
echo "== zup-pack -m3 ${single[*]}${single[*]:+ }vs xz -6 -T1 -c corpus.tar"
measure 1 sh -c "xz -6 -T1 -c '$work/corpus.tar' >'$work/corpus.tar.xz'"
xz_cpu=$cpu xz_size=$(size_of "$work/corpus.tar.xz")
echo "  zup-pack -m3  CPU ${pack_cpu[3]} s  ${pack_size[3]} bytes"
echo "  xz -6 -T1     CPU $xz_cpu s  $xz_size bytes"
echo "  zup / xz:     $(ratio "${pack_cpu[3]}" "$xz_cpu") the time, $(smaller "${pack_size[3]}" "$xz_size") smaller"
row '`zup-pack -m3` vs `xz -6 -T1`' "${pack_cpu[3]} s, $(mb "${pack_size[3]}")" "$xz_cpu s, $(mb "$xz_size")" \
  "$(ratio "${pack_cpu[3]}" "$xz_cpu") the time, $(smaller "${pack_size[3]}" "$xz_size") smaller"
echo
echo "== zup-pack -m5 vs -m3${single[*]:+ (}${single[*]}${single[*]:+)}"
echo "  -m5 / -m3: $(ratio "${pack_cpu[5]}" "${pack_cpu[3]}") the time ($(mbps "$corpus_bytes" "${pack_cpu[5]}")), $(smaller "${pack_size[5]}" "${pack_size[3]}") smaller"
row '`zup-pack -m5` vs `-m3`' "${pack_cpu[5]} s, $(mb "${pack_size[5]}") ($(mbps "$corpus_bytes" "${pack_cpu[5]}"))" \
  "${pack_cpu[3]} s, $(mb "${pack_size[3]}")" "$(ratio "${pack_cpu[5]}" "${pack_cpu[3]}") the time, $(smaller "${pack_size[5]}" "${pack_size[3]}") smaller"
echo

# --- memory on a large sparse file -------------------------------------------------------------
echo "== peak resident memory: zup-pack -q -m1 of one $sparse_mib MiB sparse file of zeros (ulimit -v $sparse_limit_mib MiB), then zup t of it"
truncate -s "${sparse_mib}M" "$work/zeros.bin"
if (ulimit -v $((sparse_limit_mib * 1024)) && exec /usr/bin/time -f '%e %U %S %M' -o "$work/time" \
  "$zpack" -q -m1 "$work/zeros.zup" "$work/zeros.bin" 2>"$work/sparse.err"); then
  read -r e u s m <"$work/time"
  pack_peak="$((m / 1024)) MiB (CPU $(awk -v u="$u" -v s="$s" 'BEGIN { printf "%.2f", u + s }') s)"
  measure 1 "$zup" t "$work/zeros.zup"
  test_peak="$((rss / 1024)) MiB"
  echo "  zup-pack -m1  peak $pack_peak;  zup t  peak $test_peak"
  row "\`zup-pack -m1\` of one $sparse_mib MiB file (sparse, zeros)" "peak $pack_peak" "\`zup t\`: $test_peak" \
    "$(awk -v a="$m" -v b="$sparse_mib" 'BEGIN { printf "%.3f", a / 1024 / b }') of the input held"
else
  why=$(tail -n 1 "$work/sparse.err")
  echo "  zup-pack -m1 failed within ulimit -v $sparse_limit_mib MiB: $why"
  row "\`zup-pack -m1\` of one $sparse_mib MiB file (sparse, zeros)" "fails within $sparse_limit_mib MiB of address space" "-" "n/a"
fi
rm -f "$work/zeros.bin" "$work/zeros.zup"
echo

# --- threads -----------------------------------------------------------------------------------
echo "== packing speed-up of -mt 2 over -mt 1 (wall time; the archives must be the same bytes)"
if [ -n "$has_mt" ]; then
  speedups=
  for level in 1 2 3 4 5; do
    measure 1 "$zpack" -q "-m$level" -mt 2 "$work/m$level.mt2.zup" "${inputs[@]}"
    same=same
    cmp -s "$work/m$level.zup" "$work/m$level.mt2.zup" || same=DIFFERENT
    s=$(ratio "${pack_wall[$level]}" "$wall")
    echo "  -m$level  wall ${pack_wall[$level]} s -> $wall s  speed-up $s  (CPU ${pack_cpu[$level]} s -> $cpu s)  archives: $same bytes"
    speedups+="${speedups:+, }-m$level $s"
    [ "$same" = same ] || fail "-mt 2 and -mt 1 made different archives at -m$level"
  done
  row 'packing speed-up of `-mt 2` over `-mt 1` (wall time)' "$speedups" '-' 'same bytes at every level'
else
  echo "  n/a: this zup-pack has no -mt option yet"
  row 'packing speed-up of `-mt 2` over `-mt 1` (wall time)' 'n/a (no `-mt` yet)' '-' 'n/a'
fi
echo

# --- benchmarks read the corpus ----------------------------------------------------------------
echo "== bench_ppm reads the corpus, and fails on a missing one"
read_bytes=$(sed -n 's/^Pure PPM decoding of .*: \([0-9]*\) bytes.*/\1/p' "$work/ppm")
set +e
missing=$("$root/out/bench/bench_ppm" "$work/no-corpus" 2>&1 >/dev/null)
missing_status=$?
set -e
echo "  measured on $read_bytes bytes of text.txt; with no corpus: exit $missing_status, \"$missing\""
[ "$missing_status" -ne 0 ] || fail "bench_ppm did not fail on a missing corpus"
row '`bench_ppm` on a fresh machine' "reads $read_bytes bytes of the corpus's text.txt" '-' \
  "exit $missing_status with a message when the corpus is missing or empty"
echo


fi
# peer TOOL PACKAGE: the peer tool is there, installed with apt-get when it is missing (the
# peers run as black boxes, for figures only); false, with a note, when it cannot be had.
peer() {
  command -v "$1" >/dev/null 2>&1 && return 0
  if command -v apt-get >/dev/null 2>&1 && [ "$(id -u)" = 0 ]; then
    echo "installing $2 for the $1 row ..." >&2
    { apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y "$2"; } >/dev/null 2>&1 || true
  fi
  command -v "$1" >/dev/null 2>&1 && return 0
  echo "  $1: not installed and apt-get could not install $2: no row"
  return 1
}

# --- the tree corpus: what an installer really carries -----------------------------------------
# Thousands of headers, sources, documents and libraries in nested folders. Sizes against
# tar | xz; installing (the Linux stub writing the files, wall time, best of $runs) against
# tar -xJf of the xz -9 file, and makeself --xz when it is installed.
if section tree; then
  if [ ! -f "$tree.done" ]; then
    echo "making the tree corpus in $tree ..." >&2
    bash "$root/../shared/bench/tree.sh" "$tree" >&2
  fi
  tree_in=$tree
  if [ -n "$quick" ]; then
    # The first 600 files (and their folders) only.
    tree_in=$root/out/bench/quick-tree
    if [ ! -f "$tree_in.done" ]; then
      rm -rf "$tree_in"
      mkdir -p "$tree_in"
      (cd "$tree" && find . -type f | LC_ALL=C sort | sed -n 1,600p | xargs cp --parents -t "$tree_in")
      touch "$tree_in.done"
    fi
  fi
  tree_files=$(find "$tree_in" -type f | wc -l)
  tree_bytes=$(find "$tree_in" -type f -printf '%s\n' | awk '{ t += $1 } END { print t }')
  echo "== the tree corpus: $tree_in, $tree_files files, $(mb "$tree_bytes")"
  tar -C "$tree_in" -cf "$work/tree.tar" .
  declare -A tree_size tree_cpu
  for setting in "-m3" "-m5 --solid --ppm=off" "-m5 --solid" "-m5 --ppm=auto --solid"; do
    # shellcheck disable=SC2086  # the setting is words
    measure 1 "$zpack" -q $setting "$work/tree.zup" "$tree_in/"
    tree_size[$setting]=$(size_of "$work/tree.zup") tree_cpu[$setting]=$cpu
    printf '  zup-pack %-24s %10d bytes  CPU %7.2f s  wall %7.2f s\n' "$setting" "${tree_size[$setting]}" "$cpu" "$wall"
    cat "$stub" "$work/tree.zup" >"$work/tree-setup$(echo "$setting" | tr -dc 'a-z0-9')"
    chmod +x "$work/tree-setup$(echo "$setting" | tr -dc 'a-z0-9')"
    [ "$setting" = "-m5 --solid" ] && cp "$work/tree.zup" "$work/tree-m5s.zup"
  done
  rm -f "$work/tree.zup"
  for xl in 9 6; do
    measure 1 sh -c "xz -$xl -T1 -c '$work/tree.tar' >'$work/tree.tar.xz$xl'"
    tree_size[xz$xl]=$(size_of "$work/tree.tar.xz$xl") tree_cpu[xz$xl]=$cpu
    printf '  tar | xz -%d -T1 %19d bytes  CPU %7.2f s\n' "$xl" "${tree_size[xz$xl]}" "$cpu"
  done
  # Where the difference to xz -9 lies. The format's window is 4 MiB and its headers are stored as
  # they are; xz -9 reaches back 64 MiB and compresses tar's headers with the data. So: xz held to
  # the format's window, on tar's order and on the order of the -m5 --solid archive (its listing),
  # and what that archive's headers take (its size less the packed data of its files).
  xz4() { xz --lzma2=preset=9,dict=4MiB -T1 -c "$1" | wc -c; }
  tree_size[xz9w4]=$(xz4 "$work/tree.tar")
  "$zup" l "$work/tree-m5s.zup" | awk '
    /^ +Size +Packed/ { at = index($0, "Name"); next }
    at && /^ *[0-9]/ && substr($0, at) != "" && $1 != "<folder>" { print substr($0, at) }' |
    tr '\\' / >"$work/tree-order.txt"
  tar -C "$tree_in" --no-recursion -cf "$work/tree-order.tar" -T "$work/tree-order.txt"
  tree_size[xz9w4o]=$(xz4 "$work/tree-order.tar")
  tree_size[xz9o]=$(xz -9 -T1 -c "$work/tree-order.tar" | wc -c)
  rm -f "$work/tree-order.tar"
  tree_packed=$("$zup" l "$work/tree-m5s.zup" | awk '/ files$/ { print $2 }' | tail -n 1)
  tree_headers=$(( ${tree_size[-m5 --solid]} - tree_packed ))
  printf '  xz -9, 4 MiB window: tar order %d bytes, the archive'"'"'s order %d (64 MiB: %d); the archive'"'"'s headers %d bytes\n' \
    "${tree_size[xz9w4]}" "${tree_size[xz9w4o]}" "${tree_size[xz9o]}" "$tree_headers"
  rm -f "$work/tree-m5s.zup"
  for setting in "-m3" "-m5 --solid --ppm=off" "-m5 --solid" "-m5 --ppm=auto --solid"; do
    row "tree: \`zup-pack $setting\` vs \`tar \\| xz -9 -T1\` (size, packing CPU)" \
      "$(mb "${tree_size[$setting]}"), ${tree_cpu[$setting]} s" "$(mb "${tree_size[xz9]}"), ${tree_cpu[xz9]} s" \
      "$(ratio "${tree_size[$setting]}" "${tree_size[xz9]}") the size ($(ratio "${tree_size[$setting]}" "${tree_size[xz6]}") of xz -6's $(mb "${tree_size[xz6]}"))"
  done
  row "tree: \`tar \| xz -9\` held to the format's 4 MiB window (\`--lzma2=preset=9,dict=4MiB\`), in tar's order / in the order of the \`-m5 --solid\` archive" \
    "$(mb "${tree_size[-m5 --solid]}") (of which headers $(mb "$tree_headers"))" "$(mb "${tree_size[xz9w4]}") / $(mb "${tree_size[xz9w4o]}") (64 MiB in that order: $(mb "${tree_size[xz9o]}"))" \
    "$(ratio "${tree_size[-m5 --solid]}" "${tree_size[xz9w4o]}") the size of xz in the same window and order"
  echo
  echo "== installing the tree: SETUP --target DIR -s (the Linux stub) vs tar -xJf of the xz -9 file, wall time, best of $runs"
  by=wall
  prep="rm -rf '$work/untar' && mkdir '$work/untar'"
  measure "$runs" tar -xJf "$work/tree.tar.xz9" -C "$work/untar"
  untar_wall=$wall untar_cpu=$cpu
  echo "  tar -xJf                       wall $untar_wall s  CPU $untar_cpu s"
  declare -A tree_wall
  for setting in "-m3" "-m5 --solid --ppm=off" "-m5 --solid" "-m5 --ppm=auto --solid"; do
    prep="rm -rf '$work/inst'"
    measure "$runs" "$work/tree-setup$(echo "$setting" | tr -dc 'a-z0-9')" --target "$work/inst" -s
    tree_wall[$setting]=$wall
    diff -r -q "$tree_in" "$work/inst" >/dev/null || fail "the $setting installer of the tree installed other files"
    printf '  stub, %-24s wall %5.2f s  CPU %5.2f s  (%s of tar -xJf; the files compared: same)\n' "$setting" "$wall" "$cpu" "$(ratio "$wall" "$untar_wall")"
    row "tree: installing the \`zup-pack $setting\` installer (Linux stub, wall) vs \`tar -xJf\` of the xz -9 file" \
      "$wall s" "$untar_wall s" "$(ratio "$wall" "$untar_wall") the time"
  done
  if peer makeself makeself; then
    rm -rf "$work/ms-in" && mkdir -p "$work/ms-in" && cp -a "$tree_in/." "$work/ms-in/"
    makeself --xz --nox11 --nowait --quiet "$work/ms-in" "$work/tree.run" tree true >/dev/null 2>&1 ||
      fail "makeself --xz failed"
    rm -rf "$work/ms-in"
    prep="rm -rf '$work/inst'"
    measure "$runs" "$work/tree.run" --quiet --noexec --target "$work/inst"
    echo "  makeself --xz                  wall $wall s  CPU $cpu s  $(size_of "$work/tree.run") bytes"
    row "tree: a \`makeself --xz\` installer (\`--noexec --target\`, wall)" "-" "$wall s, $(mb "$(size_of "$work/tree.run")")" \
      "the stub's \`-m5 --solid\`: $(ratio "${tree_wall[-m5 --solid]}" "$wall") the time"
  fi
  by=cpu prep=
  rm -rf "$work/inst" "$work/untar" "$work"/tree-setup* "$work"/tree.tar* "$work/tree.run"
  echo
fi

# --- many tiny files: what each file costs ------------------------------------------------------
# Packing (-m1, the whole process, wall time) against tar | xz -1, installing (the Linux stub,
# wall time) against tar -xf, per file, at each count. The sets stay in out/bench/tiny-N.
if section tiny; then
  echo "== tiny files: zup-pack -q -m1 OUT DIR/ vs tar -cf - | xz -1 -T1; SETUP --target DIR -s vs tar -xf; wall time, best of $runs for installing"
  scaling=()
  for n in $tiny_counts; do
    [ -n "$quick" ] && [ "$n" -gt 2000 ] && continue
    set_dir=$root/out/bench/tiny-$n
    bash "$root/bench/tiny_files.sh" "$n" "$set_dir"
    by=wall prep=
    measure 1 "$zpack" -q -m1 "$work/tiny.zup" "$set_dir/"
    pack_w=$wall
    measure 1 sh -c "tar -C '$set_dir' -cf - . | xz -1 -T1 >'$work/tiny.tar.xz'"
    xz_w=$wall
    tar -C "$set_dir" -cf "$work/tiny.tar" .
    cat "$stub" "$work/tiny.zup" >"$work/tiny-setup" && chmod +x "$work/tiny-setup"
    prep="rm -rf '$work/inst'"
    measure "$runs" "$work/tiny-setup" --target "$work/inst" -s
    inst_w=$wall
    diff -r -q "$set_dir" "$work/inst" >/dev/null || fail "the installer of $n tiny files installed other files"
    prep="rm -rf '$work/untar' && mkdir '$work/untar'"
    measure "$runs" tar -xf "$work/tiny.tar" -C "$work/untar"
    untar_w=$wall
    by=cpu prep=
    printf '  %6d files: pack %7.2f s (%s us/file), tar|xz -1 %6.2f s: %s;  install %6.2f s (%s us/file), tar -xf %6.2f s: %s\n' \
      "$n" "$pack_w" "$(us "$pack_w" "$n")" "$xz_w" "$(ratio "$pack_w" "$xz_w")" "$inst_w" "$(us "$inst_w" "$n")" \
      "$untar_w" "$(ratio "$inst_w" "$untar_w")"
    scaling+=("| $n | $pack_w s ($(us "$pack_w" "$n") us) | $xz_w s | $(ratio "$pack_w" "$xz_w") | $inst_w s ($(us "$inst_w" "$n") us) | $untar_w s | $(ratio "$inst_w" "$untar_w") |")
    row "$n tiny files: \`zup-pack -m1\` / installing (wall) vs \`tar \\| xz -1\` / \`tar -xf\`" \
      "$pack_w s / $inst_w s" "$xz_w s / $untar_w s" "$(ratio "$pack_w" "$xz_w") / $(ratio "$inst_w" "$untar_w")"
    rm -rf "$work/inst" "$work/untar" "$work"/tiny*
  done
  echo
  echo "| files | packing \`-m1\` (per file) | \`tar \\| xz -1\` | ratio | installing (per file) | \`tar -xf\` | ratio |"
  echo "|---|---|---|---|---|---|---|"
  printf '%s\n' "${scaling[@]}"
  echo
fi

# --- the tree under Wine: the Windows stub, its window, and NSIS --------------------------------
# The tree (without the names that differ only in case: on Windows one would replace the other)
# installed by the 64-bit Windows stub under Wine with -q, with -s (the window made, hidden) and
# with the start dialog shown (Install pressed by the UI driver; from the click to the end), by an
# NSIS installer of the same files (SetCompressor /SOLID lzma, /S) under the same Wine, and by the
# Linux stub from the same archive, so that what Wine itself costs is visible. Wall time, best of
# $runs; the installed files compared after every run.
if section wine; then
  win_stub=$root/out/win64/zupsfx64.exe
  driver=$root/out/win64/zup_ui_driver.exe
  if ! command -v wine >/dev/null 2>&1 && ! command -v wine64 >/dev/null 2>&1; then
    echo "== the tree under Wine: no Wine here, no rows"
  elif ! command -v xvfb-run >/dev/null 2>&1; then
    echo "== the tree under Wine: no xvfb-run (the window needs a display), no rows"
  else
    [ -f "$tree.done" ] || bash "$root/../shared/bench/tree.sh" "$tree" >&2
    wine_tree=$root/out/bench/wine-tree${quick:+-quick}
    if [ ! -f "$wine_tree.done" ]; then
      rm -rf "$wine_tree"
      # Every file once under its name without case (the first in sorted order), no links.
      python3 - "$tree" "$wine_tree" "${quick:+600}" <<'PY'
import os, shutil, sys
src, dst, limit = sys.argv[1], sys.argv[2], int(sys.argv[3] or 0)
seen, n = set(), 0
for root, dirs, files in os.walk(src):
    dirs.sort()
    for name in sorted(files):
        path = os.path.join(root, name)
        rel = os.path.relpath(path, src)
        if rel.lower() in seen or os.path.islink(path) or (limit and n >= limit):
            continue
        seen.add(rel.lower())
        os.makedirs(os.path.join(dst, os.path.dirname(rel)), exist_ok=True)
        shutil.copy2(path, os.path.join(dst, rel))
        n += 1
PY
      touch "$wine_tree.done"
    fi
    wine_files=$(find "$wine_tree" -type f | wc -l)
    wine_bytes=$(find "$wine_tree" -type f -printf '%s\n' | awk '{ t += $1 } END { print t }')
    echo "== the tree under Wine: $wine_files files, $(mb "$wine_bytes"); wall time, best of $runs"
    mkdir -p "$work/small" && printf 'one\r\n' >"$work/small/a.txt" && printf 'two\r\n' >"$work/small/b.txt"
    "$zpack" -q -m3 --sfx "$win_stub" "$work/small.exe" "$work/small/"
    nsis_exe=
    if peer makensis nsis; then
      cat >"$work/tree.nsi" <<NSI
Unicode true
SetCompressor /SOLID lzma
OutFile "$work/tree-nsis.exe"
InstallDir "C:\\nsis-tree"
RequestExecutionLevel user
Section
SetOutPath "\$INSTDIR"
File /r "$wine_tree/*"
SectionEnd
NSI
      measure 1 makensis -V1 "$work/tree.nsi"
      nsis_exe=$work/tree-nsis.exe
      echo "  makensis (SetCompressor /SOLID lzma)  $(size_of "$nsis_exe") bytes  CPU $cpu s"
    fi
    export WINEPREFIX=$root/out/bench/wineprefix
    declare -A wine_fig
    for setting in "-m3" "-m5 --solid"; do
      tag=$(echo "$setting" | tr -dc 'a-z0-9')
      # shellcheck disable=SC2086  # the setting is words
      "$zpack" -q $setting --sfx "$win_stub" "$work/tree-$tag.exe" "$wine_tree/"
      # shellcheck disable=SC2086
      "$zpack" -q $setting "$work/tree-$tag.zup" "$wine_tree/"
      cat "$stub" "$work/tree-$tag.zup" >"$work/tree-$tag.run" && chmod +x "$work/tree-$tag.run"
      rm -f "$work/tree-$tag.zup"
      by=wall prep="rm -rf '$work/inst'"
      measure "$runs" "$work/tree-$tag.run" --target "$work/inst" -s
      diff -r -q "$wine_tree" "$work/inst" >/dev/null || fail "the Linux $setting installer installed other files"
      wine_fig[linux$tag]=$wall
      by=cpu prep=
      modes="q" extra=()
      if [ "$setting" = "-m3" ]; then
        modes="q s shown"
        [ -n "$nsis_exe" ] && extra=("$nsis_exe")
      fi
      ZUP_WINE_MODES=$modes ZUP_UI_DRIVER=$driver ZUP_SMALL_EXE=$work/small.exe ZUP_SMALL_PAYLOAD=$work/small \
        timeout 3600 xvfb-run -a -s "-screen 0 1024x768x24" bash "$root/bench/wine_install.sh" "$wine_tree" "$runs" \
        "$work/tree-$tag.exe" "${extra[@]}" >"$work/wine.out" || fail "the Wine runs failed"
      while read -r name value; do
        wine_fig[$name$tag]=$value
      done <"$work/wine.out"
      printf '  %-12s Windows stub -q %6.2f s  (Linux stub, same archive: %5.2f s)  %d bytes\n' "$setting" \
        "${wine_fig[zup_q$tag]}" "${wine_fig[linux$tag]}" "$(size_of "$work/tree-$tag.exe")"
    done
    q=${wine_fig[zup_qm3]}
    printf '  -m3: -s %s s (%s of -q), start dialog shown %s s from Install to the end (%s; of it %s s whatever the payload, two files)\n' \
      "${wine_fig[zup_sm3]}" "$(ratio "${wine_fig[zup_sm3]}" "$q")" "${wine_fig[zup_shownm3]}" \
      "$(ratio "${wine_fig[zup_shownm3]}" "$q")" "${wine_fig[zup_shown_fixedm3]:-?}"
    row "tree under Wine: the Windows stub \`-s\` (window hidden) vs \`-q\` (\`-m3\` installer, wall)" \
      "${wine_fig[zup_sm3]} s" "$q s" "$(ratio "${wine_fig[zup_sm3]}" "$q") the time"
    # What the shown dialog costs whatever the payload (two files) is shown apart. Without a
    # window manager it held 2 s of Wine waiting for the closing window (wine_install.sh).
    fixed=${wine_fig[zup_shown_fixedm3]:-0}
    row "tree under Wine: the start dialog shown, Install to the end, vs \`-q\` (window manager: ${wine_fig[wmm3]:-none})" \
      "${wine_fig[zup_shownm3]} s (${fixed} s of it for any payload)" "$q s" \
      "$(ratio "${wine_fig[zup_shownm3]}" "$q") the time; without the fixed part $(ratio "$(awk -v a="${wine_fig[zup_shownm3]}" -v b="$fixed" 'BEGIN { print a - b }')" "$q")"
    if [ -n "${wine_fig[nsism3]:-}" ]; then
      printf '  NSIS installer /S %s s\n' "${wine_fig[nsism3]}"
      for tag in m3 m5solid; do
        setting=$([ $tag = m3 ] && echo "-m3" || echo "-m5 --solid")
        row "tree under Wine: the Windows stub \`-q\` (\`zup-pack $setting\`, $(mb "$(size_of "$work/tree-$tag.exe")")) vs an NSIS installer \`/S\` ($(mb "$(size_of "$nsis_exe")")); the Linux stub, same archive" \
          "${wine_fig[zup_q$tag]} s (Linux: ${wine_fig[linux$tag]} s)" "${wine_fig[nsism3]} s" \
          "$(ratio "${wine_fig[zup_q$tag]}" "${wine_fig[nsism3]}") the time"
      done
    fi
    rm -f "$work"/tree-*.exe "$work"/tree-*.run "$work/small.exe"
    rm -rf "$work/inst" "$work/small"
  fi
  echo
fi

echo "== the table (Markdown)"
echo
echo "| Figure | zup | peer | ratio |"
echo "|---|---|---|---|"
printf '%s\n' "${summary[@]}"
