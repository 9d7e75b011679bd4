#!/usr/bin/env bash
# Runs interrupted part way: a large source is converted and the run killed at several moments
# by SIGKILL, SIGTERM, SIGINT and SIGHUP (the last also by closing a tmux pane). Afterwards the
# folder holds the source alone or the source and its complete list, byte for byte: never a
# partial list, never a temporary file.
# Usage: interrupt_test.sh PROGRAM [WINE TERMINATE_HELPER]; with WINE, the Windows program runs
# under it, and is also ended by TerminateProcess from the helper.
set -u
set -m  # background runs get the signals' own actions, SIGINT included
program=$(readlink -f "$1")
wine=${2:-}
helper=${3:-}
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

# The complete list, from a run that is left alone; its time sets the moments of the kills.
t0=$(now_ms)
start_program
wait "$pid"
full_ms=$(( $(now_ms) - t0 ))
mv "$work/run/big.lst" "$work/reference.lst" || { echo "FAILED: the reference run made no list"; exit 1; }
echo "a whole run takes ${full_ms} ms; reference list of $(wc -c < "$work/reference.lst") bytes"

# After an interrupted run: the source alone, or the source and the complete list.
settled() {  # what ended the run
  local names
  names=$(ls -A "$work/run" | tr '\n' ' ')
  if [ "$names" = "big.txt " ]; then
    passed=$((passed + 1)); cut_short=$((cut_short + 1))
  elif [ "$names" = "big.lst big.txt " ] && cmp -s "$work/run/big.lst" "$work/reference.lst"; then
    passed=$((passed + 1)); rm -f "$work/run/big.lst"
  else
    failed=$((failed + 1))
    echo "FAILED: $1: the folder holds: $names"
    ls -la "$work/run"
    [ -f "$work/run/big.lst" ] && echo "big.lst: $(wc -c < "$work/run/big.lst") bytes"
    find "$work/run" -mindepth 1 ! -name big.txt -delete
  fi
}

cut_short=0
for sig in KILL TERM INT HUP; do
  for share in 15 40 65 90; do
    start_program
    sleep "$(awk "BEGIN { print $full_ms * $share / 100000 }")"
    kill -s "$sig" "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    let_go
    settled "SIG$sig at $share %"
  done
done

# SIGHUP as a terminal sends it when its window closes: tmux closes the pane under the program.
for share in 30 70; do
  if [ -n "$wine" ]; then cmd="$wine $program '$(source_arg)'"; else cmd="$program '$(source_arg)'"; fi
  tmux -S "$work/tmux.sock" new-session -d -s t -x 100 -y 20 "$cmd"
  sleep "$(awk "BEGIN { print $full_ms * $share / 100000 }")"
  tmux -S "$work/tmux.sock" kill-server 2>/dev/null
  for _ in $(seq 100); do pgrep -f "$work/run/big.txt|big.txt'" >/dev/null || break; sleep 0.1; done
  let_go
  settled "terminal closed at $share %"
done

# TerminateProcess, as the task manager ends a program.
if [ -n "$helper" ]; then
  for share in 20 50 80; do
    ms=$((full_ms * share / 100))
    "$wine" "$helper" "$ms" "$program" "$(source_arg)" > /dev/null 2>&1
    let_go
    settled "TerminateProcess at $share %"
  done
fi
echo "$cut_short of the interrupted runs left no list, the others the complete one"

# A run after all that writes big.lst, not big(2).lst.
start_program
wait "$pid"
if cmp -s "$work/run/big.lst" "$work/reference.lst" && [ ! -e "$work/run/big(2).lst" ]; then
  passed=$((passed + 1))
else
  failed=$((failed + 1)); echo "FAILED: the run after the interrupted ones"; ls -la "$work/run"
fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$cut_short" -gt 0 ]
