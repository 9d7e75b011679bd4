#!/usr/bin/env bash
# The install tree, the desktop launcher and its icons, the manual pages, and the packages: the
# .deb (lintian) and the .tar.gz, and the Windows zip, whose zanpiku.exe is run under Wine.
# Usage: packaging_test.sh SOURCE_DIR BUILD_DIR [WINDOWS_BUILD_DIR WINE]
set -u
src=$(readlink -f "$1")
build=$(readlink -f "$2")
win=${3:-}
wine=${4:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/checks.sh"
# Runs a program on a copy of the sample and compares the list file with the expected bytes.
converts_sample() {  # folder for the copy, then the command
  local folder=$1; shift
  mkdir -p "$folder" && cp "$src/examples/sample.html" "$folder/" || return 1
  "$@" || return 1
  cmp "$src/examples/sample.expected.lst" "$folder/sample.lst"
}

# The README's run command on a machine with a compiler and CMake but no GoogleTest: the tests
# are left out with one line, and the program builds and runs.
without_test_tools() {
  cmake -S "$src" -B "$work/plain" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >"$work/plain.log" 2>&1 || { cat "$work/plain.log"; return 1; }
  grep -q "GoogleTest was not found: the tests are left out" "$work/plain.log" || { cat "$work/plain.log"; return 1; }
  cmake --build "$work/plain" -j "$(nproc)" >/dev/null || return 1
  converts_sample "$work/run-plain" "$work/plain/zanpiku" "$work/run-plain/sample.html" || return 1
  # The UTF-16 sample (as Windows PowerShell writes a redirected text) gives its list too.
  cp "$src/examples/powershell.txt" "$work/run-plain/" && "$work/plain/zanpiku" "$work/run-plain/powershell.txt" >/dev/null &&
    cmp "$src/examples/powershell.expected.lst" "$work/run-plain/powershell.lst" || return 1
  # And the gzip sample (a log of two members, as logrotate keeps them).
  cp "$src/examples/access.log.gz" "$work/run-plain/" && "$work/plain/zanpiku" "$work/run-plain/access.log.gz" >/dev/null &&
    cmp "$src/examples/access.log.expected.lst" "$work/run-plain/access.log.lst" || return 1
  # And the Word sample (a link typed in two runs of formatting, a linked word, &amp; in both).
  cp "$src/examples/links.docx" "$work/run-plain/" && "$work/plain/zanpiku" "$work/run-plain/links.docx" >/dev/null &&
    cmp "$src/examples/links.expected.lst" "$work/run-plain/links.lst"
}
check "the program builds and runs where GoogleTest is missing" without_test_tools

prefix="$work/prefix"
check "cmake --install" cmake --install "$build" --prefix "$prefix"
for f in bin/zanpiku share/man/man1/zanpiku.1.gz share/man/ja/man1/zanpiku.1.gz \
         share/applications/zanpiku.desktop share/doc/zanpiku/README.md share/doc/zanpiku/README.ja.md \
         share/doc/zanpiku/copyright share/doc/zanpiku/changelog.gz; do
  check "installed $f" test -f "$prefix/$f"
done
# Both manual pages dated as the release is, from the changelog's newest entry.
dated_pages() {
  local released page
  released=$(TZ=UTC date -d "@$(dpkg-parsechangelog -l "$src/doc/changelog" -S Timestamp)" +%F)
  for page in "$prefix/share/man/man1/zanpiku.1.gz" "$prefix/share/man/ja/man1/zanpiku.1.gz"; do
    zcat "$page" | grep -q "^\.TH ZANPIKU 1 $released " || { echo "$page is not dated $released"; return 1; }
  done
}
check "the manual pages carry the release's date" dated_pages
# The launcher's icon: the program's own, at the usual sizes of the desktop's icon theme.
icons() {
  local size
  for size in 16 32 48 128 256; do
    file "$prefix/share/icons/hicolor/${size}x${size}/apps/zanpiku.png" | grep -q "PNG image data, $size x $size" ||
      { echo "no ${size}x${size} icon"; return 1; }
  done
}
check "icons at 16, 32, 48, 128 and 256 pixels" icons
check "the licence is MIT, for the Zanpiku developers, in Debian's format" \
  grep -q "^Copyright: 2026 Zanpiku developers" "$prefix/share/doc/zanpiku/copyright"
check "installed program is executable" test -x "$prefix/bin/zanpiku"
check "installed program converts the sample" converts_sample "$work/run" "$prefix/bin/zanpiku" "$work/run/sample.html"

launcher="$prefix/share/applications/zanpiku.desktop"
if command -v desktop-file-validate >/dev/null; then
  validate() { out=$(desktop-file-validate "$launcher" 2>&1) && [ -z "$out" ] || { echo "$out"; return 1; }; }
  check "launcher passes desktop-file-validate" validate
else
  echo "desktop-file-validate is not installed: launcher validation skipped"
fi
check "launcher runs zanpiku on the dropped files" grep -qx 'Exec=zanpiku %F' "$launcher"
check "launcher opens a terminal" grep -qx 'Terminal=true' "$launcher"
check "launcher shows the program's icon" grep -qx 'Icon=zanpiku' "$launcher"
check "launcher is offered for what people drop" \
  grep -qx 'MimeType=text/html;text/plain;message/rfc822;application/octet-stream;' "$launcher"

manual() {  # page, then its section headings
  local page=$1; shift
  LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" >"$work/man.txt" 2>"$work/man.err"
  [ ! -s "$work/man.err" ] || { cat "$work/man.err"; return 1; }
  for heading in "$@"; do
    grep -q "^$heading" "$work/man.txt" || { echo "no section $heading"; return 1; }
  done
}
check "manual page renders without warnings" manual "$prefix/share/man/man1/zanpiku.1.gz" \
  NAME SYNOPSIS DESCRIPTION "LIST FILES" ADDRESSES MESSAGES "EXIT STATUS" EXAMPLES
check "Japanese manual page renders without warnings" manual "$prefix/share/man/ja/man1/zanpiku.1.gz" \
  名前 書式 説明 リストファイル アドレス メッセージ 終了コード 例
japanese_by_language() {
  MANPATH="$prefix/share/man" LC_ALL=C.UTF-8 MANWIDTH=80 man -L ja zanpiku 2>/dev/null | grep -q "のオープンに失敗"
}
check "man -L ja zanpiku shows the Japanese page" japanese_by_language

check "cpack makes the .deb and the .tar.gz" cpack -B "$work/pkg" --config "$build/CPackConfig.cmake"
deb=$(ls "$work"/pkg/*.deb 2>/dev/null | head -1)
tgz=$(ls "$work"/pkg/*.tar.gz 2>/dev/null | head -1)
deb_holds() {
  dpkg-deb -c "$deb" >"$work/deb.list" || return 1
  for f in ./usr/bin/zanpiku ./usr/share/man/man1/zanpiku.1.gz ./usr/share/man/ja/man1/zanpiku.1.gz \
           ./usr/share/applications/zanpiku.desktop ./usr/share/icons/hicolor/48x48/apps/zanpiku.png \
           ./usr/share/doc/zanpiku/copyright ./usr/share/doc/zanpiku/changelog.gz; do
    grep -q " $f\$" "$work/deb.list" || { echo "missing $f"; return 1; }
  done
  dpkg-deb -x "$deb" "$work/debroot"
}
check ".deb holds the program, the manuals, the launcher and its icon, the licence and the change log" deb_holds
# Debian's rules: no error from lintian; the warnings it may still give are named in the README.
lintian_clean() {
  command -v lintian >/dev/null || { echo "lintian is not installed"; return 1; }
  lintian --fail-on error "$deb" 2>&1 | grep -v "running with root privileges"; [ "${PIPESTATUS[0]}" -eq 0 ]
}
check "lintian finds no error in the .deb" lintian_clean
check "the program in the .deb is stripped" sh -c "dpkg-deb --fsys-tarfile '$deb' | tar -xO ./usr/bin/zanpiku > '$work/deb-bin' && file '$work/deb-bin' | grep -q ', stripped'"
check "program from the .deb converts the sample" converts_sample "$work/run-deb" "$work/debroot/usr/bin/zanpiku" "$work/run-deb/sample.html"
tgz_holds() {
  mkdir -p "$work/tgz" && tar xzf "$tgz" -C "$work/tgz" || return 1
  ls "$work"/tgz/*/bin/zanpiku "$work"/tgz/*/share/man/man1/zanpiku.1.gz "$work"/tgz/*/share/applications/zanpiku.desktop \
     "$work"/tgz/*/share/doc/zanpiku/copyright
}
check ".tar.gz holds the installed tree" tgz_holds

if [ -n "$win" ]; then
  check "cpack makes the Windows zip" cpack -B "$work/winpkg" --config "$win/CPackConfig.cmake"
  zip=$(ls "$work"/winpkg/*.zip 2>/dev/null | head -1)
  zip_holds() {
    mkdir -p "$work/zip" && unzip -q "$zip" -d "$work/zip" || return 1
    ls "$work"/zip/*/zanpiku.exe "$work"/zip/*/readme.txt "$work"/zip/*/LICENSE.txt
  }
  check "zip holds zanpiku.exe, readme.txt and LICENSE.txt" zip_holds
  # readme.txt is win/readme.txt, the Windows users' own document, as Notepad shows it everywhere:
  # UTF-8 with a byte-order mark, CR LF and no bare LF, lines of at most 70 columns (a full-width
  # character counts as two); plain text with no Markdown, nothing for Linux, builders or
  # benchmarks; the version this build is; and every message exactly as the Windows program
  # prints it (run under Wine, its redirected output converted from code page 932).
  readme_for_windows() {
    local readme
    readme=$(ls "$work"/zip/*/readme.txt)
    cmp "$readme" "$src/win/readme.txt" || { echo "not win/readme.txt"; return 1; }
    [ "$(head -c 3 "$readme" | od -An -tx1 | tr -d ' ')" = efbbbf ] || { echo "no byte-order mark"; return 1; }
    [ "$(tr -cd '\n' < "$readme" | wc -c)" -eq "$(grep -c $'\r$' "$readme")" ] || { echo "a line without CR"; return 1; }
    python3 - "$readme" <<'PY' || return 1
import re, sys, unicodedata
text = open(sys.argv[1], encoding="utf-8-sig").read().replace("\r\n", "\n")
bad = []
for n, line in enumerate(text.split("\n"), 1):
    width = sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in line)
    if width > 70: bad.append(f"{n}: {width} columns")
    if (re.match(r"\s*(#{1,6} |\|.*\||```|[-*] \[)", line) or "`" in line or re.search(r"\]\(", line)
            or re.search(r"(?<!\*)\*\*[^*\s][^*]*\*\*(?!\*)", line)):
        bad.append(f"{n}: Markdown: {line}")
    if re.search(r"\bLinux\b|apt |apt-get|\.deb\b|sudo|cmake|bench|English: README|README\.md|man zanpiku", line):
        bad.append(f"{n}: not for Windows users: {line}")
print("\n".join(bad))
sys.exit(1 if bad else 0)
PY
    local version
    version=$(sed -n 's/^project(zanpiku VERSION \([0-9.]*\) .*/\1/p' "$src/CMakeLists.txt")
    grep -q "バージョン $version" "$readme" || { echo "not version $version"; return 1; }
    # What the program prints: the banner and a failure with its count, and the drop prompt.
    local exe out
    exe=$(ls "$work"/zip/*/zanpiku.exe)
    out="$work/messages.txt"
    { WINEDEBUG=-all setsid "$wine" "$exe" 'Z:\no\such\page.html' </dev/null
      WINEDEBUG=-all setsid "$wine" "$exe" </dev/null; } 2>/dev/null | iconv -f CP932 -t UTF-8 | tr -d '\r' > "$out"
    local message
    for message in "***Zanpiku***" "アイコンにドロップされたファイルから\"ttp://～\"などを抽出して" \
                   "同じフォルダにlstファイルを保存します。" "アイコンにファイルをドロップしてください" \
                   "のオープンに失敗" "失敗:1"; do
      grep -qF -- "$message" "$out" || { echo "the program did not print: $message"; cat "$out"; return 1; }
      grep -qF -- "$message" "$readme" || { echo "readme.txt does not quote: $message"; return 1; }
    done
    grep -qF -- " Z:\no\such\page.htmlのオープンに失敗" "$out" || { echo "no failure line"; cat "$out"; return 1; }
  }
  check "readme.txt is the Windows users' document, exactly as shipped, quoting the program's messages" readme_for_windows
  run_exe() {
    local exe
    exe=$(ls "$work"/zip/*/zanpiku.exe)
    LC_ALL=ja_JP.UTF-8 WINEDEBUG=-all setsid "$wine" "$exe" "Z:${work//\//\\}\\run-win\\sample.html" </dev/null >/dev/null
  }
  check "zanpiku.exe from the zip converts the sample under Wine" converts_sample "$work/run-win" run_exe
fi

checks_done
