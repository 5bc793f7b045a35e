#!/usr/bin/env python3
"""What the package check reads from the files a release ships.

    release-files.py members FILE   one line per member of a .deb, .tar.gz or
                                    .zip, in archive order (a .deb's tar
                                    members under their tar's name): name,
                                    mode, owner, time, size and SHA-256
    release-files.py form FILE EPOCH  what keeps the archive from being the
                                    same wherever it is made: members out of
                                    name order (of a .deb, in its data.tar),
                                    owners other than root, modes other than
                                    0644, 0755 and a link's, and times other
                                    than EPOCH; nothing when there is none
    release-files.py pe FILE        a PE file's header time stamp, and
                                    whether its header checksum is right
"""

import calendar
import hashlib
import io
import struct
import sys
import tarfile
import zipfile


def tar_members(data, prefix=""):
    with tarfile.open(fileobj=io.BytesIO(data), mode="r:*") as archive:
        for m in archive.getmembers():
            content = archive.extractfile(m).read() if m.isfile() else m.linkname.encode()
            yield (prefix + m.name, oct(m.mode), f"{m.uname}:{m.gname}/{m.uid}:{m.gid}",
                   m.mtime, m.size, content)


def ar_members(data):
    """The members of a .deb, whose outer format is ar(1)'s."""
    if not data.startswith(b"!<arch>\n"):
        raise SystemExit("not an ar archive")
    offset = 8
    while offset < len(data):
        header = data[offset:offset + 60]
        name = header[0:16].decode().strip().rstrip("/")
        mtime, uid, gid = (int(header[a:b] or b"0") for a, b in ((16, 28), (28, 34), (34, 40)))
        mode, size = int(header[40:48], 8), int(header[48:58])
        content = data[offset + 60:offset + 60 + size]
        yield name, oct(mode), f"{uid}:{gid}", mtime, size, content
        if ".tar" in name:
            yield from tar_members(content, name + "/")
        offset += 60 + size + size % 2


def zip_members(data):
    with zipfile.ZipFile(io.BytesIO(data)) as archive:
        for m in archive.infolist():
            yield (m.filename, oct(m.external_attr >> 16), f"system {m.create_system}",
                   calendar.timegm(m.date_time + (0, 0, 0)), m.file_size, archive.read(m))


def members(path):
    with open(path, "rb") as f:
        data = f.read()
    if path.endswith(".deb"):
        return ar_members(data)
    if path.endswith(".zip"):
        return zip_members(data)
    return tar_members(data)


def form_problems(path, epoch):
    listed = list(members(path))
    ordered = listed
    if path.endswith(".deb"):
        # The ar members come in the order the format sets, and CPack writes
        # md5sums before control: only the files' order is the packager's.
        for name, mode, owner, mtime, _, _ in (m for m in listed if "/" not in m[0]):
            if mode != "0o100644" or owner != "0:0" or mtime != epoch:
                yield f"{name}: mode {mode}, owner {owner}, time {mtime}"
        listed = [m for m in listed if "/" in m[0]]
        ordered = [m for m in listed if m[0].startswith("data.tar")]
    if path.endswith(".zip"):
        epoch -= epoch % 2  # a .zip's times have two-second steps
    names = [m[0] for m in ordered]
    if names != sorted(names):
        yield "members not in name order: " + " ".join(names)
    for name, mode, owner, mtime, _, _ in listed:
        if owner not in ("root:root/0:0", "system 3"):
            yield f"{name}: owner {owner}"
        if int(mode, 8) & 0o7777 not in (0o644, 0o755, 0o777):
            yield f"{name}: mode {mode}"
        if mtime != epoch:
            yield f"{name}: time {mtime}"


def pe_facts(path):
    with open(path, "rb") as f:
        data = f.read()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    stamp = struct.unpack_from("<I", data, pe + 8)[0]
    checksum_at = pe + 24 + 64  # in the optional header, the same for PE32 and PE32+
    stored = struct.unpack_from("<I", data, checksum_at)[0]
    padded = data + b"\0" * (len(data) % 2)
    total = 0
    for at in range(0, len(padded), 2):
        if checksum_at <= at < checksum_at + 4:
            continue
        total += padded[at] | padded[at + 1] << 8
        total = (total & 0xFFFF) + (total >> 16)
    computed = ((total & 0xFFFF) + (total >> 16)) + len(data)
    return stamp, stored == computed


def main(command, path, epoch=None):
    if command == "members":
        for name, mode, owner, mtime, size, content in members(path):
            print(name, mode, owner, mtime, size, hashlib.sha256(content).hexdigest())
    elif command == "form" and epoch is not None:
        for problem in form_problems(path, int(epoch)):
            print(problem)
    elif command == "pe":
        stamp, checksum_right = pe_facts(path)
        print(stamp, "checksum-right" if checksum_right else "checksum-wrong")
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    if len(sys.argv) not in (3, 4):
        raise SystemExit(__doc__)
    main(*sys.argv[1:])
