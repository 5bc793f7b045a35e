"""unpack, repack and pack against the tests' reference decoder and against
fwunpack unpack, repack and pack."""

import json
import warnings

import pytest

import fwunpack
from conftest import EDGE_RECIPES, random_bytes, reference_decode, run

PERMUTATION_OR_PLAIN = [name for name in EDGE_RECIPES if name != "table not a permutation"]


def cli_unpack(tool, tmp_path, image):
    (tmp_path / "image.pkg").write_bytes(image)
    run([tool, "unpack", "image.pkg", "-o", "unpacked"], tmp_path, check=True)
    directory = tmp_path / "unpacked"
    return (directory / "payload.bin").read_bytes(), json.loads((directory / "image.json").read_text())


def cli_repack(tool, tmp_path, payload, manifest):
    directory = tmp_path / "edited"
    directory.mkdir(exist_ok=True)
    (directory / "payload.bin").write_bytes(payload)
    (directory / "image.json").write_text(json.dumps(manifest))
    run([tool, "repack", "edited", "-o", "repacked.pkg", "--force"], tmp_path, check=True)
    return (tmp_path / "repacked.pkg").read_bytes()


@pytest.mark.parametrize("name", EDGE_RECIPES)
def test_unpack_gives_what_the_tool_writes(edge_images, name, tool, tmp_path):
    image = edge_images[name]
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        payload, manifest = fwunpack.unpack(image)
    assert payload == reference_decode(image).restored
    assert (payload, manifest) == cli_unpack(tool, tmp_path, image)


@pytest.mark.parametrize("name", PERMUTATION_OR_PLAIN)
def test_repack_without_edits_gives_the_image_back(edge_images, name):
    image = edge_images[name]
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # no warning for these tables
        assert fwunpack.repack(*fwunpack.unpack(image)) == image


def test_a_table_that_is_not_a_permutation_decodes_the_same_and_says_so(edge_images):
    # Encoded e and e + 0x80 decode alike under this table; the packer stored
    # the lower one, this image the other for its first byte.
    image = bytearray(edge_images["table not a permutation"])
    image[0] |= 0x80
    with pytest.warns(UserWarning, match="not a permutation"):
        payload, manifest = fwunpack.unpack(image)
    with pytest.warns(UserWarning, match="not a permutation"):
        repacked = fwunpack.repack(payload, manifest)
    assert repacked != image
    assert fwunpack.decode(repacked, restore_patch=False) == fwunpack.decode(image, restore_patch=False)


EDITS = {
    "same length": lambda p: bytes(b ^ 0x55 for b in p),
    "grown": lambda p: p + b"appended",
    "shrunk": lambda p: p[: len(p) // 2],
    "emptied": lambda p: b"",
}


@pytest.mark.parametrize("edit", EDITS)
@pytest.mark.parametrize(
    "name", ["plain mark 258", "patch region across the payload's end", "block of 256"]
)
def test_edited_payloads_repack_as_the_tool_repacks_them(edge_images, name, edit, tool, tmp_path):
    payload, manifest = fwunpack.unpack(edge_images[name])
    edited = EDITS[edit](payload)
    repacked = fwunpack.repack(bytearray(edited), manifest)
    assert fwunpack.decode(repacked) == edited
    info = fwunpack.inspect(repacked)
    assert (info.cipher_mark, info.flags, info.patch_address) == (
        manifest["cipherMark"], manifest["flags"], manifest["patchAddress"])
    assert repacked == cli_repack(tool, tmp_path, edited, manifest)


def test_a_named_field_edit_changes_that_field(sample):
    payload, manifest = fwunpack.unpack(sample)
    manifest["patchAddress"] = 0x0100
    repacked = fwunpack.repack(payload, manifest)
    assert fwunpack.inspect(repacked).patch_address == 0x0100
    assert fwunpack.decode(repacked) == payload


def test_the_largest_payload_round_trips_after_an_edit(edge_images):
    payload, manifest = fwunpack.unpack(edge_images["largest payload"])
    edited = payload[:-1] + b"\x00"
    assert fwunpack.decode(fwunpack.repack(edited, manifest)) == edited


PACK_OPTIONS = {
    "seed": ({"seed": 12}, ["--seed", "12"]),
    "seed and patch": ({"seed": 7, "patch": 0x10}, ["--seed", "7", "--patch", "0x10"]),
    "identity table": ({"identity_table": True}, ["--identity-table"]),
    "table bytes": ({"table": bytes(reversed(range(256)))}, ["--table-file", "table.bin"]),
    "plain": ({"plain": True, "patch": 984, "seed": 4}, ["--plain", "--patch", "984", "--seed", "4"]),
    "mark": ({"seed": 3, "mark": 0x1234}, ["--seed", "3", "--mark", "0x1234"]),
}


@pytest.mark.parametrize("name", PACK_OPTIONS)
def test_pack_makes_what_the_tool_makes(name, tool, tmp_path):
    keywords, options = PACK_OPTIONS[name]
    payload = random_bytes(1000, 9)
    image = fwunpack.pack(memoryview(payload), **keywords)
    assert fwunpack.decode(image) == payload
    assert reference_decode(image).restored == payload
    (tmp_path / "payload.bin").write_bytes(payload)
    (tmp_path / "table.bin").write_bytes(bytes(reversed(range(256))))
    run([tool, "pack", "payload.bin", "-o", "packed.pkg", *options], tmp_path, check=True)
    assert image == (tmp_path / "packed.pkg").read_bytes()


def test_pack_without_a_seed_draws_a_fresh_table():
    payload = random_bytes(300, 4)
    first, second = fwunpack.pack(payload), fwunpack.pack(payload)
    assert fwunpack.decode(first) == fwunpack.decode(second) == payload
    assert first != second
    assert fwunpack.inspect(first).table_is_permutation


@pytest.mark.parametrize(
    "keywords",
    [
        {"seed": 1, "identity_table": True},
        {"seed": -1},
        {"seed": 2**32},
        {"seed": 2**80},
        {"mark": 0x10000},
        {"mark": 3, "plain": True},
        {"patch": -1},
        {"patch": 0},  # no room for a region in a payload of 7 bytes
        {"table": bytes(255)},
    ],
)
def test_pack_refuses_options_as_the_tool_does(keywords):
    with pytest.raises(ValueError) as raised:
        fwunpack.pack(b"payload", **keywords)
    assert not isinstance(raised.value, fwunpack.Error)


def test_what_has_no_packed_form_is_an_encode_error(sample):
    payload, manifest = fwunpack.unpack(sample)
    with pytest.raises(fwunpack.EncodeError, match="65,535"):
        fwunpack.repack(bytes(0x10000), manifest)
    with pytest.raises(fwunpack.EncodeError, match="65,535"):
        fwunpack.pack(bytes(0x10000), seed=1)
    # A table of the values below 0x80 only: the payload's 0xff cannot be stored.
    with pytest.raises(fwunpack.EncodeError, match="0xff at payload offset 3") as raised:
        fwunpack.pack(b"abc\xff", table=bytes(range(128)) * 2)
    assert isinstance(raised.value, ValueError)
    for broken in ({}, {**manifest, "flags": "four"}, {**manifest, "table": "00"}, {**manifest, "extra": 1}):
        with pytest.raises(fwunpack.EncodeError, match="^manifest: "):
            fwunpack.repack(payload, broken)
    missing = dict(manifest)
    del missing["storedRegion"]
    with pytest.raises(fwunpack.EncodeError, match="storedRegion"):
        fwunpack.repack(payload, missing)
    with pytest.raises(fwunpack.NotAnImageError):
        fwunpack.unpack(b"short")
