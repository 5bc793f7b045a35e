"""hex_to_bin against fwunpack hex2bin, and python3 -m fwunpack against the
tool itself: the same output, byte for byte, and the same exit status."""

import errno
import json
import shutil
import subprocess

import pytest

import fwunpack
from conftest import SAMPLE_HEX, SAMPLE_IMAGE, run

# hex_to_bin keywords and the hex2bin options that ask for the same.
CONVERSIONS = {
    "type 0": ({}, []),
    "type 1 with a tail": ({"file_type": 1, "tail": bytes.fromhex("11223344")}, ["--type", "1", "--tail", "11223344"]),
    "type 2": ({"file_type": 2}, ["--type", "2"]),
    "type 5": ({"file_type": 5}, ["--type", "5"]),
}


def hex2bin_json(tool, directory, arguments):
    """The tool's summary (its one JSON object) and the whole run."""
    result = run([tool, "hex2bin", *arguments, "--json"], directory)
    return json.loads(result.stdout), result


@pytest.mark.parametrize("name", CONVERSIONS)
def test_hex_to_bin_converts_as_the_tool_does(name, tool, tmp_path, capsys):
    keywords, options = CONVERSIONS[name]
    result = fwunpack.hex_to_bin(SAMPLE_HEX, tmp_path / "module.bin", **keywords)
    module_text = capsys.readouterr().out

    summary, _ = hex2bin_json(tool, tmp_path, [str(SAMPLE_HEX), str(tmp_path / "tool.bin"), *options])
    assert module_text == summary["messages"]
    assert (result.result, result.crc, result.extended_address) == (
        summary["result"], summary["crc"], summary["extendedAddress"])
    assert (tmp_path / "module.bin").read_bytes() == (tmp_path / "tool.bin").read_bytes()


def test_hex_to_bin_probes_and_reads_bin_files(tool, tmp_path, capsys):
    probe = fwunpack.hex_to_bin(str(SAMPLE_HEX), probe=True)
    assert (probe.result, probe.crc, probe.extended_address) == (0, 0, 0x08000000)
    read = fwunpack.hex_to_bin(SAMPLE_IMAGE, file_type=3)
    assert read.crc == fwunpack.crc16(SAMPLE_IMAGE.read_bytes())
    sized = fwunpack.hex_to_bin(SAMPLE_IMAGE, file_type=6, image_size=100)
    assert sized.crc == fwunpack.crc16(SAMPLE_IMAGE.read_bytes()[:100])
    assert repr(sized) == f"HexResult(result=0, crc={sized.crc}, extended_address=0)"
    assert list(tmp_path.iterdir()) == []
    capsys.readouterr()


def test_hex_to_bin_failures_raise_with_the_result_code(tool, tmp_path, capsys):
    with pytest.raises(FileNotFoundError) as raised:
        fwunpack.hex_to_bin(tmp_path / "missing.hex", tmp_path / "out.bin")
    assert (raised.value.result, raised.value.errno) == (1, errno.ENOENT)
    assert raised.value.filename == str(tmp_path / "missing.hex")
    by_tool = run([tool, "hex2bin", "missing.hex", "out.bin"], tmp_path)
    assert by_tool.stderr.decode() == f"fwunpack: hex2bin: missing.hex: {raised.value.strerror}\n"

    with pytest.raises(fwunpack.ConversionError) as raised:
        fwunpack.hex_to_bin(SAMPLE_IMAGE, file_type=6, image_size=60000)
    assert raised.value.result == 2
    assert str(raised.value) == f"{SAMPLE_IMAGE}: holds fewer bytes than the image size (result 2)"

    far = tmp_path / "far.hex"
    far.write_text(":01400000AA15\n:00000001FF\n")  # one byte at 16K, past a type 1 image
    with pytest.raises(fwunpack.ConversionError) as raised:
        fwunpack.hex_to_bin(far, tmp_path / "out.bin", file_type=1)
    assert raised.value.result == 3

    with pytest.raises(OSError) as raised:
        fwunpack.hex_to_bin(SAMPLE_HEX, tmp_path / "no such directory" / "out.bin")
    assert raised.value.result == -1
    assert not (tmp_path / "out.bin").exists()
    capsys.readouterr()


@pytest.mark.parametrize(
    "keywords",
    [
        {},  # converting needs an output
        {"output": "x.bin", "probe": True},
        {"output": "x.bin", "file_type": 3},
        {"file_type": 6},  # needs image_size
        {"file_type": 3, "image_size": 10},
        {"file_type": 6, "image_size": 0x10000},
        {"output": "x.bin", "tail": bytes(257)},
        {"output": SAMPLE_HEX},  # the source itself
    ],
)
def test_hex_to_bin_refuses_what_hex2bin_refuses(keywords, tmp_path):
    with pytest.raises(ValueError):
        fwunpack.hex_to_bin(SAMPLE_HEX, **keywords)


# python3 -m fwunpack runs ----------------------------------------------------


def copy_samples(directory):
    shutil.copy(SAMPLE_IMAGE, directory / "sample.pkg")
    shutil.copy(SAMPLE_HEX, directory / "sample.hex")
    (directory / "short.pkg").write_bytes(bytes(100))


COMMAND_LINES = {
    "info": ["info", "sample.pkg"],
    "info --json with a failure": ["info", "--json", "sample.pkg", "short.pkg", "missing.pkg"],
    "decode": ["decode", "sample.pkg", "-o", "out.bin"],
    "decode --raw": ["decode", "sample.pkg", "-o", "out.bin", "--raw"],
    "decode refuses an existing output": ["decode", "sample.pkg", "-o", "sample.hex"],
    "decode in place": ["decode", "sample.pkg", "-o", "sample.pkg", "--force"],
    "hex2bin": ["hex2bin", "sample.hex", "out.bin", "--type", "1", "--tail", "11223344"],
    "hex2bin --probe --json": ["hex2bin", "sample.hex", "--probe", "--json"],
    "crc": ["crc", "sample.pkg", "sample.hex"],
    "crc --start": ["crc", "--start", "0x5349", "sample.hex"],
    "unpack": ["unpack", "sample.pkg", "-o", "unpacked"],
    "repack of a directory without a manifest": ["repack", ".", "-o", "out.pkg"],
    "pack": ["pack", "sample.hex", "-o", "out.pkg", "--seed", "5", "--patch", "0x20"],
    "pack with two tables": ["pack", "sample.hex", "-o", "out.pkg", "--seed", "5", "--identity-table"],
    "help": ["--help"],
    "command help": ["decode", "--help"],
    "version": ["--version"],
    "no command": [],
    "unknown command": ["frobnicate"],
    "usage error": ["decode", "sample.pkg"],
    "non-ASCII names": ["decode", "sample.pkg", "-o", "выход-出力.bin"],
    "names that are not UTF-8": ["decode", "sample.pkg", "-o", b"out-\xff\xe9.bin"],
    "missing file named in bytes": ["info", b"missing-\xff.pkg"],
}


@pytest.mark.parametrize("name", COMMAND_LINES)
def test_module_runs_the_tool(name, run_both):
    by_tool, by_module = run_both(COMMAND_LINES[name], copy_samples)
    assert by_module.stdout == by_tool.stdout
    assert by_module.stderr == by_tool.stderr
    assert by_module.returncode == by_tool.returncode


def test_module_reads_standard_input_as_the_tool_does(run_both):
    by_tool, by_module = run_both(["crc", "-"], input=b"123456789")
    assert by_module.stdout == by_tool.stdout == b"29b1  -\n"
    assert by_module.returncode == by_tool.returncode == 0


def test_module_reports_a_failed_standard_output_as_the_tool_does(run_both):
    with open("/dev/full", "wb") as full:
        by_tool, by_module = run_both(["--help"], stdout=full, stderr=subprocess.PIPE)
    assert by_module.returncode == by_tool.returncode == 1
    assert by_module.stderr == by_tool.stderr
    assert b"write error on standard output" in by_tool.stderr


def test_module_writes_what_the_tool_writes(run_both, tmp_path):
    run_both(COMMAND_LINES["decode"], copy_samples)
    assert (tmp_path / "module" / "out.bin").read_bytes() == (tmp_path / "tool" / "out.bin").read_bytes()


def test_module_output_follows_what_python_printed(tmp_path):
    # What Python holds in sys.stdout's buffer comes out first.
    script = "import sys, runpy; print('before'); sys.argv = ['fwunpack', '--version']; runpy.run_module('fwunpack', run_name='__main__')"
    result = run([__import__("sys").executable, "-c", script], tmp_path)
    assert result.stdout.decode().splitlines()[0] == "before"
    assert result.stdout.decode().splitlines()[1].startswith("fwunpack ")
