"""Packed firmware images from Python, on the library's own C++ code.

inspect() shows what an image's trailer holds, decode() and decode_file() give
the plain payload, unpack(), repack() and pack() take images apart and make
them again, crc16() is the library's CRC-16/CCITT-FALSE and hex_to_bin() its
Intel HEX to BIN conversion. Data may be any bytes-like object (bytes,
bytearray, memoryview, mmap, a NumPy uint8 array); it is read in place, and
the GIL is released while the library works.

Arguments are taken as CPython's own functions take them, with its words
for a wrong one (TypeError), and help() shows each signature with its types.

Failures raise exceptions: Error is the base of those about images,
manifests and conversions (NotAnImageError and EncodeError are also
ValueErrors); files that cannot be read or written raise OSError with errno
and filename set, and every exception that concerns a file has .filename.
"""

from ._core import (
    ConversionError,
    EncodeError,
    Error,
    HexResult,
    ImageInfo,
    NotAnImageError,
    __version__,
    crc16,
    decode,
    decode_file,
    hex_to_bin,
    inspect,
    pack,
    repack,
    unpack,
)

__all__ = [
    "ConversionError",
    "EncodeError",
    "Error",
    "HexResult",
    "ImageInfo",
    "NotAnImageError",
    "__version__",
    "crc16",
    "decode",
    "decode_file",
    "hex_to_bin",
    "inspect",
    "pack",
    "repack",
    "unpack",
]
