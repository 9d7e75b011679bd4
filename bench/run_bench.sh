#!/usr/bin/env bash
# Times zanpiku beside ripgrep, GNU grep, a plain read (dd) and the byte-at-a-time model on the
# benchmark corpora, in one run, and measures peak memory, the start of the process and reads
# from a cold page cache. Every corpus is timed as a file read from the disk lies in the page
# cache: written, synced, dropped from the cache and read once (a file just written lies there in
# small pieces and reads two to three times slower, which flatters every ratio to a read). Each kernel set is measured in a build
# of its own (the fastest this processor runs, SSE2, and the portable build without vector
# instructions), side by side. Prints the ratios of median times as tables, with the targets.
# Usage: bench/run_bench.sh [RUNS]   (corpora go to $BENCH_DIR, default /tmp/zanpiku-bench)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-20}
dir=${BENCH_DIR:-/tmp/zanpiku-bench}

missing=()
for tool in hyperfine:hyperfine rg:ripgrep ugrep:ugrep /usr/bin/time:time; do
    command -v "${tool%%:*}" >/dev/null || missing+=("${tool##*:}")
done
if [ ${#missing[@]} -gt 0 ]; then
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi

build=build-bench
bench_build() {  # folder, then CMake options
    cmake -S . -B "$1" -DCMAKE_BUILD_TYPE=Release -DZANPIKU_BENCH=ON -DZANPIKU_TESTS=OFF "${@:2}" >/dev/null
    cmake --build "$1" -j "$(nproc)" >/dev/null
}
bench_build "$build"
bench_build "$build-sse2" -DZANPIKU_FORCE_KERNELS=sse2
bench_build "$build-portable" -DZANPIKU_PORTABLE_SCANNER=ON
best=$(grep -q avx2 /proc/cpuinfo && echo avx2 || echo sse2)
zanpiku=$PWD/$build/zanpiku
sse2=$PWD/$build-sse2/zanpiku
portable=$PWD/$build-portable/zanpiku
model=$PWD/$build/bench/byte_model
mkdir -p "$dir"
cache_state=$PWD/$build/bench/cache_state
make() {  # kind, MiB, name
    [ -f "$dir/$3.txt" ] || "$build/bench/make_corpus" "$1" "$2" "$dir/$3.txt"
    "$cache_state" read "$dir/$3.txt"  # into the page cache as read from the disk
}
for kind in dense sparse; do make $kind 256 $kind; done
for kind in t m ftp mmm cr slash long short; do make $kind 64 $kind; done
make dense 16 dense16
make dense 1024 dense1024
make dense 4096 dense4096
make sparse 1024 sparse1024
# The dense text as UTF-16 (as Windows writes it), 256 MiB, and the same text in Shift_JIS.
make utf16 256 utf16
make utf16_sjis 256 utf16_sjis
# A 1 GiB access log, gzipped as logrotate keeps it.
[ -f "$dir/access.log.gz" ] || { "$build/bench/make_corpus" log 1024 "$dir/access.log" && gzip -6 -n -f "$dir/access.log"; }
"$cache_state" read "$dir/access.log.gz"
# A 100 MB Excel workbook: 57 sheets of 200,000 cells, a link in every tenth.
[ -f "$dir/book.xlsx" ] || python3 bench/make_xlsx.py "$dir/book.xlsx" 100
"$cache_state" read "$dir/book.xlsx"
: > "$dir/empty.txt"
# Many small files, as in a dropped browser cache: 10,000 pages of 2 to 6 KiB in 20 folders,
# cut from the dense corpus.
if [ ! -f "$dir/small/19/499.html" ]; then
    python3 - "$dir" <<'PY'
import os, sys
d = sys.argv[1]
data = open(os.path.join(d, "dense.txt"), "rb").read(64 << 20)
at = 0
for folder in range(20):
    os.makedirs(os.path.join(d, "small", str(folder)), exist_ok=True)
    for i in range(500):
        size = 2048 + (folder * 500 + i) * 4099 % 4096
        with open(os.path.join(d, "small", str(folder), "%d.html" % i), "wb") as f:
            f.write(data[at:at + size])
        at += size
PY
fi
find "$dir/small" -name '*.html' -exec "$build/bench/cache_state" read {} +
least=$PWD/$build/bench/least_converter
least_inflate=$PWD/$build/bench/least_inflate
least_start=$PWD/$build/bench/least_start
# The floor of one large file: read it in 1 MiB blocks and write a list of zanpiku's size beside it;
# on T processors, T threads read the pieces while one writes the list in order.
floor=$PWD/$build/bench/least_writer
parallel_floor=$PWD/$build/bench/least_parallel_writer

# The same addresses as zanpiku finds: a prefix, then bytes up to a terminator.
pattern='(ftp|tp|mms)://[^\t\n\x0b\x0c\r "'"'"'<>\x81-\x9f\xe0-\xfc]*'
printf '(?-u)%s\n' "$pattern" > "$dir/rg.pattern"
printf '%s\n' "$pattern" > "$dir/grep.pattern"

cd "$dir"
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(free -g | awk '/Mem:/ {print $2}') GiB"
# The comparisons that have targets run in rounds, each timing every command a few times, and
# the times of all rounds are pooled: a spell in which other work slows the machine then falls
# on every command alike, not on the one that happened to be running.
rm -f ./*.round*.json
# The size of each corpus's list, which the floor writes too.
list_size() { rm -f "$1.lst"; "$zanpiku" "$1.txt" >/dev/null; stat -c %s "$1.lst"; rm -f "$1.lst"; }
declare -A list_bytes
for corpus in dense sparse dense1024 sparse1024 utf16 utf16_sjis; do list_bytes[$corpus]=$(list_size "$corpus"); done
rounds=5
per_round=$(( (runs + rounds - 1) / rounds ))
# Before each run the list is removed and the source read once more without dropping it: this
# machine lets go of pages of a file left alone for a few seconds (a run then waits for the
# disk), so that without it the commands timed last in a series met a colder cache.
warm() { echo "sh -c 'rm -f $1.lst; $cache_state warm $1.txt'"; }
for round in $(seq "$rounds"); do
    for corpus in dense sparse; do
        "$cache_state" read "$corpus.txt"
        hyperfine -N --output=pipe -w 1 -r "$per_round" --export-json "$corpus.round$round.json" \
            --prepare "$(warm "$corpus")" -n zanpiku "$zanpiku $corpus.txt" \
            -n sse2 "$sse2 $corpus.txt" -n portable "$portable $corpus.txt" \
            -n ripgrep "rg -a -o -f rg.pattern $corpus.txt" \
            -n grep "env LC_ALL=C grep -a -o -P -f grep.pattern $corpus.txt" \
            -n read "dd if=$corpus.txt of=/dev/null bs=256k" \
            -n floor "$floor $corpus.txt ${list_bytes[$corpus]}" >/dev/null
    done
done
# From a cold page cache: each run reads the 1 GiB file from the disk. As root every cache is
# dropped before each run; elsewhere the file alone is dropped (the same for this file).
if (echo 1 > /proc/sys/vm/drop_caches) 2>/dev/null; then
    cold_prepare="sync; echo 3 > /proc/sys/vm/drop_caches"
    cold_how="all caches dropped before each run (drop_caches)"
else
    cold_prepare=""
    cold_how="the file dropped from the page cache before each run (posix_fadvise)"
fi
# Reads from the disk here come in spells, some twice as slow as others for a minute or so: the
# commands take turns, one run each in fifteen rounds, so that a spell falls on all of them alike.
rm -f cold_*.json
for corpus in dense1024 sparse1024; do
    for round in $(seq 15); do
        hyperfine --output=pipe -r 1 --export-json "cold_$corpus.round$round.json" \
            -n zanpiku --prepare "rm -f $corpus.lst; $cache_state cold $corpus.txt; $cold_prepare" "$zanpiku $corpus.txt" \
            -n read --prepare "$cache_state cold $corpus.txt; $cold_prepare" "dd if=$corpus.txt of=/dev/null bs=256k" \
            -n floor --prepare "rm -f $corpus.lst; $cache_state cold $corpus.txt; $cold_prepare" \
            "$floor $corpus.txt ${list_bytes[$corpus]}" >/dev/null
    done
    rm -f "$corpus.lst"
    "$cache_state" read "$corpus.txt"
done
echo "$cold_how" > cold_how.txt
# The start of the process: an empty file, beside the least program that opens it and exits.
hyperfine -N --output=pipe -w 10 -r 300 --export-json start.json --prepare "rm -f empty.lst" \
    -n zanpiku "$zanpiku empty.txt" -n least "$least_start empty.txt" >/dev/null
rm -f empty.lst
# Time per GiB as the file grows.
hyperfine -N --output=pipe -w 1 -r 5 --export-json sizes.json \
    --prepare "rm -f dense16.lst dense.lst dense4096.lst" -n 16 "$zanpiku dense16.txt" \
    -n 256 "$zanpiku dense.txt" -n 4096 "$zanpiku dense4096.txt" >/dev/null
rm -f dense16.lst dense.lst dense4096.lst
# On 1, 2, 4 and all processors: zanpiku beside the parallel floor with as many threads, each
# command limited to the same processors (taskset); the SSE2 and portable builds on two, dense.
# In rounds, as above, so that a spell of load on the machine falls on every command alike.
cores=$(nproc)
cpu_counts=""
for cpus in 1 2 4 "$cores"; do
    [ "$cpus" -le "$cores" ] && [[ " $cpu_counts " != *" $cpus "* ]] || continue
    cpu_counts="$cpu_counts $cpus"
done
for round in $(seq "$rounds"); do
    "$cache_state" read dense.txt sparse.txt
    for cpus in $cpu_counts; do
        on="taskset -c 0-$((cpus - 1))"
        for corpus in dense sparse; do
            more=()
            [ "$cpus" -eq 2 ] && [ "$corpus" = dense ] && more=(-n sse2 "$on $sse2 $corpus.txt" -n portable "$on $portable $corpus.txt")
            hyperfine -N --output=pipe -w 1 -r "$per_round" --export-json "$corpus.cpus$cpus.round$round.json" \
                --prepare "$(warm "$corpus")" -n zanpiku "$on $zanpiku $corpus.txt" "${more[@]}" \
                -n floor "$on $parallel_floor $corpus.txt ${list_bytes[$corpus]} $cpus" >/dev/null
        done
    done
done
rm -f dense.lst sparse.lst
# A UTF-16 text beside the same text in Shift_JIS, each against the parallel floor with its own
# bytes, on one processor and on all: the narrowing should cost no more than the bytes it saves.
for round in $(seq "$rounds"); do
    "$cache_state" read utf16.txt utf16_sjis.txt
    for cpus in 1 "$cores"; do
        on="taskset -c 0-$((cpus - 1))"
        for corpus in utf16 utf16_sjis; do
            hyperfine -N --output=pipe -w 1 -r "$per_round" --export-json "$corpus.cpus$cpus.round$round.json" \
                --prepare "$(warm "$corpus")" -n zanpiku "$on $zanpiku $corpus.txt" \
                -n floor "$on $parallel_floor $corpus.txt ${list_bytes[$corpus]} $cpus" >/dev/null
        done
    done
done
rm -f utf16.lst utf16_sjis.lst
# A compressed file (the gzipped log, the workbook): the program beside zlib inflating it to
# nowhere (the least any reader of it must do) and ugrep reading it with -z, in rounds.
compressed_rounds() {  # name for the results, the file, its list's name
    rm -f "$3"; "$zanpiku" "$2" >/dev/null; local list_size; list_size=$(stat -c %s "$3"); rm -f "$3"
    for round in $(seq "$rounds"); do
        hyperfine -N --output=pipe -w 1 -r "$per_round" --export-json "$1.round$round.json" \
            --prepare "sh -c 'rm -f $3; $cache_state warm $2'" -n zanpiku "$zanpiku $2" \
            -n floor "$least_inflate $2 $list_size" \
            -n ugrep "ugrep -z -o -P -f grep.pattern $2" >/dev/null
    done
    rm -f "$3"
}
compressed_rounds gzip access.log.gz access.log.lst
# A 100 MB workbook, the floor inflating every member.
compressed_rounds xlsx book.xlsx book.lst
# 10,000 small files in one run, beside the least converter that keeps every list whole or
# absent (the yardstick) and the least one without that promise.
for round in $(seq "$rounds"); do
    hyperfine --output=pipe -w 1 -r "$per_round" --export-json "small.round$round.json" \
        --prepare "find small -name '*.lst' -delete" -n zanpiku "$zanpiku small/*/*.html" \
        -n whole "$least --whole small/*/*.html" -n least "$least small/*/*.html" >/dev/null
done
find small -name '*.lst' -delete
for corpus in t m ftp mmm cr slash long short; do
    hyperfine -N --output=pipe -w 1 -r "$runs" --export-json "$corpus.json" \
        --prepare "rm -f $corpus.lst" -n zanpiku "$zanpiku $corpus.txt" \
        -n model "$model $corpus.txt $corpus.model.lst" >/dev/null
    rm -f "$corpus.lst"
    "$zanpiku" "$corpus.txt" >/dev/null
    cmp -s "$corpus.lst" "$corpus.model.lst" || { echo "$corpus: zanpiku and the model differ" >&2; exit 1; }
done
peak() { rm -f "$1.lst"; /usr/bin/time -f %M "$zanpiku" "$1.txt" 2>&1 >/dev/null | tail -1; }
echo "peak_16=$(peak dense16)" > memory.txt
echo "peak_1024=$(peak dense1024)" >> memory.txt

for set in sse2 portable; do
    for kind in dense sparse t m ftp mmm cr slash long short; do
        rm -f "$kind.lst"
        "${!set}" "$kind.txt" >/dev/null
        mv "$kind.lst" "$kind.$set.lst"
        rm -f "$kind.lst"
        "$zanpiku" "$kind.txt" >/dev/null
        cmp -s "$kind.lst" "$kind.$set.lst" || { echo "$kind: the $set build writes another list" >&2; exit 1; }
    done
done
rm -f ./*.lst

BEST=$best CPUS="$cpu_counts" CORES="$cores" python3 - <<'PY'
import glob, json, os, statistics
# Medians: on a shared machine a few runs are slowed by others, and the median ignores them.
# A comparison timed in rounds pools the times of every round.
def pooled(name):
    files = sorted(glob.glob(name + ".round*.json")) or [name + ".json"]
    times = {}
    for f in files:
        for r in json.load(open(f))["results"]:
            times.setdefault(r["command"], []).extend(r["times"])
    return times
def means(name):
    return {c: statistics.median(t) for c, t in pooled(name).items()}
# The lower quartile: what a command takes outside the spells of slow reading, which only add.
def quartiles(name):
    return {c: statistics.quantiles(t, n=4)[0] for c, t in pooled(name).items()}
print("| corpus | zanpiku | floor | read (dd) | ripgrep | GNU grep | zanpiku / floor | floor / read | zanpiku / ripgrep |")
print("|---|---|---|---|---|---|---|---|---|")
for c in ("dense", "sparse"):
    m = means(c)
    z = m["zanpiku"]
    print(f"| {c} 256 MiB | {z*1000:.1f} ms | {m['floor']*1000:.1f} ms | {m['read']*1000:.1f} ms "
          f"| {m['ripgrep']*1000:.1f} ms | {m['grep']*1000:.1f} ms | {z/m['floor']:.2f} | {m['floor']/m['read']:.2f} "
          f"| {z/m['ripgrep']:.2f} |")
print()
dense, sparse = means("dense"), means("sparse")
# Each kernel set against the floor (read the source, write a list of the same size), and
# against ripgrep.
targets = {os.environ["BEST"]: (1.4, 1.1), "sse2": (1.6, 1.15), "portable": (2.0, None)}
mark = lambda v, t: "" if t is None else (" met" if v <= t else " MISSED")
print("| kernel set | dense / floor | target | sparse / floor | target | dense / read | sparse / read | dense / ripgrep | sparse / ripgrep |")
print("|---|---|---|---|---|---|---|---|---|")
best = os.environ["BEST"]
sets = ((best, "zanpiku"), ("sse2", "sse2"), ("portable", "portable"))
for name, command in sets:
    d = dense[command] / dense["floor"]
    s = sparse[command] / sparse["floor"]
    td, ts = targets.get(name, (None, None))
    print(f"| {name} | {d:.2f} | {'-' if td is None else f'<= {td}'}{mark(d, td)} "
          f"| {s:.2f} | {'-' if ts is None else f'<= {ts}'}{mark(s, ts)} "
          f"| {dense[command] / dense['read']:.2f} | {sparse[command] / sparse['read']:.2f} "
          f"| {dense[command] / dense['ripgrep']:.2f} | {sparse[command] / sparse['ripgrep']:.2f} |")
print()
# On few processors and on all, against the parallel floor on as many threads.
print("| processors | dense / parallel floor | target | sparse / parallel floor | target |")
print("|---|---|---|---|---|")
cores = int(os.environ["CORES"])
for cpus in (int(c) for c in os.environ["CPUS"].split()):
    d, s = means(f"dense.cpus{cpus}"), means(f"sparse.cpus{cpus}")
    td, ts = (1.6, 1.15) if cpus <= 2 else (1.2, 1.05) if cpus == cores else (None, None)
    rd, rs = d["zanpiku"] / d["floor"], s["zanpiku"] / s["floor"]
    print(f"| {cpus} | {rd:.2f} ({d['zanpiku']*1000:.1f} / {d['floor']*1000:.1f} ms) | {'-' if td is None else f'<= {td}'}{mark(rd, td)} "
          f"| {rs:.2f} ({s['zanpiku']*1000:.1f} / {s['floor']*1000:.1f} ms) | {'-' if ts is None else f'<= {ts}'}{mark(rs, ts)} |")
    if cpus == 2:
        for build in ("sse2", "portable"):
            r = d[build] / d["floor"]
            print(f"| 2, {build} | {r:.2f} ({d[build]*1000:.1f} ms) | <= 2.0{mark(r, 2.0)} | | |")
print()
# UTF-16 against the same text in Shift_JIS, each over its own parallel floor.
print("| processors | UTF-16 256 MiB / parallel floor | the same text in Shift_JIS / parallel floor | UTF-16 / Shift_JIS | target |")
print("|---|---|---|---|---|")
for cpus in sorted({1, cores}):
    u, j = means(f"utf16.cpus{cpus}"), means(f"utf16_sjis.cpus{cpus}")
    ru, rj = u["zanpiku"] / u["floor"], j["zanpiku"] / j["floor"]
    print(f"| {cpus} | {ru:.2f} ({u['zanpiku']*1000:.1f} / {u['floor']*1000:.1f} ms) "
          f"| {rj:.2f} ({j['zanpiku']*1000:.1f} / {j['floor']*1000:.1f} ms) | {ru / rj:.2f} | <= 1.10{mark(ru / rj, 1.10)} |")
print()
g = means("gzip")
r = g["zanpiku"] / g["floor"]
print(f"1 GiB access log, gzipped: zanpiku {g['zanpiku']*1000:.0f} ms, zlib inflating it to nowhere {g['floor']*1000:.0f} ms, "
      f"ratio {r:.2f} (target <= 1.15{mark(r, 1.15)}); ugrep -z -o {g['ugrep']*1000:.0f} ms, zanpiku / ugrep {g['zanpiku'] / g['ugrep']:.2f}")
w = means("xlsx")
r = w["zanpiku"] / w["floor"]
print(f"100 MB workbook (.xlsx): zanpiku {w['zanpiku']*1000:.0f} ms, zlib inflating every member to nowhere {w['floor']*1000:.0f} ms, "
      f"ratio {r:.2f} (target <= 1.15{mark(r, 1.15)}); ugrep -z -o {w['ugrep']*1000:.0f} ms, zanpiku / ugrep {w['zanpiku'] / w['ugrep']:.2f}")
print()
small = means("small")
r = small["zanpiku"] / small["whole"]
print(f"10,000 small files: zanpiku {small['zanpiku']*1000:.0f} ms, least converter keeping lists whole or absent "
      f"{small['whole']*1000:.0f} ms, ratio {r:.2f} (target <= 1.1{mark(r, 1.1)}); the least converter without "
      f"that promise {small['least']*1000:.0f} ms, ratio {small['zanpiku'] / small['least']:.2f}")
sizes = means("sizes")
print("| dense file | time | per GiB |")
print("|---|---|---|")
for mib in ("16", "256", "4096"):
    print(f"| {mib} MiB | {sizes[mib]*1000:.1f} ms | {sizes[mib] / (int(mib) / 1024):.2f} s |")
print()
print(f"| adversarial 64 MiB | zanpiku | byte-at-a-time model (-O2) | model / zanpiku |")
print("|---|---|---|---|")
for c in ("t", "m", "ftp", "mmm", "cr", "slash", "long", "short"):
    m = means(c)
    print(f"| {c} | {m['zanpiku']*1000:.1f} ms | {m['model']*1000:.1f} ms "
          f"| {m['model']/m['zanpiku']:.1f}x |")
print()
print(f"| 1 GiB, cold page cache | zanpiku | floor | read (dd) | zanpiku / floor | target | zanpiku / read "
      f"| lower quartiles: zanpiku / floor |")
print("|---|---|---|---|---|---|---|---|")
for c, t in (("dense1024", 1.05), ("sparse1024", 1.05)):
    m = means("cold_" + c)
    q = quartiles("cold_" + c)
    r = m["zanpiku"] / m["floor"]
    print(f"| {c[:-4]} | {m['zanpiku']*1000:.0f} ms | {m['floor']*1000:.0f} ms | {m['read']*1000:.0f} ms | {r:.2f} "
          f"| <= {t}{mark(r, t)} | {m['zanpiku'] / m['read']:.2f} "
          f"| {q['zanpiku']*1000:.0f} / {q['floor']*1000:.0f} ms = {q['zanpiku'] / q['floor']:.2f} |")
print("cold cache:", open("cold_how.txt").read().strip())
start = means("start")
print(f"start of the process (empty file): zanpiku {start['zanpiku']*1000:.2f} ms, "
      f"least program {start['least']*1000:.2f} ms, ratio {start['zanpiku']/start['least']:.2f}")
mem = dict(line.strip().split("=") for line in open("memory.txt"))
print()
peak = max(int(mem['peak_16']), int(mem['peak_1024'])) / 1024
print(f"peak resident memory: {int(mem['peak_16'])/1024:.1f} MiB on 16 MiB of input, "
      f"{int(mem['peak_1024'])/1024:.1f} MiB on 1 GiB (target <= 8 MiB{mark(peak, 8)})")
PY
