#!/usr/bin/env bash
# The messages the documents quote are the program's own: the built program is made to print
# each of its messages (the banner, the drop prompt, the three failure lines, the counts), and
# README.md, README.ja.md, win/readme.txt and both manual pages must quote each as printed, and
# quote nothing that looks like a message and is not one (another wording, a full-width colon, a
# progress line of another form).
# Usage: documents_test.sh SOURCE_DIR PROGRAM READ_FAULT_SHIM
set -u
src=$(readlink -f "$1")
program=$(readlink -f "$2")
shim=$(readlink -f "$3")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0 passed=0
fail() { echo "FAILED: $*"; failed=$((failed + 1)); }

# What the program prints, in UTF-8 (the C.UTF-8 locale), with output to a file.
cd "$work" || exit 1
run() { env LC_ALL=C.UTF-8 "$@" </dev/null >>"$work/printed.txt" 2>&1; }
run "$program"
run "$program" "$work/missing.html"
printf 'ftp://a%.0s ' $(seq 2000) > "$work/big.txt"
( ulimit -f 1; run "$program" "$work/big.txt" )
head -c 300000 /dev/zero | tr '\0' 'x' > "$work/unreadable.txt"
run env ASAN_OPTIONS=verify_asan_link_order=0 LD_PRELOAD="$shim" ZANPIKU_SHIM_FILE="$work/unreadable.txt" ZANPIKU_SHIM_FAIL_AT=10 "$program" "$work/unreadable.txt"
run env "$program" "$work/unreadable.txt"
messages=("***Zanpiku***" "アイコンにドロップされたファイルから\"ttp://～\"などを抽出して"
          "同じフォルダにlstファイルを保存します。" "アイコンにファイルをドロップしてください"
          "のオープンに失敗" "の書き込みに失敗" "の読み込みに失敗" "成功:" "失敗:")
for m in "${messages[@]}"; do
  grep -qF -- "$m" "$work/printed.txt" || fail "the program does not print: $m"
done
[ "$failed" -eq 0 ] || { cat "$work/printed.txt"; exit 1; }

for doc in README.md README.ja.md win/readme.txt doc/zanpiku.1 doc/zanpiku.ja.1; do
  file="$src/$doc"
  text="$work/$(basename "$doc").utf8"
  # readme.txt as Notepad reads it: without its byte-order mark and CR.
  sed '1s/^\xEF\xBB\xBF//' "$file" | tr -d '\r' > "$text"
  wanted=("***Zanpiku***" "アイコンにファイルをドロップしてください" "のオープンに失敗" "の読み込みに失敗"
          "の書き込みに失敗" "成功:" "失敗:")
  case "$doc" in *.1) ;; *) wanted+=("${messages[1]}" "${messages[2]}") ;; esac
  for m in "${wanted[@]}"; do
    if grep -qF -- "$m" "$text"; then passed=$((passed + 1)); else fail "$doc does not quote: $m"; fi
  done
  # Anything worded like a message is one: "…に失敗" only as the program's three endings, the
  # counts with the program's colon, the progress line in its one form, the banner's tilde.
  python3 - "$doc" "$text" <<'PY' || failed=$((failed + 1))
import re, sys
doc, path = sys.argv[1], sys.argv[2]
text = open(path, encoding="utf-8").read()
bad = []
for m in re.finditer(r"(.)(オープン|読み込み|書き込み)に失敗(しました|する|です)?", text):
    if m.group(1) != "の" or m.group(3):
        bad.append(f"not the program's words: {m.group(0)}")
for m in re.finditer(r"(成功|失敗)：", text):
    bad.append(f"a full-width colon: {m.group(0)}")
for m in re.finditer(r"読み込み中[^\n]{0,24}", text):
    if not re.match(r"読み込み中 \d+% \(\d+件\)", m.group(0)) and "読み込み中 \"" not in m.group(0) and "`読み込み中 `" not in m.group(0):
        bad.append(f"not the progress line's form: {m.group(0)}")
for m in re.finditer(r"\"ttp://(.)\"などを抽出して", text):
    if m.group(1) != "～":
        bad.append(f"the banner's tilde is U+{ord(m.group(1)):04X}, not U+FF5E")
for b in bad:
    print(f"FAILED: {doc}: {b}")
sys.exit(1 if bad else 0)
PY
done
# One date for the release, from doc/changelog's newest entry: the manual pages and readme.txt
# as the repository holds them carry the same (the built ones are given it as they are made).
released=$(TZ=UTC date -d "@$(dpkg-parsechangelog -l "$src/doc/changelog" -S Timestamp)" +%F)
for dated in "doc/zanpiku.1:^\.TH ZANPIKU 1 $released " "doc/zanpiku.ja.1:^\.TH ZANPIKU 1 $released " \
             "win/readme.txt:^  公開日    $released" "win/readme.txt:^  [0-9.]*（$released）"; do
  if grep -q "${dated#*:}" "$src/${dated%%:*}"; then passed=$((passed + 1)); else
    fail "${dated%%:*} is not dated $released, the changelog's date"; fi
done

# readme.txt as Notepad shows it, read by Japanese rules of line breaking: no line wider than 70
# columns (a full-width character counts as two), none beginning with a mark that may not begin
# one (ー, small kana, 、, 。, closing brackets), no katakana word split across two lines, no
# quoted name or message split.
python3 - "$src/win/readme.txt" <<'PY' && passed=$((passed + 1)) || failed=$((failed + 1))
import sys, unicodedata
lines = open(sys.argv[1], "rb").read().decode("utf-8-sig").replace("\r\n", "\n").split("\n")
def width(s): return sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in s)
def katakana(c): return "\u30A0" <= c <= "\u30FF" and c != "・"
no_start = set("ーァィゥェォッャュョヮヵヶぁぃぅぇぉっゃゅょゎ、。，．）」』】〕！？：；")
bad = []
for i, line in enumerate(lines, 1):
    body, after = line.strip(), lines[i].strip() if i < len(lines) else ""
    if width(line) > 70: bad.append(f"line {i} is {width(line)} columns wide")
    if body and body[0] in no_start: bad.append(f"line {i} begins with {body[0]}")
    if body and after and katakana(body[-1]) and katakana(after[0]):
        bad.append(f"a katakana word is split after line {i}: {body[-4:]} / {after[:4]}")
    if line.count("「") > line.count("」") and width(line) > 40:
        bad.append(f"a quotation is split after line {i}: {body[-8:]}")
for b in bad: print(f"FAILED: win/readme.txt: {b}")
sys.exit(1 if bad else 0)
PY
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
