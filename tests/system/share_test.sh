#!/usr/bin/env bash
# A folder shared by two machines, as two PCs share a NAS folder: sshfs mounted twice over the
# loopback from a private sshd (key-only login, a free port), the runs of the second "machine"
# under a host name of their own (a UTS namespace). A run never removes another machine's list
# in progress, runs at once on both sides all end whole, a killed run's temporary file from
# another machine is left while fresh and removed when old, and a name another machine deleted
# (still in this side's cache of names) is passed over, never opened.
# Usage: share_test.sh PROGRAM
set -u
program=$(readlink -f "$1")
[ "$(id -u)" -eq 0 ] || { echo "a private sshd and FUSE mounts need root: skipped"; exit 77; }
for tool in /usr/sbin/sshd sshfs ssh-keygen unshare fusermount; do
  command -v "$tool" >/dev/null ||
    { echo "$tool is not installed: skipped"; [ -n "${ZANPIKU_NO_SKIPS:-}" ] && exit 1; exit 77; }
done
[ -e /dev/fuse ] || { echo "no /dev/fuse on this machine: skipped"; exit 77; }
work=$(mktemp -d)
chmod 755 "$work"
share="$work/share" a="$work/a" b="$work/b"
mkdir -p "$share" "$a" "$b" "$work/ssh" /run/sshd
sshd_pid=""
cleanup() {
  fusermount -u -z "$a" 2>/dev/null; fusermount -u -z "$b" 2>/dev/null
  jobs -p | xargs -r kill -9 2>/dev/null
  wait 2>/dev/null
  [ -n "$sshd_pid" ] && kill "$sshd_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# The private sshd: its own host key, one client key, the loopback only, a free port.
ssh-keygen -q -t ed25519 -N '' -f "$work/ssh/host" && ssh-keygen -q -t ed25519 -N '' -f "$work/ssh/client" || exit 1
cp "$work/ssh/client.pub" "$work/ssh/authorized_keys"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat > "$work/ssh/sshd_config" <<CONFIG
ListenAddress 127.0.0.1
Port $port
HostKey $work/ssh/host
AuthorizedKeysFile $work/ssh/authorized_keys
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
StrictModes no
UsePAM no
Subsystem sftp internal-sftp
PidFile $work/ssh/sshd.pid
CONFIG
/usr/sbin/sshd -D -e -f "$work/ssh/sshd_config" 2>"$work/ssh/log" & sshd_pid=$!
disown "$sshd_pid"
for _ in $(seq 50); do (exec 3<>/dev/tcp/127.0.0.1/"$port") 2>/dev/null && break; sleep 0.1; done
mount_share() {  # mount point, then sshfs options
  local at=$1; shift
  sshfs "root@127.0.0.1:$share" "$at" -p "$port" -o IdentityFile="$work/ssh/client" \
    -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR "$@"
}
# Side a keeps names in its cache for a while, as a NAS mount does; side b does not.
mount_share "$a" -o cache=yes -o attr_timeout=30 -o entry_timeout=30 2>"$work/mount.err" &&
  mount_share "$b" -o cache=no 2>>"$work/mount.err" ||
  { echo "sshfs cannot mount here: skipped ($(cat "$work/mount.err"))"; exit 77; }

passed=0 failed=0
check() {
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $name"; fi
}
run_on() {  # a or b, then arguments: the program as that machine runs it
  local side=$1; shift
  if [ "$side" = b ]; then
    LC_ALL=C.UTF-8 unshare --uts sh -c 'hostname machine-b && exec "$0" "$@"' "$program" "$@" </dev/null
  else
    LC_ALL=C.UTF-8 "$program" "$@" </dev/null
  fi
}
# The same in the background, with $! the program itself (so that it can be killed).
start_on_a() { (LC_ALL=C.UTF-8 exec "$program" "$@" </dev/null >/dev/null) & }
temporaries() { find "$share/$1" -maxdepth 1 -name '.zanpiku-*' | wc -l; }
. "$(dirname "$0")/address_lists.sh"

name="a run on one machine leaves the other machine's list in progress alone"
busy_elsewhere() {
  local d=busy
  mkdir -p "$share/$d"
  make_source "$share/$d/big.html" 1500000 b
  echo "ftp://small " > "$share/$d/small.txt"
  (LC_ALL=C.UTF-8 exec "$program" "$a/$d/big.html" </dev/null >"$work/big.out" 2>&1) & local big=$!
  for _ in $(seq 300); do [ "$(temporaries $d)" -gt 0 ] && break; sleep 0.05; done
  # The big run is held still while the other machine's run converts: alive, its list in
  # progress, however soon it would have ended.
  kill -STOP $big
  [ "$(temporaries $d)" -gt 0 ] || { kill -CONT $big; echo "the big run made no temporary file"; return 1; }
  run_on b "$b/$d/small.txt" >/dev/null || { kill -CONT $big; echo "the small run failed"; return 1; }
  kill -CONT $big
  wait $big || { echo "the big run failed:"; cat "$work/big.out"; return 1; }
  cmp -s "$share/$d/big.lst" <(expected_list 1500000 b) && [ "$(cat "$share/$d/small.lst")" = $'ftp://small\r' ] &&
    [ "$(temporaries $d)" -eq 0 ]
}
check busy_elsewhere

name="six runs at once on two machines, all wanting page.lst, all end whole"
six_at_once() {
  local d=six round i
  for round in $(seq 5); do
    rm -rf "$share/$d"; mkdir -p "$share/$d"
    for i in 1 2 3 4 5 6; do make_source "$share/$d/page.$i" 20000 "r$i"; done
    local pids=()
    for i in 1 2 3 4 5 6; do
      if [ $((i % 2)) -eq 0 ]; then run_on b "$b/$d/page.$i" >"$work/out$i" & else run_on a "$a/$d/page.$i" >"$work/out$i" & fi
      pids+=($!)
    done
    for i in 1 2 3 4 5 6; do
      wait "${pids[$((i - 1))]}" || { echo "round $round: run $i failed:"; cat "$work/out$i"; return 1; }
    done
    local lists wanted
    lists=$(cat "$share/$d"/page*.lst 2>/dev/null | sort | md5sum)
    wanted=$(for i in 1 2 3 4 5 6; do expected_list 20000 "r$i"; done | sort | md5sum)
    [ "$lists" = "$wanted" ] || { echo "round $round: lists lost or mixed: $(ls -A "$share/$d" | tr '\n' ' ')"; return 1; }
    [ "$(temporaries $d)" -eq 0 ] || { echo "round $round: a temporary file stayed"; return 1; }
  done
}
check six_at_once

name="another machine's temporary file stays while fresh and goes when a day old"
other_machine_leftover() {
  local d=leftover left=".zanpiku-machine-c-4242-0.tmp"
  mkdir -p "$share/$d"
  echo "ftp://x " > "$share/$d/one.txt"; echo "ftp://y " > "$share/$d/two.txt"
  echo "part of a list" > "$share/$d/$left"
  run_on a "$a/$d/one.txt" >/dev/null || return 1
  [ -e "$share/$d/$left" ] || { echo "a fresh one was removed"; return 1; }
  touch -d '2 days ago' "$share/$d/$left"
  run_on b "$b/$d/two.txt" >/dev/null || return 1
  [ ! -e "$share/$d/$left" ] || { echo "a day-old one stayed"; return 1; }
}
check other_machine_leftover

name="a killed run's temporary file of this machine goes with the next run there"
own_leftover() {
  local d=killed
  mkdir -p "$share/$d"
  make_source "$share/$d/big.html" 1500000 k
  echo "ftp://small " > "$share/$d/small.txt"
  start_on_a "$a/$d/big.html"; local big=$!
  for _ in $(seq 300); do [ "$(temporaries $d)" -gt 0 ] && break; sleep 0.05; done
  kill -9 $big; wait $big 2>/dev/null
  [ "$(temporaries $d)" -gt 0 ] || { echo "the killed run left no temporary file"; return 1; }
  run_on b "$b/$d/small.txt" >/dev/null || return 1
  [ "$(temporaries $d)" -gt 0 ] || { echo "the other machine removed it"; return 1; }
  run_on a "$a/$d/small.txt" >/dev/null || return 1
  [ "$(temporaries $d)" -eq 0 ] || { echo "this machine's next run left it"; return 1; }
}
check own_leftover

# Names are looked at, never opened, and only an open would ask the server: a name still in this
# side's cache is passed over like a taken one. Nothing is lost or replaced either way.
name="a list another machine deleted, still in this side's cache, is passed over for the next name"
stale_cache() {
  local d=cache
  mkdir -p "$share/$d"
  echo "ftp://new " > "$share/$d/page.html"
  echo "old" > "$share/$d/page.lst"
  [ -e "$a/$d/page.lst" ] || return 1  # side a looks, and keeps the name in its cache
  rm "$b/$d/page.lst"
  run_on a "$a/$d/page.html" >"$work/cache.out" || { cat "$work/cache.out"; return 1; }
  [ "$(cat "$share/$d/page(2).lst" 2>/dev/null)" = $'ftp://new\r' ] && [ ! -e "$share/$d/page.lst" ] ||
    { ls -A "$share/$d"; return 1; }
}
check stale_cache

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
