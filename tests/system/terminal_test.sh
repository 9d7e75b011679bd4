#!/usr/bin/env bash
# The key wait in a real terminal: tmux runs the program, sends keys and reads the screen.
# Usage: terminal_test.sh PROGRAM [WINE]; with WINE, the Windows program runs under it in a
# Japanese locale (code page 932).
set -u
program=$(readlink -f "$1")
locale=C.UTF-8
if [ $# -ge 2 ]; then
  program="env WINEDEBUG=-all $2 $program"
  locale=ja_JP.UTF-8
fi
# Without tmux the test is skipped (77), except under the test command, which installs it.
command -v tmux >/dev/null || { echo "tmux is not installed: skipped"; [ -n "${ZANPIKU_NO_SKIPS:-}" ] && exit 1; exit 77; }
work=$(mktemp -d)
# Each run gets a server of its own, so that none is met while it is still shutting down.
runs=0
socket="$work/tmux.0.sock"
trap 'for s in "$work"/tmux.*.sock; do tmux -S "$s" kill-server 2>/dev/null; done
      [ "$locale" != C.UTF-8 ] && wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
# Under Wine, a prefix of its own with its own server kept running: in a prefix where large
# sources had been converted before, Wine took 10 s to end every program run in a terminal
# after its key (its desktop process was started afresh for each run); a fresh prefix does not.
if [ "$locale" != C.UTF-8 ]; then
  export WINEPREFIX="$work/wineprefix"
  mkdir -p "$WINEPREFIX"
  wineserver -p || { echo "wineserver did not start"; exit 1; }
  wineboot -i >/dev/null 2>&1
fi
passed=0 failed=0

screen() { tmux -S "$socket" capture-pane -p -t t 2>/dev/null; }
# Waits for text on the screen: up to 10 seconds, 30 under Wine, whose start is slow on a busy
# machine. Says what it waited for when the time is up.
patience=100
[ "$locale" != C.UTF-8 ] && patience=300
await() {
  for _ in $(seq "$patience"); do screen | grep -qF -- "$1" && return 0; sleep 0.1; done
  echo "not on the screen after $((patience / 10)) s: $1"
  return 1
}
# The screen without its empty lines at the end, and every byte the terminal was sent (control
# bytes shown as ^X).
show_terminal() {
  screen | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}' | sed 's/^/  | /'
  echo "  what the terminal was sent:"; cat -v "$work/sent.$runs" 2>/dev/null | head -c 4000 | sed 's/^/  > /'; echo
}
# Runs one check. Under Wine a check that fails is run once more after showing what happened:
# Wine's terminal console now and then starts a program without a working console on a busy
# machine. A fault of the program fails both times.
check() {
  local began=${EPOCHREALTIME/[.,]/}
  check_once "$@"
  local ms=$(( (${EPOCHREALTIME/[.,]/} - began) / 1000 ))
  printf '%d.%03d s: %s\n' $((ms / 1000)) $((ms % 1000)) "$name"
}
check_once() {
  if "$@"; then passed=$((passed + 1)); return; fi
  if [ "$locale" != C.UTF-8 ]; then
    echo "first try failed under Wine: $name"; show_terminal
    if "$@"; then passed=$((passed + 1)); echo "passed on the second try: $name"; return; fi
  fi
  failed=$((failed + 1)); echo "FAILED: $name"; show_terminal
}

# Runs the program in a fresh terminal; the pane records the terminal mode before and after.
start() {
  tmux -S "$socket" kill-server 2>/dev/null
  runs=$((runs + 1))
  socket="$work/tmux.$runs.sock"
  cat > "$work/pane.sh" <<PANE
cd "$work"
stty -g > "$work/mode.before"
$1
echo "EXIT=\$?"
stty -g > "$work/mode.after"
echo DONE
sleep 600
PANE
  # The pane's script waits until the pane's bytes are being recorded.
  tmux -S "$socket" -u new-session -d -s t -x 120 -y 30 \
    "while [ ! -e $work/piped.$runs ]; do sleep 0.05; done; env LC_ALL=$locale bash $work/pane.sh"
  tmux -S "$socket" pipe-pane -t t -o "cat > $work/sent.$runs"
  touch "$work/piped.$runs"
}

# Under the test command each key check once took 10 s longer than by hand under Wine: where a
# check is slow, says how long the program took to end after the key and the shell to go on
# after it, and which Wine processes are alive then.
slow_exit_report() {  # when the key was sent, when EXIT= showed (microseconds)
  local now=${EPOCHREALTIME/[.,]/}
  (( now - $1 > 5000000 )) || return 0
  echo "slow: $(( ($2 - $1) / 1000 )) ms from the key to EXIT=, $(( (now - $2) / 1000 )) ms from EXIT= to DONE"
  ps -eo pid,etime,stat,args | grep -Ei 'wine|\.exe' | grep -v grep | sed 's/^/  ps: /'
}

# A wait after a failure is ended by a key, and the terminal is left as it was.
ends_wait() {
  start "$program missing.txt"
  await "失敗:1" || return 1
  sleep 0.5
  screen | grep -q "EXIT=" && { echo "did not wait"; return 1; }
  tmux -S "$socket" send-keys -t t "$@"
  local sent=${EPOCHREALTIME/[.,]/}
  await "EXIT=" || return 1
  local shown=${EPOCHREALTIME/[.,]/}
  await "DONE" || return 1
  slow_exit_report "$sent" "$shown"
  screen | grep -q "EXIT=1" || { echo "the exit status shown is not 1"; return 1; }
  cmp -s "$work/mode.before" "$work/mode.after" || { echo "terminal mode changed"; return 1; }
}
# Keys that do not count leave the program waiting.
still_waits() {
  start "$program missing.txt"
  await "失敗:1" || return 1
  tmux -S "$socket" send-keys -t t "$@"
  sleep 1
  ! screen | grep -q "EXIT="
}

keys="a F1 Left Right Home End PageUp PageDown IC DC Escape Enter C-c F12 M-x"
# Wine's terminal console knows Home and End only as ESC [ H and ESC [ F, and ends the process
# itself on Ctrl+C: those are sent in its own words, or left out.
[ -n "$locale" ] && [ "$locale" != C.UTF-8 ] && keys="a F1 Left Right PageUp PageDown IC DC Escape Enter F12 M-x"
for key in $keys; do
  name="key $key ends the wait"; check ends_wait "$key"
done
name="ESC [ H (Home) ends the wait"; check ends_wait -H 1b 5b 48
name="an unknown escape sequence does not end the wait"
check still_waits -H 1b 5b 32 30 30 7e

name="no argument: the prompt, then a key ends the wait"
no_argument() {
  start "$program"
  await "ドロップしてください" || return 1
  sleep 0.5
  screen | grep -q "EXIT=" && { echo "did not wait"; return 1; }
  tmux -S "$socket" send-keys -t t x
  await "EXIT=0"
}
check no_argument

# Redirections do not change where the key comes from: the wait reads the terminal itself.
waits_redirected() {  # the redirections
  start "$program missing.txt $1"
  sleep 1.5
  screen | grep -q "EXIT=" && { echo "did not wait"; return 1; }
  tmux -S "$socket" send-keys -t t z
  await "EXIT=1"
}
# Wine ties its terminal console to standard input, so this one is for the native program only.
if [ "$locale" = C.UTF-8 ]; then
  name="standard input from a file: the wait still reads the terminal"
  check waits_redirected "< /dev/null"
fi
name="standard output to a file: the program still waits after a failure"
check waits_redirected "> $work/out.txt"

# Output to a pipe is all there before the wait: the reader shows it while the key is awaited.
name="piped output is shown before the wait"
piped_before_wait() {
  echo "ftp://x " > "$work/ok.txt"
  start "$program ok.txt missing.txt | cat"
  # Piped output is written in blocks, so even the echoed name shows only once it is flushed.
  # (Under Wine the pipe carries code page 932, which this terminal shows as other characters.)
  await "missing.txt" || { echo "the output did not come before the wait"; return 1; }
  screen | grep -q "EXIT=" && { echo "did not wait"; return 1; }
  tmux -S "$socket" send-keys -t t z
  await "EXIT="
}
check piped_before_wait

# A signal that ends the program during the wait leaves the terminal as it found it, also where
# the shell does not put it back itself (the pane's script does not).
if [ "$locale" = C.UTF-8 ]; then
  for sig in INT TERM HUP QUIT USR1 USR2 ALRM VTALRM PROF XCPU IO; do
    name="SIG$sig during the wait: the terminal is put back"
    killed_in_wait() {
      start "sh -c 'echo \$\$ > $work/pid; exec $program missing.txt'"
      await "失敗:1" || return 1
      sleep 0.5
      kill -s "$1" "$(cat "$work/pid")"
      await "DONE" || return 1
      cmp -s "$work/mode.before" "$work/mode.after" || { echo "terminal mode changed"; return 1; }
    }
    check killed_in_wait "$sig"
  done
fi

# A stop during the wait (Ctrl+Z, or TSTP, TTIN, TTOU sent) gives the shell its terminal back as
# it was before the process stops; continued in the foreground (fg), the wait takes its own mode
# again and a key ends it. The pane's shell runs the program as a job of its own (set -m): a
# process group without job control is orphaned, and the kernel does not stop it at all.
if [ "$locale" = C.UTF-8 ]; then
  for sig in TSTP TTIN TTOU; do
    name="SIG$sig during the wait: the terminal is put back while stopped, the wait goes on after fg"
    stopped_in_wait() {
      rm -f "$work/go"
      start "set -m; sh -c 'echo \$\$ > $work/pid; exec env --default-signal=TSTP,TTIN,TTOU $program missing.txt'; echo STOPPED; while [ ! -e $work/go ]; do sleep 0.1; done; fg"
      await "失敗:1" || return 1
      sleep 0.5
      kill -s "$1" "$(cat "$work/pid")"
      await "STOPPED" || return 1
      local tty
      tty=$(tmux -S "$socket" display-message -p -t t '#{pane_tty}')
      stty -g < "$tty" > "$work/mode.stopped"
      cmp -s "$work/mode.before" "$work/mode.stopped" || { echo "the terminal stayed raw while stopped"; touch "$work/go"; return 1; }
      touch "$work/go"
      sleep 1
      stty -g < "$tty" > "$work/mode.continued"
      cmp -s "$work/mode.before" "$work/mode.continued" && { echo "continued, the wait did not take its mode again"; return 1; }
      screen | grep -q "EXIT=" && { echo "the wait ended by itself"; return 1; }
      tmux -S "$socket" send-keys -t t z
      await "DONE" || return 1
      screen | grep -q "EXIT=1" || { echo "the exit status shown is not 1"; return 1; }
      cmp -s "$work/mode.before" "$work/mode.after" || { echo "terminal mode changed"; return 1; }
    }
    check stopped_in_wait "$sig"
  done
fi

# Started in the background from dash and brought back with fg: the run stops when it first asks
# for the terminal, waits for a key once in the foreground, and leaves the terminal as the shell
# had it (an interrupted terminal call is made again; the mode put back is read in the foreground).
if [ "$locale" = C.UTF-8 ] && command -v dash >/dev/null; then
  name="a run started with & and brought back with fg waits for its key and leaves the terminal sane"
  background_then_fg() {
    start "dash -i"
    sleep 0.5
    tmux -S "$socket" send-keys -t t "$program missing.txt &" Enter
    await "失敗:1" || return 1
    sleep 1
    tmux -S "$socket" send-keys -t t "fg" Enter
    sleep 1.5
    local tty
    tty=$(tmux -S "$socket" display-message -p -t t '#{pane_tty}')
    stty -a < "$tty" | grep -q -- "-icanon" || { echo "after fg the key wait is not held (the terminal is not in its mode)"; return 1; }
    tmux -S "$socket" send-keys -t t "echo WAITED=\$?" Enter
    sleep 0.5
    screen | grep -q "WAITED=" && { echo "the run ended before its key"; return 1; }
    # The key ends the wait; the line typed before it was read as keys, so it is typed again.
    tmux -S "$socket" send-keys -t t z
    sleep 1
    tmux -S "$socket" send-keys -t t "echo AFTER=\$?" Enter
    await "AFTER=" || return 1
    local mode
    mode=$(stty -a < "$tty")
    for flag in icanon echo icrnl; do
      grep -qE -- "(^|[ ;])$flag( |;|$)" <<< "$mode" || { echo "the terminal was left with -$flag"; return 1; }
    done
  }
  check background_then_fg
elif [ "$locale" = C.UTF-8 ] && [ -n "${ZANPIKU_NO_SKIPS:-}" ]; then
  echo "FAILED: no dash"; failed=$((failed + 1))
fi

name="a run in which everything succeeded never waits"
all_succeed() {
  echo "ftp://x " > "$work/ok.txt"
  start "$program ok.txt"
  await "EXIT=0"
}
check all_succeed

name="a key typed before the wait ends it at once"
typed_ahead() {
  start "sleep 2; $program missing.txt"
  sleep 0.5
  tmux -S "$socket" send-keys -t t q
  # The mode is recorded after EXIT= is shown: DONE says it is there to compare.
  await "DONE" || return 1
  screen | grep -q "EXIT=1" || { echo "the exit status shown is not 1"; return 1; }
  cmp -s "$work/mode.before" "$work/mode.after" || { echo "terminal mode changed"; return 1; }
}
check typed_ahead

# Runs the program on a long file in the folder: a progress line must show while it runs, and
# the finished screen be the transcript alone; the list must be the bytes printf makes of $2.
shows_progress_then_transcript() {  # file, list as a printf format
  local base=${1%.*}
  start "$program $1"
  local seen=0
  for _ in $(seq 1200); do
    if screen | grep -qE "読み込み中 [0-9]+% \([0-9]+件\)"; then seen=1; break; fi
    screen | grep -q "EXIT=" && break
    sleep 0.1
  done
  [ "$seen" -eq 1 ] || { echo "no progress line was seen"; return 1; }
  for _ in $(seq 1200); do screen | grep -q "DONE" && break; sleep 0.1; done
  local expected
  expected=$(printf '%s\n' "***Zanpiku***" "アイコンにドロップされたファイルから\"ttp://～\"などを抽出して" \
             "同じフォルダにlstファイルを保存します。" "" "$1" "" "成功:1" "EXIT=0")
  [ "$(screen | head -8)" = "$expected" ] || { echo "the finished screen is not the transcript"; screen | head -10; return 1; }
  # shellcheck disable=SC2059
  cmp "$work/$base.lst" <(printf "$2") || { echo "the list is not the one expected:"; od -c "$work/$base.lst" | head; return 1; }
}

# A long conversion shows a progress line under its path while it runs, and takes it away: the
# finished screen is the transcript alone. The source is a sparse file of 5 GiB (no disk used)
# with addresses at its start, across and after the 4 GiB mark and near its end: its list is
# exactly those four, so a read offset that lost its high half would show.
name="a long conversion shows its progress, then the screen holds only the transcript"
put_at() { printf '%s' "$2" | dd of="$work/big.bin" bs=1 seek="$1" conv=notrunc 2>/dev/null; }
progress_line() {
  rm -f "$work/big.bin" "$work/big.lst"
  truncate -s 5G "$work/big.bin" || return 1
  put_at 0 'ftp://start '
  put_at $(( (4 << 30) - 8 )) 'mms://across '
  put_at $(( (4 << 30) + 100 )) 'ftp://beyond '
  put_at $(( (5 << 30) - 100 )) 'ttp://last '
  shows_progress_then_transcript big.bin 'ftp://start\r\nmms://across\r\nftp://beyond\r\nhttp://last\r\n'
}
check progress_line
rm -f "$work/big.bin"

# A zip archive shows its progress too (drawn from the scan's thread while another reads ahead):
# a stored member of 3 GiB of zeros (sparse, no disk used), then a member holding an address.
name="a long zip archive shows its progress, then the screen holds only the transcript"
zip_progress() {
  rm -f "$work/big.zip" "$work/big.lst"
  python3 - "$work/big.zip" <<'PY' || return 1
import struct, sys, zlib
size = 3 << 30
crc, left, zeros = 0, size, bytes(1 << 24)
while left:
    k = min(left, len(zeros)); crc = zlib.crc32(zeros[:k], crc); left -= k
text = b"ftp://zip-end.example/ "
with open(sys.argv[1], "wb") as f:
    def local(name, crc, n):
        return struct.pack("<IHHHHHIIIHH", 0x04034b50, 20, 0, 0, 0, 0, crc, n, n, len(name), 0) + name
    entries, at = [], 0
    head = local(b"zeros", crc, size); f.write(head); f.seek(size, 1)
    entries.append((b"zeros", crc, size, 0)); at = len(head) + size
    head = local(b"end.txt", zlib.crc32(text), len(text)); f.write(head + text)
    entries.append((b"end.txt", zlib.crc32(text), len(text), at)); at += len(head) + len(text)
    directory = b"".join(struct.pack("<IHHHHHHIIIHHHHHII", 0x02014b50, 20, 20, 0, 0, 0, 0, c, n, n, len(m), 0, 0, 0, 0, 0, o) + m
                         for m, c, n, o in entries)
    f.write(directory + struct.pack("<IHHHHIIH", 0x06054b50, 0, 0, 2, 2, len(directory), at, 0))
PY
  shows_progress_then_transcript big.zip 'ftp://zip-end.example/\r\n'
}
check zip_progress
rm -f "$work/big.zip"

# Names that would drive the terminal: an OSC that sets the title and an SGR that colours the
# text, a line feed that would make a false count line, a direction override. On the terminal
# each such character is shown visibly (natively '\' and octal, under Wine '?'), the title stays
# and the files are converted all the same; the terminal is never sent the sequences.
name="hostile names are shown escaped and never drive the terminal"
hostile_names() {
  local title=$'a\e]2;PWNED\a\e[31mred.html' false_count=$'b\n成功:2\n.txt' override=$'c\u202elmth.txt'
  for n in "$title" "$override" "$false_count"; do printf 'ftp://x ' > "$work/$n"; done
  if [ "$locale" = C.UTF-8 ]; then
    start "$program \$'a\\e]2;PWNED\\a\\e[31mred.html' \$'c\\u202elmth.txt' \$'b\\n成功:2\\n.txt'"
    await "DONE" || return 1
    local expected=("a\\033]2;PWNED\\007\\033[31mred.html" 'c\342\200\256lmth.txt' 'b\012成功:2\012.txt' "成功:3" "EXIT=0")
    local converted=("$title" "$override" "$false_count")
  else
    # Windows names hold no control characters: the first file cannot be opened there, and its
    # failure line shows the name as safely as the echo. The run then waits for a key.
    start "$program \$'a\\e]2;PWNED\\a\\e[31mred.html' \$'c\\u202elmth.txt'"
    await "失敗:1" || return 1
    tmux -S "$socket" send-keys -t t x
    await "DONE" || return 1
    local expected=("a?]2;PWNED??[31mred.html" " a?]2;PWNED??[31mred.htmlのオープンに失敗" "c?lmth.txt" "成功:1" "EXIT=1")
    local converted=("$override")
  fi
  local shown
  shown=$(screen)
  for line in "${expected[@]}"; do
    grep -qF -- "$line" <<< "$shown" || { echo "not on the screen: $line"; return 1; }
  done
  [ "$(tmux -S "$socket" display-message -p -t t '#{pane_title}')" != PWNED ] || { echo "the title was set"; return 1; }
  ! grep -qaF $'\e]2;PWNED' "$work/sent.$runs" || { echo "the terminal was sent the title sequence"; return 1; }
  ! grep -qaF $'\u202e' "$work/sent.$runs" || { echo "the terminal was sent the direction override"; return 1; }
  for n in "${converted[@]}"; do
    [ -f "$work/${n%.*}.lst" ] || { echo "no list for $(printf %q "$n")"; return 1; }
  done
}
check hostile_names

# Where the program's texts go out in UTF-8 the terminal reads UTF-8, whatever the locale says: in
# the C locale a name's C1 controls (CSI that colours, OSC that sets the title) and direction
# overrides are escaped as in a UTF-8 locale, and so is a stray byte 0x80 to 0x9F. In the
# Shift_JIS locale the locale's own table decides which byte may follow a lead byte: DEL may not,
# and is escaped after one.
if [ "$locale" = C.UTF-8 ]; then
  # Runs the program in locale on four names that would drive a UTF-8 terminal (CSI that colours,
  # OSC that sets the title, an override, and last the name given), each made a file; the screen
  # must show each escaped, and the terminal must never have been sent one raw.
  names_never_raw() {  # locale, the last name (a $'...' word), its escaped form, its raw bytes
    local run_locale=$1 last=$2 last_shown=$3 last_raw=$4
    local n
    for n in $'d\302\23331mred.txt' $'e\302\2352;PWNED\a.txt' $'f\342\200\256lmth.txt' "$(eval "printf '%s' $last")"; do
      printf 'ftp://x ' > "$work/$n"
    done
    locale=$run_locale
    start "$program \$'d\\302\\23331mred.txt' \$'e\\302\\2352;PWNED\\a.txt' \$'f\\342\\200\\256lmth.txt' $last"
    locale=C.UTF-8
    await "DONE" || return 1
    local shown line raw
    shown=$(screen)
    for line in 'd\302\23331mred.txt' 'e\302\2352;PWNED\007.txt' 'f\342\200\256lmth.txt' "$last_shown" "成功:4" "EXIT=0"; do
      grep -qF -- "$line" <<< "$shown" || { echo "not on the screen: $line"; return 1; }
    done
    [ "$(tmux -S "$socket" display-message -p -t t '#{pane_title}')" != PWNED ] || { echo "the title was set"; return 1; }
    for raw in $'\302\233' $'\302\235' $'\342\200\256' "$last_raw"; do
      ! LC_ALL=C grep -qaF -- "$raw" "$work/sent.$runs" || { echo "the terminal was sent $(printf %q "$raw") raw"; return 1; }
    done
    rm -f "$work"/[defgi]*.txt "$work"/[defgi]*.lst
  }
  name="in the C locale, a name's C1 controls and overrides never reach the terminal raw"
  # In the C locale a stray byte 0x80 to 0x9F is escaped too.
  check names_never_raw C "\$'g\\233.txt'" 'g\233.txt' $'g\233'
  # In a GBK or UHC locale the texts go out in UTF-8 too: a name's bytes are never paired by that
  # code set's lead bytes on their way to the terminal (C2 9B is a GBK character as bytes, and CSI
  # to a UTF-8 terminal).
  for double_byte in zh_CN.GBK ko_KR.CP949; do
    if ! locale -a 2>/dev/null | grep -qix "$double_byte"; then
      [ -z "${ZANPIKU_NO_SKIPS:-}" ] || { echo "FAILED: no $double_byte locale"; failed=$((failed + 1)); }
      continue
    fi
    name="in $double_byte, a name's C1 controls, override and isolate never reach the terminal raw"
    check names_never_raw "$double_byte" "\$'i\\342\\201\\246x.txt'" 'i\342\201\246x.txt' $'\342\201\246'
  done
  if locale -a 2>/dev/null | grep -qix ja_JP.sjis; then
    name="in the Shift_JIS locale, DEL after a lead byte is escaped"
    sjis_lead_then_del() {
      local n=$'h\225\177.txt'
      printf 'ftp://x ' > "$work/$n"
      locale=ja_JP.SJIS
      start "$program \$'h\\225\\177.txt'"
      locale=C.UTF-8
      await "DONE" || return 1
      LC_ALL=C grep -qaF -- $'h\225\\177.txt' "$work/sent.$runs" || { echo "DEL after the lead byte was not escaped"; return 1; }
      ! LC_ALL=C grep -qaF -- $'\177' "$work/sent.$runs" || { echo "the terminal was sent DEL raw"; return 1; }
    }
    check sjis_lead_then_del
  elif [ -n "${ZANPIKU_NO_SKIPS:-}" ]; then
    echo "FAILED: no ja_JP.SJIS locale"; failed=$((failed + 1))
  fi
fi

# The Windows program on a console of a Western code page (1252, console 437): the texts and the
# echoed name read as real characters, since the console is written in UTF-16.
if [ "$locale" != C.UTF-8 ] && locale -a 2>/dev/null | grep -qi '^en_US\.utf8$'; then
  name="a Western console shows the Japanese texts and café.html as they are"
  western_console() {
    echo "ftp://x " > "$work/café.html"
    locale=en_US.UTF-8
    start "$program café.html"
    locale=ja_JP.UTF-8
    await "EXIT=0" || return 1
    local shown
    shown=$(screen)
    for line in "***Zanpiku***" "アイコンにドロップされたファイルから\"ttp://～\"などを抽出して" \
                "同じフォルダにlstファイルを保存します。" "café.html" "成功:1"; do
      grep -qF -- "$line" <<< "$shown" || { echo "not on the screen: $line"; return 1; }
    done
    [ -f "$work/café.lst" ]
  }
  check western_console
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
