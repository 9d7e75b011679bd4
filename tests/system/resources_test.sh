#!/usr/bin/env bash
# The Windows program's resources, read back from the built file: the icon at 16, 32, 48 and
# 256 pixels, the version (the project's, Japanese, Unicode) and the manifest.
# Usage: resources_test.sh ZANPIKU.EXE VERSION
set -u
export LC_ALL=C  # the byte patterns below are bytes, not characters
exe=$1
version=$2
command -v wrestool >/dev/null || { echo "icoutils is not installed"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0 failed=0
check() {  # what, then the command
  local what=$1; shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $what"; fi
}

wrestool -x --type=group_icon --name=1 "$exe" -o "$work/icon.ico" 2>/dev/null
sizes=$(icotool -l "$work/icon.ico" 2>/dev/null | sed -n 's/.*--width=\([0-9]*\).*--bit-depth=32.*/\1/p' | sort -n | tr '\n' ' ')
check "icon 1 holds 16, 32, 48 and 256 pixels in 32 bits (has: $sizes)" test "$sizes" = "16 32 48 256 "

wrestool -x --raw --type=version --name=1 "$exe" > "$work/version.bin" 2>/dev/null
tr -d '\000' < "$work/version.bin" > "$work/version.txt"
for field in "FileDescription" "FileVersion$version" "ProductVersion$version" "ProductNameZanpiku" \
             "OriginalFilenamezanpiku.exe" "LegalCopyright" "041104B0"; do
  check "version resource: $field" grep -qa -- "$field" "$work/version.txt"
done
# The translation: Japanese (0x411) in Unicode (1200 = 0x4B0).
check "version resource: translation 0x411/1200" \
  grep -qaP 'o\x00n\x00\x00\x00\x00\x00\x11\x04\xb0\x04' "$work/version.bin"
# The binary version numbers: FILEVERSION major.minor.patch.0 in the fixed part.
IFS=. read -r major minor patch <<< "$version"
fixed=$(printf '\\x%02x\\x00\\x%02x\\x00\\x00\\x00\\x%02x\\x00' "$minor" "$major" "$patch")
check "version resource: FILEVERSION $version.0" grep -qaP "\xbd\x04\xef\xfe\x00\x00\x01\x00$fixed" "$work/version.bin"

wrestool -x --raw --type=24 --name=1 "$exe" > "$work/manifest.xml" 2>/dev/null
check "manifest: asInvoker" grep -q 'level="asInvoker"' "$work/manifest.xml"
check "manifest: Windows 10 and 11" grep -q '8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a' "$work/manifest.xml"
check "manifest: long paths" grep -q 'longPathAware>true<' "$work/manifest.xml"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
