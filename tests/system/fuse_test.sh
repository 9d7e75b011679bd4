#!/usr/bin/env bash
# The program on an exFAT file system through FUSE, as on USB sticks and SD cards: no unnamed
# files, no hard links, no rename that refuses to replace. Lists are named without replacing
# anything, runs at once in one folder lose nothing, and temporary files of killed runs are
# cleared by the next run. Usage: fuse_test.sh PROGRAM
set -u
program=$(readlink -f "$1")
# A skip exits 77, which CTest shows as a skip. Under the test command (ZANPIKU_NO_SKIPS set) a
# tool it installs that is missing fails instead: that is a missing install step.
skip() { echo "$1: skipped"; exit 77; }
missing() { echo "$1 is not installed"; [ -n "${ZANPIKU_NO_SKIPS:-}" ] && exit 1; skip "$1 is not installed"; }
[ "$(id -u)" -eq 0 ] || skip "mounting an exFAT image needs root"
command -v mount.exfat-fuse >/dev/null && command -v mkfs.exfat >/dev/null || missing "exfat-fuse or exfatprogs"
work=$(mktemp -d)
mnt="$work/mnt"
loop=""
cleanup() {
  jobs -p | xargs -r kill -9 2>/dev/null
  wait 2>/dev/null
  umount "$mnt" 2>/dev/null
  [ -n "$loop" ] && losetup -d "$loop" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
truncate -s 512M "$work/image"
mkfs.exfat "$work/image" >/dev/null || { echo "FAILED: mkfs.exfat"; exit 1; }
loop=$(losetup -f --show "$work/image") || skip "no loop device on this machine"
mkdir "$mnt"
mount.exfat-fuse "$loop" "$mnt" 2>"$work/mount.err" || skip "FUSE mount refused ($(cat "$work/mount.err"))"
passed=0 failed=0
check() {
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $name"; fi
}
run() { LC_ALL=C.UTF-8 "$program" "$@" </dev/null; }
# The same in the background, with $! the program itself.
start_run() { LC_ALL=C.UTF-8 "$program" "$@" </dev/null >/dev/null & }
temporaries() { find "$1" -maxdepth 1 -name '.zanpiku-*' | wc -l; }
# A source of n addresses, and its list.
. "$(dirname "$0")/address_lists.sh"

name="a list on exFAT is whole, and no temporary file stays"
plain_run() {
  local d="$mnt/plain"; mkdir -p "$d"
  make_source "$d/page.html" 1000 p
  run "$d/page.html" >/dev/null || return 1
  cmp -s "$d/page.lst" <(expected_list 1000 p) && [ "$(temporaries "$d")" -eq 0 ]
}
check plain_run

# Two runs at once, converting page.html and page.txt: both want page.lst. One gets it, the other
# page(2).lst; neither list is ever lost or replaced.
name="two runs at once in one folder never lose a list"
two_at_once() {
  local d="$mnt/race" round
  for round in $(seq 100); do
    rm -rf "$d"; mkdir -p "$d"
    make_source "$d/page.html" 3000 h
    make_source "$d/page.txt" 3000 t
    LC_ALL=C.UTF-8 "$program" "$d/page.html" </dev/null >"$work/out1" & local one=$!
    LC_ALL=C.UTF-8 "$program" "$d/page.txt" </dev/null >"$work/out2" & local two=$!
    wait $one || { echo "round $round: the first run failed"; cat "$work/out1"; return 1; }
    wait $two || { echo "round $round: the second run failed"; cat "$work/out2"; return 1; }
    local lists
    lists=$(cat "$d/page.lst" "$d/page(2).lst" 2>/dev/null | sort | md5sum)
    local wanted
    wanted=$( { expected_list 3000 h; expected_list 3000 t; } | sort | md5sum)
    [ "$lists" = "$wanted" ] || { echo "round $round: a list was lost: $(ls -A "$d" | tr '\n' ' ')"; return 1; }
    [ "$(temporaries "$d")" -eq 0 ] || { echo "round $round: a temporary file stayed"; return 1; }
  done
}
check two_at_once

# A run killed outright leaves its temporary file; the next run in that folder removes it, while
# the temporary file of a run still at work stays and that run ends whole.
big_count=1500000
make_source "$work/big.html" $big_count b
# Starts converting a copy of the big source in a folder (beside small.txt) and waits until its
# temporary file stands there; big_pid is that run.
start_big_run() {
  mkdir -p "$1"
  cp "$work/big.html" "$1/big.html"
  echo "ftp://small " > "$1/small.txt"
  start_run "$1/big.html"; big_pid=$!
  for _ in $(seq 200); do [ "$(temporaries "$1")" -gt 0 ] && break; sleep 0.05; done
}
name="after SIGKILL, the next run in the folder leaves no temporary file"
killed_then_cleared() {
  local d="$mnt/killed"
  start_big_run "$d"
  kill -9 $big_pid; wait $big_pid 2>/dev/null
  [ "$(temporaries "$d")" -gt 0 ] || { echo "the killed run had no temporary file to leave"; return 1; }
  run "$d/small.txt" >/dev/null || return 1
  [ "$(temporaries "$d")" -eq 0 ] || { echo "the temporary file stayed"; ls -A "$d"; return 1; }
  [ ! -e "$d/big.lst" ] && [ "$(cat "$d/small.lst")" = $'ftp://small\r' ]
}
check killed_then_cleared

name="a run at work keeps its temporary file while another converts, and ends whole"
busy_is_kept() {
  local d="$mnt/busy"
  start_big_run "$d"
  # The big run is held still while the other converts: alive, its lock on its temporary file
  # held, as a run at work is, however soon it would have ended (it once ended its list between
  # the other run and the look at the folder, on a loaded machine).
  kill -STOP $big_pid
  [ "$(temporaries "$d")" -eq 1 ] || { kill -CONT $big_pid; echo "the big run ended too soon to tell"; return 1; }
  run "$d/small.txt" >/dev/null || { kill -CONT $big_pid; return 1; }
  local kept
  kept=$(temporaries "$d")
  kill -CONT $big_pid
  [ "$kept" -eq 1 ] || { echo "the working run's temporary file was removed"; return 1; }
  wait $big_pid || { echo "the big run failed"; return 1; }
  cmp -s "$d/big.lst" <(expected_list $big_count b) && [ "$(temporaries "$d")" -eq 0 ]
}
check busy_is_kept

name="a file-size limit on exFAT fails the file and leaves no temporary file"
size_limit() {
  local d="$mnt/limit"; mkdir -p "$d"
  make_source "$d/page.html" 20000 l
  echo "mms://fine " > "$d/ok.txt"
  (ulimit -f 64; run "$d/page.html" "$d/ok.txt" >"$work/out") && return 1
  grep -q "page.lstの書き込みに失敗" "$work/out" && grep -q "成功:1" "$work/out" || { cat "$work/out"; return 1; }
  [ ! -e "$d/page.lst" ] && [ "$(temporaries "$d")" -eq 0 ]
}
check size_limit

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
