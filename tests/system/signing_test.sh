#!/usr/bin/env bash
# The release command with throwaway keys, as a project with a code-signing certificate and an
# OpenPGP key would run it: zanpiku.exe and the installer carry Authenticode signatures that
# verify against the certificate's CA (and no longer after a byte changes), the signed program
# still converts the sample under Wine, SHA256SUMS.asc verifies (and not for a changed
# SHA256SUMS), and a second run with the same keys gives the same bytes. The winget manifest
# validates against the official schemas and names the installer built with it.
# Usage: signing_test.sh SOURCE_DIR SCHEMA_DIR [WINE]
set -u
src=$(readlink -f "$1")
schemas=$(readlink -f "$2")
wine=${3:-}
skip() { echo "$1: skipped"; [ -n "${ZANPIKU_NO_SKIPS:-}" ] && exit 1; exit 77; }
git -C "$src" rev-parse HEAD >/dev/null 2>&1 || skip "not a git checkout"
[ -d "$schemas" ] || skip "no winget schemas at $2"
for tool in osslsigncode gpg openssl faketime msiextract; do command -v $tool >/dev/null || skip "$tool is not installed"; done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/checks.sh"
version=$(sed -n 's/^project(zanpiku VERSION \([0-9.]*\) .*/\1/p' "$src/CMakeLists.txt")
exe_zip="zanpiku-${version}-win64.zip" msi="zanpiku-${version}-win64.msi"

# A throwaway CA and a code-signing certificate under it, valid from long before the release.
keys="$work/keys"; mkdir -p "$keys"
make_certificates() {
  cd "$keys" || return 1
  printf 'throwaway password\n' > password
  faketime '2000-01-01 00:00:00' openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.crt \
    -days 36500 -subj "/CN=Zanpiku Test CA" -addext basicConstraints=critical,CA:TRUE \
    -addext keyUsage=critical,keyCertSign,cRLSign || return 1
  faketime '2000-01-01 00:00:00' openssl req -newkey rsa:2048 -nodes -keyout signer.key -out signer.csr \
    -subj "/CN=Zanpiku Test Signer" || return 1
  printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' > ext
  faketime '2000-01-01 00:00:00' openssl x509 -req -in signer.csr -CA ca.crt -CAkey ca.key -CAcreateserial \
    -out signer.crt -days 36500 -extfile ext || return 1
  openssl pkcs12 -export -inkey signer.key -in signer.crt -certfile ca.crt -out signer.p12 -passout file:password
}
check "a throwaway CA and code-signing certificate" make_certificates
export GNUPGHOME="$work/gnupg"
mkdir -m 700 "$GNUPGHOME"
# Made long before the release, as a project's key is: a signature made at the release's date then
# verifies.
check "a throwaway OpenPGP key" gpg --batch --passphrase '' --faked-system-time '20000101T000000!' \
  --quick-gen-key "Zanpiku Test <test@zanpiku.invalid>" ed25519 sign never
fingerprint=$(gpg --batch --with-colons --list-secret-keys 2>/dev/null | awk -F: '/^fpr/ { print $10; exit }')

git clone -q "$src" "$work/clone"
release_signed() {  # dist folder
  (cd "$work/clone" && ZANPIKU_SIGN_PKCS12="$keys/signer.p12" ZANPIKU_SIGN_PASSWORD_FILE="$keys/password" \
     ZANPIKU_PROJECT_URL="https://zanpiku.invalid/" ZANPIKU_GPG_KEY="$fingerprint" \
     ZANPIKU_RELEASE_URL="https://zanpiku.invalid/releases/$version/" bash scripts/release.sh "$1")
}
check "the release command signs with the keys given" release_signed "$work/one"
check "and again, with the same keys" release_signed "$work/two"
one="$work/one" two="$work/two"

same_bytes() {
  for f in "$msi" "$exe_zip" SHA256SUMS SHA256SUMS.asc; do cmp "$one/$f" "$two/$f" || return 1; done
  diff -r "$one/winget" "$two/winget"
}
check "the same keys give the same bytes" same_bytes
mkdir -p "$work/zip" && unzip -q -o "$one/$exe_zip" -d "$work/zip"
exe=$(find "$work/zip" -name zanpiku.exe | head -1)
verifies() { osslsigncode verify -CAfile "$keys/ca.crt" -in "$1"; }
check "zanpiku.exe in the zip carries a signature that verifies" verifies "$exe"
check "the installer carries a signature that verifies" verifies "$one/$msi"
signed_by_program() { osslsigncode verify -CAfile "$keys/ca.crt" -in "$exe" | grep -q "Zanpiku Test Signer"; }
check "the signature names the certificate" signed_by_program
installer_holds_signed() {  # the program in the installer is the signed one from the zip
  mkdir -p "$work/msi" && (cd "$work/msi" && msiextract "$one/$msi" >/dev/null) || return 1
  cmp "$(find "$work/msi" -name zanpiku.exe | head -1)" "$exe"
}
check "the installer holds the signed program" installer_holds_signed
changed_fails() {  # a byte changed in the middle of the program: verification fails
  cp "$exe" "$work/changed.exe"
  local at=$(( $(stat -c %s "$work/changed.exe") / 2 ))
  printf '\x5a' | dd of="$work/changed.exe" bs=1 seek="$at" conv=notrunc 2>/dev/null
  cmp -s "$exe" "$work/changed.exe" && printf '\x33' | dd of="$work/changed.exe" bs=1 seek="$at" conv=notrunc 2>/dev/null
  ! osslsigncode verify -CAfile "$keys/ca.crt" -in "$work/changed.exe"
}
check "a changed byte makes the program's signature fail" changed_fails
check "SHA256SUMS.asc verifies" gpg --batch --verify "$one/SHA256SUMS.asc" "$one/SHA256SUMS"
changed_sums_fail() {
  sed 's/^\(.\)/0/' "$one/SHA256SUMS" > "$work/SHA256SUMS"
  ! gpg --batch --verify "$one/SHA256SUMS.asc" "$work/SHA256SUMS"
}
check "a changed SHA256SUMS fails the OpenPGP check" changed_sums_fail
check "the checksums of the signed files verify" sh -c "cd '$one' && sha256sum -c SHA256SUMS"
if [ -n "$wine" ]; then
  signed_converts() {
    mkdir -p "$work/run" && cp "$src/examples/sample.html" "$work/run/" || return 1
    WINEDEBUG=-all "$wine" "$exe" "$work/run/sample.html" </dev/null >/dev/null 2>&1
    # Where Wine started nothing (it sometimes does not, on a loaded machine), once more.
    [ -f "$work/run/sample.lst" ] || WINEDEBUG=-all "$wine" "$exe" "$work/run/sample.html" </dev/null >/dev/null 2>&1
    cmp "$src/examples/sample.expected.lst" "$work/run/sample.lst"
  }
  check "the signed program converts the sample under Wine" signed_converts
fi
manifest="$one/winget/manifests/z/Zanpiku/Zanpiku/$version"
check "the winget manifest validates and names this installer" \
  /usr/bin/python3 "$src/tests/system/check_winget.py" "$manifest" "$one/$msi" "$schemas" "$version"
check "the winget manifest gives the installer's address" \
  grep -q "InstallerUrl: https://zanpiku.invalid/releases/$version/$msi" "$manifest/Zanpiku.Zanpiku.installer.yaml"

checks_done
