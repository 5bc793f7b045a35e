"""inspect, decode, decode_file and crc16 against the tests' reference and
against fwunpack itself."""

import array
import errno
import json
import mmap
import os
import pathlib
import re
import threading

import pytest

import fwunpack
from conftest import EDGE_RECIPES, crc, random_bytes, reference_decode, run

INFO_FIELDS = [
    "total_length", "payload_length", "cipher_mark", "substituted", "table_is_permutation",
    "flags", "patch", "patch_address", "block_address", "block_size", "patch_bytes",
    "crc_before_block", "crc_through_block",
]


def camel(name):
    return re.sub(r"_(\w)", lambda m: m.group(1).upper(), name)


def cli_info(tool, path):
    """fwunpack info --json for one file, under the module's names."""
    result = run([tool, "info", "--json", str(path)], path.parent, check=True)
    fields = json.loads(result.stdout)
    del fields["file"]
    fields["patchBytes"] = bytes.fromhex(fields["patchBytes"])
    return {name: fields[camel(name)] for name in INFO_FIELDS}


@pytest.mark.parametrize("name", EDGE_RECIPES)
def test_edge_images_decode_as_the_reference_says(edge_images, name):
    image = edge_images[name]
    expected = reference_decode(image)
    assert fwunpack.inspect(image).to_dict() == expected.info
    assert fwunpack.decode(image) == expected.restored
    assert fwunpack.decode(image, restore_patch=False) == expected.stored


@pytest.mark.parametrize("name", EDGE_RECIPES)
def test_edge_images_match_the_tool(edge_images, name, tool, tmp_path):
    image_file = tmp_path / "image.pkg"
    image_file.write_bytes(edge_images[name])
    info = fwunpack.inspect(edge_images[name])
    assert info.to_dict() == cli_info(tool, image_file)

    for mode, flags in (("restored", []), ("stored", ["--raw"])):
        by_tool = tmp_path / f"tool-{mode}.bin"
        run([tool, "decode", str(image_file), "-o", str(by_tool), *flags], tmp_path, check=True)
        by_module = tmp_path / f"module-{mode}.bin"
        written = fwunpack.decode_file(image_file, by_module, restore_patch=not flags)
        assert by_module.read_bytes() == by_tool.read_bytes()
        assert written == len(by_tool.read_bytes())


def test_the_sample(sample):
    info = fwunpack.inspect(sample)
    assert (info.total_length, info.payload_length, info.cipher_mark) == (4644, 3620, 259)
    assert (info.flags, info.patch_address, info.block_address) == (0x04, 0x0363, 0x0300)
    assert (info.crc_before_block, info.crc_through_block) == (0xFF6B, 0xF064)
    assert info.patch_bytes == b"[patch restored]"
    payload = fwunpack.decode(sample)
    assert payload[0x363:0x373] == b"[patch restored]"
    assert fwunpack.decode(sample, restore_patch=False)[0x363:0x373] == b"[stored region ]"


def test_image_info_is_an_immutable_record(sample):
    info = fwunpack.inspect(sample)
    with pytest.raises(AttributeError):
        info.flags = 0
    with pytest.raises(AttributeError):
        info.extra = 1
    assert dict(info) == info.to_dict()
    assert list(info.keys()) == INFO_FIELDS
    assert info["cipher_mark"] == 259
    assert info == fwunpack.inspect(bytearray(sample))
    assert info != fwunpack.inspect(b"\0" + sample[1:])  # another CRC
    assert len({info, fwunpack.inspect(sample)}) == 1
    assert repr(info).startswith("ImageInfo(total_length=4644, payload_length=3620, cipher_mark=259,")
    assert "patch_bytes=b'[patch restored]'" in repr(info)


@pytest.mark.parametrize(
    "make",
    [
        bytes,
        bytearray,
        memoryview,
        lambda d: memoryview(b"xyz" + d)[3:],  # a view that starts inside its object
        lambda d: array.array("B", d),
        pytest.param(lambda d: __import__("numpy").frombuffer(d, dtype="uint8"), id="numpy"),
    ],
    ids=["bytes", "bytearray", "memoryview", "offset view", "array", "numpy"],
)
def test_any_contiguous_buffer_is_read(sample, make):
    data = make(sample)
    assert fwunpack.inspect(data) == fwunpack.inspect(sample)
    assert fwunpack.decode(data) == fwunpack.decode(sample)
    assert fwunpack.crc16(data) == crc(sample)


def test_mapped_files_are_read_in_place(sample, tmp_path):
    path = tmp_path / "sample.pkg"
    path.write_bytes(sample)
    with open(path, "rb") as file, mmap.mmap(file.fileno(), 0, access=mmap.ACCESS_READ) as mapped:
        assert fwunpack.decode(mapped) == fwunpack.decode(sample)
        assert fwunpack.inspect(mapped) == fwunpack.inspect(sample)


def test_decode_and_inspect_take_their_arguments_as_their_signatures_say(sample):
    stored = fwunpack.decode(sample, restore_patch=False)
    assert fwunpack.decode(data=sample) == fwunpack.decode(sample)
    assert fwunpack.decode(restore_patch=False, data=sample) == stored
    assert fwunpack.decode(sample, restore_patch=0) == stored  # a number, as bool() takes it
    assert fwunpack.inspect(data=sample) == fwunpack.inspect(sample)


@pytest.mark.parametrize(
    "call, words",
    [
        (lambda d: fwunpack.decode(), "missing required argument 'data'"),
        (lambda d: fwunpack.decode(d, False), "at most 1 positional argument (2 given)"),
        (lambda d: fwunpack.decode(d, data=d), "multiple values for argument 'data'"),
        (lambda d: fwunpack.decode(d, restore=False), "unexpected keyword argument 'restore'"),
        (lambda d: fwunpack.decode(d, restore_patch="no"), "decode() argument 'restore_patch' must be bool, not 'str'"),
        (lambda d: fwunpack.inspect(d, d), "at most 1 positional argument (2 given)"),
        (lambda d: fwunpack.inspect(image=d), "unexpected keyword argument 'image'"),
    ],
    ids=["missing", "positional flag", "twice", "unknown keyword", "flag not a bool",
         "inspect: two", "inspect: unknown keyword"],
)
def test_calls_that_do_not_fit_raise_type_error(sample, call, words):
    with pytest.raises(TypeError, match=re.escape(words)):
        call(sample)


def test_objects_without_contiguous_bytes_are_refused(sample):
    numpy = pytest.importorskip("numpy")
    with pytest.raises(TypeError):
        fwunpack.decode("not bytes")
    strided = numpy.frombuffer(sample * 2, dtype="uint8")[::2]
    with pytest.raises((BufferError, ValueError)):  # as numpy refuses a simple view
        fwunpack.decode(strided)


@pytest.mark.parametrize("length", [0, 1, 1023, 65535 + 1024 + 1, 200000])
def test_lengths_outside_the_format_are_not_images(length, tool, tmp_path):
    data = bytes(length)
    for call in (fwunpack.inspect, fwunpack.decode):
        with pytest.raises(fwunpack.NotAnImageError) as raised:
            call(data)
        assert isinstance(raised.value, ValueError) and isinstance(raised.value, fwunpack.Error)
    # The tool's words for the same file.
    path = tmp_path / "short.pkg"
    path.write_bytes(data)
    message = run([tool, "info", str(path)], tmp_path).stderr.decode()
    assert message == f"fwunpack: info: {path}: {raised.value}\n"
    with pytest.raises(fwunpack.NotAnImageError, match=re.escape(f"{path}: {raised.value}")) as raised:
        fwunpack.decode_file(path, tmp_path / "out.bin")
    assert raised.value.filename == str(path)
    assert not (tmp_path / "out.bin").exists()


def test_a_bare_trailer_decodes_to_nothing(edge_images):
    image = edge_images["empty payload, patch bit"]
    assert fwunpack.decode(image) == b""
    assert fwunpack.decode(image, restore_patch=False) == b""


def test_decode_file_by_any_path_form(sample, tmp_path):
    path = tmp_path / "image.pkg"
    path.write_bytes(sample)
    assert fwunpack.decode_file(str(path), os.fsencode(tmp_path / "a.bin")) == 3620
    fwunpack.decode_file(os.fsencode(path), pathlib.Path(tmp_path, "b.bin"), restore_patch=False)
    assert (tmp_path / "a.bin").read_bytes() == fwunpack.decode(sample)
    assert (tmp_path / "b.bin").read_bytes() == fwunpack.decode(sample, restore_patch=False)
    assert sorted(os.listdir(tmp_path)) == ["a.bin", "b.bin", "image.pkg"]


@pytest.mark.parametrize("in_place", [False, True], ids=["another file", "the source itself"])
def test_decode_file_replaces_an_existing_file_only_when_asked(sample, tmp_path, in_place):
    source = tmp_path / "image.pkg"
    source.write_bytes(sample)
    target = source if in_place else tmp_path / "old.bin"
    if not in_place:
        target.write_bytes(b"old contents")
    before = target.read_bytes()
    with pytest.raises(FileExistsError) as raised:
        fwunpack.decode_file(source, target)
    assert raised.value.errno == errno.EEXIST
    assert raised.value.filename == str(target)
    assert "overwrite=True" in raised.value.strerror
    assert target.read_bytes() == before and source.read_bytes() == sample
    with pytest.raises(FileExistsError):  # the output is refused before any source is read
        fwunpack.decode_file(tmp_path / "missing.pkg", target)
    with pytest.raises(TypeError):
        fwunpack.decode_file(source, target, overwrite=None)
    assert fwunpack.decode_file(source, target, overwrite=True) == 3620
    assert target.read_bytes() == fwunpack.decode(sample)
    assert len(os.listdir(tmp_path)) == (1 if in_place else 2)  # no staging file left


def make_links(directory):
    """name -> what the link at directory/name points to, each kind of target once."""
    (directory / "file").write_bytes(b"old")
    (directory / "file").chmod(0o600)
    os.mkfifo(directory / "fifo")
    (directory / "dir").mkdir()
    links = {"to a file": "file", "chain": "to a file", "to a FIFO": "fifo", "to a directory": "dir",
             "dangling": "nothing"}
    for name, target in links.items():
        os.symlink(target, directory / name)
    return links


# How decode_file(..., overwrite=True) treats a link: written through to the
# regular file it finally names, refused with its errno for anything else.
LINK_OUTCOMES = {"to a file": None, "chain": None, "to a FIFO": errno.EOPNOTSUPP,
                 "to a directory": errno.EISDIR, "dangling": errno.ENOENT}


@pytest.mark.parametrize("name", LINK_OUTCOMES)
def test_decode_file_writes_through_a_link_and_never_replaces_it(sample, tmp_path, name):
    source = tmp_path / "image.pkg"
    source.write_bytes(sample)
    links = make_links(tmp_path)
    before = sorted(os.listdir(tmp_path))
    expected = LINK_OUTCOMES[name]
    for overwrite in (False, True):
        if expected is None and overwrite:
            assert fwunpack.decode_file(source, tmp_path / name, overwrite=True) == 3620
            continue
        with pytest.raises(OSError) as raised:
            fwunpack.decode_file(source, tmp_path / name, overwrite=overwrite)
        assert raised.value.errno == (expected or errno.EEXIST)
        assert raised.value.filename == str(tmp_path / name)
        assert (tmp_path / "file").read_bytes() == b"old"
    if expected is None:
        assert (tmp_path / "file").read_bytes() == fwunpack.decode(sample)
        assert (tmp_path / "file").stat().st_mode & 0o777 == 0o600
    assert all(os.readlink(tmp_path / link) == target for link, target in links.items())
    assert sorted(os.listdir(tmp_path)) == before  # no staging file left


def test_decode_file_needs_a_destination(sample, tmp_path):
    source = tmp_path / "image.pkg"
    source.write_bytes(sample)
    with pytest.raises(TypeError, match=re.escape("decode_file() missing required argument 'dst'")):
        fwunpack.decode_file(source)
    assert source.read_bytes() == sample


def test_decode_file_names_that_are_not_utf8(sample, tmp_path):
    name = os.fsencode(tmp_path) + b"/caf\xe9-\xff.pkg"
    with open(name, "wb") as file:
        file.write(sample)
    output = os.fsdecode(os.fsencode(tmp_path) + b"/out-\xe9.bin")  # surrogateescape str
    fwunpack.decode_file(name, output)
    with open(os.fsencode(output), "rb") as file:
        assert file.read() == fwunpack.decode(sample)


def test_file_failures_are_os_errors_that_keep_every_file(sample, tmp_path):
    with pytest.raises(FileNotFoundError) as raised:
        fwunpack.decode_file(tmp_path / "missing.pkg", tmp_path / "out.bin")
    assert raised.value.errno == errno.ENOENT
    assert raised.value.filename == str(tmp_path / "missing.pkg")  # as open() gives it
    assert "cannot open" in raised.value.strerror

    source = tmp_path / "sample.pkg"
    source.write_bytes(sample)
    with pytest.raises(FileNotFoundError) as raised:
        fwunpack.decode_file(source, tmp_path / "no such directory" / "out.bin")
    assert raised.value.filename == str(tmp_path / "no such directory" / "out.bin")
    assert raised.value.strerror == "cannot write it: No such file or directory; nothing was changed"

    # A directory in the way: the rename fails, the directory and its file stay.
    blocked = tmp_path / "blocked"
    blocked.mkdir()
    (blocked / "kept").write_bytes(b"kept")
    with pytest.raises(OSError) as raised:
        fwunpack.decode_file(source, blocked)
    assert raised.value.errno in (errno.EISDIR, errno.ENOTEMPTY, errno.EEXIST)
    assert (blocked / "kept").read_bytes() == b"kept"
    assert source.read_bytes() == sample
    assert sorted(os.listdir(tmp_path)) == ["blocked", "sample.pkg"]

    with pytest.raises(OSError) as raised:
        fwunpack.decode_file(source, tmp_path / ("x" * 300))
    assert raised.value.errno == errno.ENAMETOOLONG


def test_crc16_is_ccitt_false_over_any_length():
    assert fwunpack.crc16(b"123456789") == 0x29B1
    assert fwunpack.crc16(b"") == 0xFFFF
    data = random_bytes(200_000, 3)  # longer than 16-bit lengths reach
    assert fwunpack.crc16(data) == crc(data)
    assert fwunpack.crc16(data[70_000:], start=fwunpack.crc16(data[:70_000])) == crc(data)
    assert fwunpack.crc16(b"rest", 0x5349) == crc(b"rest", 0x5349)
    for start in (-1, 0x10000):
        with pytest.raises(ValueError):
            fwunpack.crc16(b"", start)


def test_threads_decode_at_once(edge_images):
    images = list(edge_images.values())
    expected = [reference_decode(image).restored for image in images]
    failures = []

    def work():
        for _ in range(20):
            for image, payload in zip(images, expected):
                if fwunpack.decode(image) != payload:
                    failures.append(len(image))

    threads = [threading.Thread(target=work) for _ in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert failures == []
