#!/usr/bin/env bash
# Installs what the build and the tests need and a fresh machine lacks; does nothing when all is there.
set -euo pipefail
packages=()
need() { dpkg -s "$1" >/dev/null 2>&1 || packages+=("$1"); }
need cmake; need g++; need libgtest-dev; need libbenchmark-dev; need tmux; need locales
need clang; need libclang-rt-dev; need valgrind; need mount
need desktop-file-utils; need man-db; need groff-base; need unzip; need dpkg-dev; need file
need g++-mingw-w64-x86-64; need wine; need wine64; need icoutils
need g++-aarch64-linux-gnu; need qemu-user
need exfat-fuse; need exfatprogs
need wixl; need msitools; need faketime; need lintian
need osslsigncode; need gpg; need gpg-agent; need openssl; need python3-jsonschema; need python3-yaml
need openssh-server; need openssh-client; need sshfs; need util-linux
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
