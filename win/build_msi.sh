#!/bin/sh
# Builds the installer with wixl, then sets its summary (the package code, derived from the
# version, and the language) so that the same sources give the same bytes: the files go into the
# cabinet with the time SOURCE_DATE_EPOCH names, and with faketime at hand every time stamp that
# wixl and msibuild write is that moment too. The clock is stopped there (faketime -f), not started
# there: a running clock crosses into the next second whenever the tools are slow, as on a busy machine.
# Usage: build_msi.sh WIXL MSIBUILD OUT.msi SOURCE.wxs PACKAGE_CODE VERSION FILE...
set -eu
wixl=$1 msibuild=$2 out=$3 source=$4 package_code=$5 version=$6
shift 6
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cp "$source" "$@" "$stage/"
at=""
if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
    touch -d "@$SOURCE_DATE_EPOCH" "$stage"/*
    command -v faketime >/dev/null 2>&1 && at=$(date -u -d "@$SOURCE_DATE_EPOCH" '+%Y-%m-%d %H:%M:%S')
fi
run() {
    if [ -n "$at" ]; then TZ=UTC faketime -f "$at" "$@"; else "$@"; fi
}
rm -f "$out"
(cd "$stage" && run "$wixl" -a x64 -o msi "$(basename "$source")")
run "$msibuild" "$stage/msi" -s "Zanpiku $version" "Zanpiku developers" "x64;1041" "{$package_code}"
cp "$stage/msi" "$out"
