"""What the binding itself promises, beside the library's rules: the
argument handling of CPython's own functions, the signatures help() shows,
records that pickle, warnings at the caller's line and the files that
exceptions name."""

import collections
import os
import pickle
import pydoc
import re
import types
import warnings

import pytest

import fwunpack
from conftest import SAMPLE_HEX, crc, random_bytes

PATH = "str | bytes | os.PathLike"
SIGNATURES = {  # each function's first parameter, as help() names its type
    "inspect": "data: Buffer", "decode": "data: Buffer", "decode_file": f"src: {PATH}",
    "unpack": "data: Buffer", "repack": "payload: Buffer", "pack": "payload: Buffer",
    "crc16": "data: Buffer", "hex_to_bin": f"source: {PATH}",
}


@pytest.mark.parametrize("name", SIGNATURES)
def test_help_shows_each_signature_with_its_types(name):
    text = pydoc.render_doc(getattr(fwunpack, name), renderer=pydoc.plaintext)
    assert f"    {name}({SIGNATURES[name]}" in text
    assert "handle" not in text and re.search(r"\)\s*-> \w", text)


WRONG_TYPES = [
    (lambda: fwunpack.decode("text"), "decode() argument 'data' must be a bytes-like object, not 'str'"),
    (lambda: fwunpack.inspect(data=7), "inspect() argument 'data' must be a bytes-like object, not 'int'"),
    (lambda: fwunpack.crc16(None), "crc16() argument 'data' must be a bytes-like object, not 'NoneType'"),
    (lambda: fwunpack.crc16(b"", "1"), "crc16() argument 'start' must be int, not 'str'"),
    (lambda: fwunpack.crc16(b"", 1.0), "crc16() argument 'start' must be int, not 'float'"),
    (lambda: fwunpack.unpack([1]), "unpack() argument 'data' must be a bytes-like object, not 'list'"),
    (lambda: fwunpack.repack("p", {}), "repack() argument 'payload' must be a bytes-like object, not 'str'"),
    (lambda: fwunpack.repack(b"", [("format", 1)]), "repack() argument 'manifest' must be a mapping, not 'list'"),
    (lambda: fwunpack.pack(b"", seed="1"), "pack() argument 'seed' must be int or None, not 'str'"),
    (lambda: fwunpack.pack(b"", table="00" * 256), "pack() argument 'table' must be a bytes-like object, not 'str'"),
    (lambda: fwunpack.pack(b"", plain="yes"), "pack() argument 'plain' must be bool, not 'str'"),
    (lambda: fwunpack.decode_file(1, "x"), "decode_file() argument 'src' must be str, bytes or os.PathLike, not 'int'"),
    (lambda: fwunpack.decode_file("x", None), "decode_file() argument 'dst' must be str, bytes or os.PathLike, not 'NoneType'"),
    (lambda: fwunpack.hex_to_bin(SAMPLE_HEX, file_type="1"), "hex_to_bin() argument 'file_type' must be int, not 'str'"),
    (lambda: fwunpack.hex_to_bin(SAMPLE_HEX, "o", tail="11"), "hex_to_bin() argument 'tail' must be a bytes-like object, not 'str'"),
    (lambda: fwunpack.hex_to_bin(SAMPLE_HEX, probe=None), "hex_to_bin() argument 'probe' must be bool, not 'NoneType'"),
    (lambda: fwunpack.pack(), "pack() missing required argument 'payload'"),
    (lambda: fwunpack.hex_to_bin(SAMPLE_HEX, type=1), "hex_to_bin() got an unexpected keyword argument 'type'"),
    (lambda: fwunpack.crc16(b"", data=b""), "crc16() got multiple values for argument 'data'"),
]


@pytest.mark.parametrize("call, words", WRONG_TYPES, ids=[w for _, w in WRONG_TYPES])
def test_wrong_arguments_are_type_errors_in_cpythons_words(call, words):
    with pytest.raises(TypeError) as raised:
        call()
    assert str(raised.value) == words


# Each function's first required parameter and how many it takes by position.
PARAMETERS = {"inspect": ("data", 1), "decode": ("data", 1), "decode_file": ("src", 2),
              "unpack": ("data", 1), "repack": ("payload", 2), "pack": ("payload", 1),
              "crc16": ("data", 2), "hex_to_bin": ("source", 2)}


@pytest.mark.parametrize("name", PARAMETERS)
def test_calls_of_too_few_or_too_many_arguments(name):
    first, positional = PARAMETERS[name]
    function = getattr(fwunpack, name)
    with pytest.raises(TypeError) as raised:
        function()
    assert str(raised.value) == f"{name}() missing required argument '{first}'"
    with pytest.raises(TypeError) as raised:
        function(*[b""] * (positional + 1))
    plural = "" if positional == 1 else "s"
    assert str(raised.value) == (f"{name}() takes at most {positional} positional argument{plural} "
                                 f"({positional + 1} given)")


class Truthy:
    def __bool__(self):
        return True


@pytest.mark.parametrize(
    "value, restored",
    [(True, True), (False, False), (1, True), (0, False), (Truthy(), True),
     pytest.param("numpy", True, id="numpy.bool_")],
)
def test_flags_take_what_bool_parameters_take(sample, value, restored):
    if value == "numpy":
        value = pytest.importorskip("numpy").bool_(True)
    assert fwunpack.decode(sample, restore_patch=value) == fwunpack.decode(sample, restore_patch=restored)
    assert fwunpack.inspect(fwunpack.pack(b"xy", seed=1, plain=value)).substituted is not restored


@pytest.mark.parametrize("value", [None, "", "False", b"\0", [], ()])
def test_flags_refuse_what_is_no_choice(sample, value):
    with pytest.raises(TypeError, match=r"argument 'restore_patch' must be bool"):
        fwunpack.decode(sample, restore_patch=value)


def test_image_info_and_hex_result_pickle_and_give_their_fields(sample):
    info = fwunpack.inspect(sample)
    for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
        copy = pickle.loads(pickle.dumps(info, protocol))
        assert copy == info and type(copy) is fwunpack.ImageInfo
        assert copy.patch_bytes == info.patch_bytes and copy.table_is_permutation
    assert info._asdict() == info.to_dict() == dict(info)
    with pytest.warns(UserWarning, match="not a permutation"):
        not_permutation = fwunpack.inspect(fwunpack.pack(bytes(2), table=bytes(256)))
    assert pickle.loads(pickle.dumps(not_permutation)) == not_permutation

    result = fwunpack.hex_to_bin(SAMPLE_HEX, probe=True)
    copy = pickle.loads(pickle.dumps(result))
    assert copy == result and type(copy) is fwunpack.HexResult
    assert result._asdict() == {"result": 0, "crc": result.crc, "extended_address": 0x08000000}
    assert fwunpack.HexResult(**result._asdict()) == result
    assert len({fwunpack.HexResult(0, 1, 2), fwunpack.HexResult(0, 1, 3), fwunpack.HexResult(0, 2, 2),
                fwunpack.HexResult(1, 1, 2), fwunpack.HexResult(0, 1, 2)}) == 4
    assert fwunpack.HexResult(0, 1, 2) != fwunpack.HexResult(0, 1, 3)


def test_numbers_out_of_their_c_types_are_value_errors(tmp_path, capsys):
    for file_type in (-2**31, 2**31 - 1):  # the extremes of the converter's int: an unknown type
        fwunpack.hex_to_bin(SAMPLE_HEX, tmp_path / "out.bin", file_type=file_type)
    for file_type in (-2**31 - 1, 2**31):
        with pytest.raises(ValueError, match=rf"^file_type {file_type} is out of range$"):
            fwunpack.hex_to_bin(SAMPLE_HEX, tmp_path / "out.bin", file_type=file_type)
    with pytest.raises(ValueError, match=r"^seed 36893488147419103232 is out of range$"):
        fwunpack.pack(b"", seed=2**65)
    assert fwunpack.crc16(b"x", 0) == crc(b"x", 0) and fwunpack.crc16(b"x", 0xFFFF) == crc(b"x")
    for start in (-1, 0x10000, 2**64):
        with pytest.raises(ValueError):
            fwunpack.crc16(b"", start)
    capsys.readouterr()


def test_paths_with_a_null_character_are_refused(sample, tmp_path):
    (tmp_path / "a").write_bytes(sample)
    for src, dst in ((f"{tmp_path}/a\0b", tmp_path / "out.bin"), (tmp_path / "a", b"out\0.bin")):
        with pytest.raises(ValueError, match="^embedded null character in path$"):
            fwunpack.decode_file(src, dst)
    assert os.listdir(tmp_path) == ["a"]


def test_warnings_point_at_the_callers_line():
    payload = bytes(b & 0x7F for b in random_bytes(50, 2))
    table = bytes(i & 0x7F for i in range(256))
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("default")  # once per place: two places, two warnings
        image = fwunpack.pack(payload, table=table)
        pack_line = this_line() - 1
        fwunpack.unpack(image[:1] + bytes([image[0] ^ 0x80]) + image[2:])
        unpack_line = this_line() - 1
    assert [(w.category, w.filename, w.lineno) for w in caught] == [
        (UserWarning, __file__, pack_line), (UserWarning, __file__, unpack_line)]
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(UserWarning, match="not a permutation"):
            fwunpack.pack(payload, table=table)


def this_line():
    import inspect

    return inspect.currentframe().f_back.f_lineno


def test_manifest_values_may_be_bytes_or_hex_in_any_mapping(sample):
    payload, manifest = fwunpack.unpack(sample)
    expected = fwunpack.repack(payload, manifest)
    as_bytes = {key: bytes.fromhex(value) if key in ("patchBytes", "storedRegion", "table") else value
                for key, value in manifest.items()}
    as_bytes["otherTrailerBytes"] = {k: memoryview(bytes.fromhex(v))
                                     for k, v in manifest["otherTrailerBytes"].items()}
    as_bytes["table"] = bytearray(as_bytes["table"])
    for given in (as_bytes, types.MappingProxyType(manifest), collections.OrderedDict(manifest),
                  {**manifest, "table": manifest["table"].upper()}, ReadOnlyMapping(manifest)):
        assert fwunpack.repack(payload, given) == expected
    with pytest.raises(fwunpack.EncodeError, match=r'^manifest: field "table" holds 255 bytes, not 256$'):
        fwunpack.repack(payload, {**manifest, "table": bytes(255)})
    for value, words in (({4}, "is a set, which no manifest field takes"), ([4], "is a list, which"),
                         (None, "is null, not a number"), (4.0, "is 4.0, not a whole number")):
        with pytest.raises(fwunpack.EncodeError, match=rf'^manifest: field "flags" {re.escape(words)}'):
            fwunpack.repack(payload, {**manifest, "flags": value})
    with pytest.raises(fwunpack.EncodeError, match="not a str"):
        fwunpack.repack(payload, {**manifest, 1: "x"})


class ReadOnlyMapping(collections.abc.Mapping):
    def __init__(self, items):
        self._items = dict(items)

    def __getitem__(self, key):
        return self._items[key]

    def __iter__(self):
        return iter(self._items)

    def __len__(self):
        return len(self._items)


def test_pack_gives_the_seed_it_drew_on_request():
    payload = random_bytes(400, 6)
    image, seed = fwunpack.pack(payload, return_seed=True)
    assert isinstance(seed, int) and 0 <= seed <= 0xFFFFFFFF
    assert fwunpack.pack(payload, seed=seed) == image
    assert fwunpack.pack(payload, seed=12, return_seed=True) == (fwunpack.pack(payload, seed=12), 12)
    assert fwunpack.pack(payload, identity_table=True, return_seed=True)[1] is None
    assert isinstance(fwunpack.pack(payload, return_seed=False), bytes)


def test_every_error_about_a_file_names_it(sample, tmp_path, capsys):
    short = tmp_path / "short.pkg"
    short.write_bytes(b"short")
    missing = tmp_path / "missing.pkg"
    raised = []
    for call in (
        lambda: fwunpack.decode_file(short, tmp_path / "out.bin"),          # NotAnImageError
        lambda: fwunpack.decode_file(missing, tmp_path / "out.bin"),        # FileNotFoundError
        lambda: fwunpack.hex_to_bin(short, file_type=6, image_size=100),    # ConversionError
        lambda: fwunpack.hex_to_bin(SAMPLE_HEX, SAMPLE_HEX),                # ValueError: the source itself
    ):
        with pytest.raises(Exception) as caught:
            call()
        raised.append((type(caught.value), caught.value.filename))
    assert raised == [
        (fwunpack.NotAnImageError, str(short)),
        (FileNotFoundError, str(missing)),
        (fwunpack.ConversionError, str(short)),
        (ValueError, str(SAMPLE_HEX)),
    ]
    assert fwunpack.EncodeError("x").filename is None  # the base class has the attribute
    capsys.readouterr()
