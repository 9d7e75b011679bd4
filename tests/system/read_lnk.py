#!/usr/bin/env python3
"""Prints the target path of a Windows shell link (.lnk): the local base path of its LinkInfo.

Usage: read_lnk.py FILE.lnk
"""
import struct
import sys


def link_target(data):
    if len(data) < 76 or struct.unpack_from("<I", data, 0)[0] != 0x4C:
        raise ValueError("not a shell link")
    flags = struct.unpack_from("<I", data, 20)[0]
    at = 76
    if flags & 0x1:  # HasLinkTargetIDList: a size, then the list
        at += 2 + struct.unpack_from("<H", data, at)[0]
    if not flags & 0x2:  # HasLinkInfo
        raise ValueError("no LinkInfo")
    header_size = struct.unpack_from("<I", data, at + 4)[0]
    info_flags = struct.unpack_from("<I", data, at + 8)[0]
    if not info_flags & 0x1:  # VolumeIDAndLocalBasePath
        raise ValueError("no local base path")
    if header_size >= 0x24:  # the Unicode form is there
        offset = struct.unpack_from("<I", data, at + 28)[0]
        end = offset
        while data[at + end:at + end + 2] != b"\0\0":
            end += 2
        return data[at + offset:at + end].decode("utf-16-le")
    offset = struct.unpack_from("<I", data, at + 16)[0]
    return data[at + offset:data.index(b"\0", at + offset)].decode("latin-1")


if __name__ == "__main__":
    with open(sys.argv[1], "rb") as f:
        print(link_target(f.read()))
