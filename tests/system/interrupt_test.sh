#!/usr/bin/env bash
# Runs interrupted part way: a large source is converted and the run killed at several moments
# by SIGKILL, SIGTERM, SIGINT and SIGHUP (the last also by closing a tmux pane). Each run is seen
# to start (it holds the source open) and is cut while it still holds it: mid-scan. Afterwards
# the folder holds the source alone, never a partial list nor a temporary file; the runs left
# alone give the model's list, byte for byte.
# Usage: interrupt_test.sh MODEL_LIST PROGRAM [WINE TERMINATE_HELPER]; MODEL_LIST writes the
# model's list of a file; with WINE, the Windows program runs under it, and is also ended by
# TerminateProcess from the helper.
set -u
set -m  # background runs get the signals' own actions, SIGINT included
model_list=$(readlink -f "$1")
program=$(readlink -f "$2")
wine=${3:-}
helper=${4:-}
work=$(mktemp -d)
trap 'tmux -S "$work/tmux.sock" kill-server 2>/dev/null; rm -rf "$work"' EXIT
passed=0 failed=0
export LC_ALL=C.UTF-8 WINEDEBUG=-all

# A 256 MiB source with an address every few hundred bytes, and an address cut by its end.
mkdir "$work/run"
line='some words before <a href="http://example.com/a/long/path/to/a/page.html">and after</a> '
line="$line$line ftp://files.example.org/pub/archive.tar.gz $line mms://media.example/stream"
line="$line $(head -c 60 /dev/zero | tr '\0' 'x')"
yes "$line" | head -c $((256 << 20)) > "$work/run/big.txt"
printf 'ftp://cut-by-the-end' >> "$work/run/big.txt"

source_arg() {  # the source as the program is given it
  if [ -n "$wine" ]; then echo "Z:$work/run/big.txt" | tr / '\\'; else echo "$work/run/big.txt"; fi
}
start_program() {
  if [ -n "$wine" ]; then "$wine" "$program" "$(source_arg)" > /dev/null 2>&1 &
  else "$program" "$(source_arg)" > /dev/null 2>&1 & fi
  pid=$!
}
now_ms() { date +%s%3N; }
# Wine lets go of a killed program's files when its server notices the end: up to 5 seconds.
let_go() {
  [ -n "$wine" ] || return 0
  for _ in $(seq 50); do ls -A "$work/run" | grep -q zanpiku || return 0; sleep 0.1; done
}

# The reference: the model's list, made without the program.
"$model_list" "$work/run/big.txt" "$work/reference.lst" || { echo "FAILED: no model list"; exit 1; }
# Whether process $1 holds the source open: it has started reading, and not yet finished.
# The shell's own test, with no process started: a busy machine delays the look by no more
# than the look itself, and a run of a tenth of a second is still seen early.
reading() {
  local fd
  for fd in "/proc/$1/fd/"*; do [ "$fd" -ef "$work/run/big.txt" ] && return 0; done 2>/dev/null
  return 1
}
# Waits until process $1 holds the source open; false when it never does.
seen_to_start() {
  for _ in $(seq 5000); do reading "$1" && return 0; kill -0 "$1" 2>/dev/null || return 1; sleep 0.002; done
  return 1
}
# The process of the program itself, natively or under Wine: the one that holds the source open.
program_pid() { for p in $(pgrep -f "big.txt"); do reading "$p" && { echo "$p"; return 0; }; done; return 1; }

# A run left alone gives the model's list; the time from its start being seen to its end (the
# best of three) sets the moments of the kills.
full_ms="" start_ms=""
for _ in 1 2 3; do
  t_start=$(now_ms)
  start_program
  seen_to_start "$pid" || { echo "FAILED: a run left alone was never seen to start"; exit 1; }
  t0=$(now_ms)
  # How long the program takes to open the source once started (under Wine, Wine's start too).
  [ -z "$start_ms" ] || [ $((t0 - t_start)) -lt "$start_ms" ] && start_ms=$((t0 - t_start))
  wait "$pid"
  ms=$(( $(now_ms) - t0 ))
  [ -z "$full_ms" ] || [ "$ms" -lt "$full_ms" ] && full_ms=$ms
  cmp "$work/run/big.lst" "$work/reference.lst" || { echo "FAILED: a whole run does not give the model's list"; exit 1; }
  rm "$work/run/big.lst"
done
echo "a whole run reads for ${full_ms} ms after ${start_ms} ms to start; the model's list has $(wc -c < "$work/reference.lst") bytes"

# After an interrupted run, cut mid-scan: the source alone.
settled() {  # what ended the run
  local names
  names=$(ls -A "$work/run" | tr '\n' ' ')
  if [ "$names" = "big.txt " ]; then
    passed=$((passed + 1)); cut_short=$((cut_short + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $1: the folder holds: $names"
    ls -la "$work/run"
    [ -f "$work/run/big.lst" ] && echo "big.lst: $(wc -c < "$work/run/big.lst") bytes"
    find "$work/run" -mindepth 1 ! -name big.txt -delete
  fi
}

# The run finished between the last look and the signal: its list is whole, as it must be, but
# the run was not cut; it is tried again.
finished_meanwhile() {
  [ "$(ls -A "$work/run" | tr '\n' ' ')" = "big.lst big.txt " ] && cmp -s "$work/run/big.lst" "$work/reference.lst" ||
    return 1
  rm "$work/run/big.lst"
  why="finished as it was ended"
}
# A run not seen to start, or not cut while it still read, proves nothing: it fails the test,
# after three more tries (a busy machine can delay a start, or let a run finish before its
# moment), each waiting half as long as the one before.
tries="1 2 3 4"
delay() {  # share in per cent, try: the seconds to wait
  awk "BEGIN { print $full_ms * $1 / 100000 / 2 ^ ($2 - 1) }"
}
not_cut() {  # what, why
  failed=$((failed + 1)); echo "FAILED: $1: $2"
}
cut_short=0
runs=0
for sig in KILL TERM INT HUP; do
  for share in 10 30 50 70; do
    runs=$((runs + 1))
    for try in $tries; do
      start_program
      seen_to_start "$pid" || { wait "$pid" 2>/dev/null; why="never seen to start"; continue; }
      sleep "$(delay "$share" "$try")"
      reading "$pid" || { wait "$pid" 2>/dev/null; rm -f "$work/run/big.lst"; why="finished before its moment"; continue; }
      kill -s "$sig" "$pid" 2>/dev/null
      wait "$pid" 2>/dev/null
      let_go
      why=""
      finished_meanwhile && continue
      break
    done
    if [ -n "$why" ]; then not_cut "SIG$sig at $share %" "$why, four times"; else settled "SIG$sig at $share %"; fi
  done
done

# SIGHUP as a terminal sends it when its window closes: tmux closes the pane under the program.
# Whether process $1 has a SIGHUP waiting for it, or is gone.
hung_up() {
  local pending mask
  pending=$(awk '/^(SigPnd|ShdPnd):/ { print $2 }' "/proc/$1/status" 2>/dev/null) || return 0
  [ -z "$pending" ] && return 0
  for mask in $pending; do (( 16#$mask & 1 )) && return 0; done
  return 1
}
for share in 20 60; do
  runs=$((runs + 1))
  # The pane's shell writes its number and becomes the program, so the program is known at once.
  if [ -n "$wine" ]; then cmd="echo \$\$ > '$work/pane.pid'; exec $wine $program '$(source_arg)'"
  else cmd="echo \$\$ > '$work/pane.pid'; exec $program '$(source_arg)'"; fi
  why=""
  for try in $tries; do
    why=""
    rm -f "$work/pane.pid"
    tmux -S "$work/tmux.sock" new-session -d -s t -x 100 -y 20 "$cmd"
    for _ in $(seq 500); do [ -s "$work/pane.pid" ] && break; sleep 0.01; done
    tpid=$(cat "$work/pane.pid" 2>/dev/null)
    if [ -z "$tpid" ] || ! seen_to_start "$tpid"; then
      why="never seen to start"; tmux -S "$work/tmux.sock" kill-server 2>/dev/null; sleep 0.5; rm -f "$work/run/big.lst"; continue
    fi
    sleep "$(delay "$share" "$try")"
    # The program is held where it is while the pane closes, however long tmux takes to close
    # it on a busy machine: the hang-up reaches it there. The system continues a session leader
    # it hangs up (and the test does too, once the hang-up is pending), and the program ends at
    # the signal before it runs on.
    kill -STOP "$tpid" 2>/dev/null
    reading "$tpid" || why="finished before its moment"
    tmux -S "$work/tmux.sock" kill-server 2>/dev/null
    for _ in $(seq 100); do hung_up "$tpid" && break; sleep 0.01; done
    kill -CONT "$tpid" 2>/dev/null
    for _ in $(seq 100); do kill -0 "$tpid" 2>/dev/null || break; sleep 0.1; done
    let_go
    [ -z "$why" ] && ! finished_meanwhile && break
    rm -f "$work/run/big.lst"
  done
  if [ -n "$why" ]; then not_cut "terminal closed at $share %" "$why, four times"; else settled "terminal closed at $share %"; fi
done

# TerminateProcess, as the task manager ends a program: the helper starts it, waits, ends it.
if [ -n "$helper" ]; then
  for share in 20 50 80; do
    runs=$((runs + 1))
    why=""
    # The helper's wait begins as it starts the program, whose start takes a while of its own:
    # a wait too short for it is lengthened, one that lets it finish is shortened.
    ms=$(( start_ms + full_ms * share / 100 ))
    for try in 1 2 3 4 5 6; do
      why=""
      "$wine" "$helper" "$ms" "$program" "$(source_arg)" > /dev/null 2>&1 & hpid=$!
      hp=""
      for _ in $(seq 1000); do hp=$(program_pid) && break; kill -0 "$hpid" 2>/dev/null || break; sleep 0.01; done
      [ -n "$hp" ] || why="never seen to start"
      wait "$hpid"; status=$?
      # The helper says 1 when it ended the program, 0 when the program had ended by itself.
      [ -z "$why" ] && [ "$status" -eq 0 ] && why="finished before its moment"
      [ -z "$why" ] && [ "$status" -ne 1 ] && why="the helper failed ($status)"
      let_go
      [ -z "$why" ] && ! finished_meanwhile && break
      rm -f "$work/run/big.lst"
      case $why in
        "never seen to start") ms=$((ms * 3 / 2)) ;;
        *) ms=$((ms * 2 / 3)) ;;
      esac
    done
    if [ -n "$why" ]; then not_cut "TerminateProcess at $share %" "$why, six times"; else settled "TerminateProcess at $share %"; fi
  done
fi
echo "$cut_short of $runs interrupted runs were cut mid-scan and left no list"

# A run after all that writes big.lst, not big(2).lst.
start_program
wait "$pid"
if cmp -s "$work/run/big.lst" "$work/reference.lst" && [ ! -e "$work/run/big(2).lst" ]; then
  passed=$((passed + 1))
else
  failed=$((failed + 1)); echo "FAILED: the run after the interrupted ones"; ls -la "$work/run"
fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$cut_short" -eq "$runs" ]
