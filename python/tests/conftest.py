"""Fixtures for the module's tests: a small packer and reference decoder of
the tests' own (independent of the library and its encoder), the sample
files and the fwunpack program to compare with.

FWUNPACK_TOOL names the fwunpack program; by default the native build's.
"""

import binascii
import os
import pathlib
import random
import subprocess
import sys
from dataclasses import dataclass, field

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
SAMPLE_IMAGE = ROOT / "samples" / "sample.pkg"
SAMPLE_HEX = ROOT / "samples" / "sample.hex"

TRAILER = 1024
ENCODED_HEAD = 752
MAX_PAYLOAD = 0xFFFF
PATCH_BIT = 0x04


@dataclass
class Recipe:
    """A packed image as the tests describe it."""

    payload: bytes
    table: bytes = field(default_factory=lambda: permutation(1))
    mark: int = 259
    flags: int = 0
    patch_address: int = 0
    patch_bytes: bytes = bytes(range(0xA0, 0xB0))
    seed: int = 1


def permutation(seed):
    values = list(range(256))
    random.Random(seed).shuffle(values)
    return bytes(values)


def random_bytes(count, seed):
    return random.Random(seed).randbytes(count)


def trailer_head(recipe):
    head = bytearray(random_bytes(ENCODED_HEAD, recipe.seed ^ 0x5EED))
    head[9] = recipe.flags
    head[46:48] = recipe.patch_address.to_bytes(2, "little")
    head[48:64] = recipe.patch_bytes
    return bytes(head)


def pack(recipe):
    """The packed image: payload and trailer head encoded through the inverse
    of the table (the lowest encoded value for each decoded one) when the
    mark calls for it, stored plain otherwise."""
    plain = recipe.payload + trailer_head(recipe)
    if recipe.mark >= 259:
        encode = {}
        for encoded in range(255, -1, -1):
            encode[recipe.table[encoded]] = encoded
        plain = bytes(encode.get(b, 0) for b in plain)
    rest = bytearray(random_bytes(16, recipe.seed ^ 0x7A11))
    rest[3:5] = recipe.mark.to_bytes(2, "little")
    return plain + recipe.table + bytes(rest)


@dataclass
class Expected:
    """What decoding an image gives, computed the plain way."""

    stored: bytes  # the payload as stored
    restored: bytes  # with the patch region put back
    info: dict


def crc(data, start=0xFFFF):
    return binascii.crc_hqx(data, start)  # CRC-16/CCITT-FALSE from start


def reference_decode(image):
    payload_length = len(image) - TRAILER
    trailer = image[payload_length:]
    mark = int.from_bytes(trailer[1011:1013], "little")
    table = trailer[752:1008]
    decoded = image[: payload_length + ENCODED_HEAD]
    if mark >= 259:
        decoded = decoded.translate(table)
    stored, head = decoded[:payload_length], decoded[payload_length:]
    flags = head[9]
    patch = bool(flags & PATCH_BIT)
    restored = bytearray(stored)
    if patch:
        address = int.from_bytes(head[46:48], "little")
        patch_bytes = head[48:64]
        block_size = 256 if payload_length in (0x8000, 0x8400) else 128
        block_address = address - address % block_size
        region = patch_bytes[: max(0, payload_length - address)]
        restored[address : address + len(region)] = region
        before = min(block_address, payload_length)
        through = min(block_address + block_size, payload_length)
        block = bytearray(stored[before:through])
        start = address - block_address
        block[start : start + 16] = patch_bytes[: max(0, len(block) - start)]
        block = block[:through - before]
        crc_before = crc(stored[:before])
        crc_through = crc(bytes(block), crc_before)
    else:
        address, patch_bytes = 0x3FB0, bytes(16)
        block_size = 256 if payload_length in (0x8000, 0x8400) else 128
        block_address = payload_length & 0xFFFF
        crc_before = crc_through = crc(stored)
    info = {
        "total_length": len(image),
        "payload_length": payload_length,
        "cipher_mark": mark,
        "substituted": mark >= 259,
        "table_is_permutation": len(set(table)) == 256,
        "flags": flags,
        "patch": patch,
        "patch_address": address,
        "block_address": block_address,
        "block_size": block_size,
        "patch_bytes": bytes(patch_bytes),
        "crc_before_block": crc_before,
        "crc_through_block": crc_through,
    }
    return Expected(bytes(stored), bytes(restored), info)


def _payload(length, seed=7):
    return random_bytes(length, seed)


# The images every function is run on: name -> recipe.
EDGE_RECIPES = {
    "empty payload": Recipe(b""),
    "empty payload, patch bit": Recipe(b"", flags=PATCH_BIT, patch_address=0),
    "one byte": Recipe(b"\x5a"),
    "largest payload": Recipe(_payload(MAX_PAYLOAD), flags=PATCH_BIT, patch_address=0x7F3A),
    "plain mark 258": Recipe(_payload(3000), mark=258, flags=PATCH_BIT, patch_address=100),
    "plain mark 0": Recipe(_payload(500), mark=0),
    "patch region across the payload's end": Recipe(
        _payload(1000), flags=PATCH_BIT, patch_address=1000 - 5
    ),
    "patch region past the payload": Recipe(_payload(1000), flags=PATCH_BIT, patch_address=0xFFF0),
    "block of 256": Recipe(_payload(0x8000), flags=PATCH_BIT, patch_address=0x1234),
    "table not a permutation": Recipe(
        bytes(b & 0x7F for b in _payload(2000)), table=bytes(i & 0x7F for i in range(256))
    ),
    "flags without the patch bit": Recipe(_payload(700), flags=0xFB, patch_address=3),
}


@pytest.fixture(scope="session")
def edge_images():
    """name -> packed image bytes."""
    return {name: pack(recipe) for name, recipe in EDGE_RECIPES.items()}


@pytest.fixture(scope="session")
def sample():
    return SAMPLE_IMAGE.read_bytes()


@pytest.fixture(scope="session")
def tool():
    path = os.environ.get("FWUNPACK_TOOL") or str(ROOT / "build" / "native" / "tools" / "fwunpack")
    if not os.access(path, os.X_OK):
        pytest.fail(f"no fwunpack program at {path}: build it or set FWUNPACK_TOOL")
    return path


def run(command, cwd, **kwargs):
    if "stdout" not in kwargs:
        kwargs["capture_output"] = True
    return subprocess.run(command, cwd=cwd, **kwargs)


@pytest.fixture
def run_both(tool, tmp_path):
    """Runs the same arguments through fwunpack and python3 -m fwunpack, each
    in a fresh directory that setup(directory) prepares; both results."""

    def both(arguments, setup=lambda directory: None, **kwargs):
        results = []
        for name, program in (("tool", [tool]), ("module", [sys.executable, "-m", "fwunpack"])):
            directory = tmp_path / name
            directory.mkdir()
            setup(directory)
            results.append(run(program + list(arguments), directory, **kwargs))
        return results

    return both


def pytest_report_header():
    import fwunpack

    return f"fwunpack {fwunpack.__version__} from {pathlib.Path(fwunpack.__file__).parent}"
