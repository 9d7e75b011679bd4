#!/usr/bin/env bash
# Installs what the build and the tests need and a fresh machine lacks; does nothing when all is there.
set -euo pipefail
packages=()
need() { dpkg -s "$1" >/dev/null 2>&1 || packages+=("$1"); }
need cmake; need g++; need libgtest-dev; need libbenchmark-dev; need tmux; need locales; need zlib1g-dev
need clang; need libclang-rt-dev; need valgrind; need mount
need desktop-file-utils; need man-db; need groff-base; need unzip; need dpkg-dev; need file
need g++-mingw-w64-x86-64; need libz-mingw-w64-dev; need wine; need wine64; need icoutils
need g++-aarch64-linux-gnu; need qemu-user
need exfat-fuse; need exfatprogs
need wixl; need msitools; need faketime; need fakeroot; need lintian; need devscripts
need osslsigncode; need gpg; need gpg-agent; need openssl; need python3-jsonschema; need python3-yaml
need openssh-server; need openssh-client; need sshfs; need util-linux; need acl; need time
# zlib for the arm64 build, from Debian's arm64 packages beside the native ones (multiarch).
if ! dpkg -s zlib1g-dev:arm64 >/dev/null 2>&1; then
    packages+=(zlib1g-dev:arm64)
    if [ "$(id -u)" -eq 0 ] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
        dpkg --add-architecture arm64
    fi
fi
if [ ${#packages[@]} -gt 0 ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "missing packages: ${packages[*]} (run as root, or install them)" >&2
        exit 1
    fi
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${packages[@]}" >/dev/null
fi
# A Western locale for the console tests of the Windows program (code pages 1252 and 437).
if ! locale -a 2>/dev/null | grep -qi '^en_US\.utf8$'; then
    localedef -i en_US -f UTF-8 en_US.UTF-8 || true
fi
# Japanese locales for the locale tests: UTF-8 and Shift_JIS.
if ! locale -a 2>/dev/null | grep -qi '^ja_JP\.utf8$'; then
    localedef -i ja_JP -f UTF-8 ja_JP.UTF-8 || true
fi
if ! locale -a 2>/dev/null | grep -qi '^ja_JP\.sjis$'; then
    # Shift_JIS is not ASCII compatible, so localedef warns; -c makes the locale all the same.
    localedef -c -i ja_JP -f SHIFT_JIS ja_JP.SJIS 2>/dev/null || true
fi
# Locales of the other double-byte code sets (GBK, Big5, UHC) and of two other names of Shift_JIS
# (WINDOWS-31J, and CP932 from the same table under that name), for the lead-byte tests.
make_locale() {  # locale name as `locale -a` lists it, then localedef's arguments
    local listed="$1"; shift
    locale -a 2>/dev/null | grep -qix "$listed" || localedef -c "$@" 2>/dev/null || true
}
make_locale zh_CN.gbk -i zh_CN -f GBK zh_CN.GBK
make_locale zh_TW.big5 -i zh_TW -f BIG5 zh_TW.BIG5
make_locale ko_KR.cp949 -i ko_KR -f CP949 ko_KR.CP949
make_locale ja_JP.windows31j -i ja_JP -f WINDOWS-31J ja_JP.WINDOWS-31J
if ! locale -a 2>/dev/null | grep -qix ja_JP.cp932; then
    charmap=$(mktemp)
    zcat /usr/share/i18n/charmaps/WINDOWS-31J.gz | sed 's/^<code_set_name> .*/<code_set_name> CP932/' > "$charmap"
    localedef -c -i ja_JP -f "$charmap" ja_JP.CP932 2>/dev/null || true
    rm -f "$charmap"
fi
