#!/usr/bin/env python3
"""Writes a ZIP package for the upload tests: make_zip.py OUT ENTRY...
ENTRY is NAME=@FILE (the file's bytes), NAME=TEXT, --symlink NAME=TARGET, --device NAME,
--zeros NAME=BYTES (deflated zeros) or --many N (N small entries)."""
import stat
import sys
import zipfile

out = sys.argv[1]
args = sys.argv[2:]
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
    i = 0
    while i < len(args):
        a = args[i]
        if a == "--symlink":
            name, target = args[i + 1].split("=", 1)
            info = zipfile.ZipInfo(name)
            info.create_system = 3
            info.external_attr = (stat.S_IFLNK | 0o777) << 16
            z.writestr(info, target)
            i += 2
        elif a == "--device":
            info = zipfile.ZipInfo(args[i + 1])
            info.create_system = 3
            info.external_attr = (stat.S_IFCHR | 0o666) << 16
            z.writestr(info, b"")
            i += 2
        elif a == "--zeros":
            name, size = args[i + 1].split("=", 1)
            info = zipfile.ZipInfo(name)
            info.compress_type = zipfile.ZIP_DEFLATED
            with z.open(info, "w", force_zip64=True) as f:
                chunk = bytes(1 << 20)
                left = int(size)
                while left > 0:
                    f.write(chunk[: min(left, len(chunk))])
                    left -= len(chunk)
            i += 2
        elif a == "--many":
            for n in range(int(args[i + 1])):
                z.writestr("f%05d.txt" % n, "x")
            i += 2
        else:
            name, value = a.split("=", 1)
            if value.startswith("@"):
                with open(value[1:], "rb") as f:
                    z.writestr(name, f.read())
            else:
                z.writestr(name, value.encode("latin-1"))
            i += 1
