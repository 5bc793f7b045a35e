#!/usr/bin/env python3
"""Writes a .tar.gz or .zip again so that it depends on nothing but its
members' names and contents: members sorted by name, owned by root, with
modes 0755 for directories and executables and 0644 for other files, and
timestamped SOURCE_DATE_EPOCH when it is set; the gzip stream records no
name and no time. CPack's archives list members in the order the file
system gives them, with the packager's owner, and a .zip's times in local
time. Of a .deb, only the modes of its outer members are set.

    normalize-archive.py PACKAGE...
"""

import gzip
import io
import os
import stat
import sys
import tarfile
import time
import zipfile


def normal_mode(mode, is_dir):
    if is_dir or mode & 0o100:
        return 0o755
    return 0o644


def source_date():
    value = os.environ.get("SOURCE_DATE_EPOCH")
    return int(value) if value else None


def normalize_tar_gz(path, epoch):
    with tarfile.open(path, "r:gz") as archive:
        members = sorted(archive.getmembers(), key=lambda member: member.name)
        contents = {m.name: archive.extractfile(m).read() for m in members if m.isfile()}
    raw = io.BytesIO()
    with gzip.GzipFile(filename="", mode="wb", fileobj=raw, compresslevel=9, mtime=0) as stream:
        with tarfile.open(fileobj=stream, mode="w", format=tarfile.PAX_FORMAT) as archive:
            for member in members:
                member.uid = member.gid = 0
                member.uname = member.gname = "root"
                if not member.issym():
                    member.mode = normal_mode(member.mode, member.isdir())
                if epoch is not None:
                    member.mtime = epoch
                data = contents.get(member.name)
                archive.addfile(member, io.BytesIO(data) if data is not None else None)
    with open(path, "wb") as out:
        out.write(raw.getvalue())


def zip_time(epoch):
    # A .zip keeps times from 1980 on, without a time zone: UTC here.
    return time.gmtime(max(epoch, 315532800))[:6]


def normalize_zip(path, epoch):
    with zipfile.ZipFile(path) as archive:
        members = sorted(archive.infolist(), key=lambda member: member.filename)
        contents = {m.filename: archive.read(m) for m in members}
    raw = io.BytesIO()
    with zipfile.ZipFile(raw, "w") as archive:
        for member in members:
            info = zipfile.ZipInfo(member.filename,
                                   zip_time(epoch) if epoch is not None else member.date_time)
            info.create_system = 3  # Unix, so that the modes below are read
            mode = normal_mode(member.external_attr >> 16, member.is_dir())
            if member.is_dir():
                info.external_attr = (stat.S_IFDIR | mode) << 16 | 0x10  # MS-DOS directory bit
            else:
                info.external_attr = (stat.S_IFREG | mode) << 16
            info.compress_type = zipfile.ZIP_STORED if member.is_dir() else zipfile.ZIP_DEFLATED
            archive.writestr(info, contents[member.filename], compresslevel=9)
    with open(path, "wb") as out:
        out.write(raw.getvalue())


def normalize_deb(path):
    """A .deb's members (debian-binary, control.tar.*, data.tar.*) are
    written by CPack with modes after the packager's umask; the formats
    inside it already have a fixed form."""
    with open(path, "r+b") as deb:
        data = bytearray(deb.read())
        if not data.startswith(b"!<arch>\n"):
            sys.exit(f"normalize-archive.py: {path}: not a .deb")
        offset = 8
        while offset < len(data):
            size = int(data[offset + 48:offset + 58])
            data[offset + 40:offset + 48] = b"100644  "
            offset += 60 + size + size % 2
        deb.seek(0)
        deb.write(data)


def main(paths):
    epoch = source_date()
    for path in paths:
        if path.endswith(".tar.gz"):
            normalize_tar_gz(path, epoch)
        elif path.endswith(".zip"):
            normalize_zip(path, epoch)
        elif path.endswith(".deb"):
            normalize_deb(path)
        else:
            sys.exit(f"normalize-archive.py: {path}: not a .tar.gz, .zip or .deb")


if __name__ == "__main__":
    main(sys.argv[1:])
