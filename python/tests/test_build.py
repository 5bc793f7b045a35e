"""setup.py's check of the interpreter that runs it: an interpreter that
cannot build the module offline is told so, with the Debian packages that
it needs, before anything is built."""

import os
import subprocess
import sys

import pytest

from conftest import ROOT

SETUP = ROOT / "python" / "setup.py"


def run_setup(tmp_path, prelude, env=None):
    """setup.py bdist_wheel after prelude, as pip's backend runs it: in-process."""
    code = f"import sys; {prelude}; sys.argv = ['setup.py', 'bdist_wheel']; " \
           f"__file__ = {str(SETUP)!r}; exec(compile(open(__file__).read(), __file__, 'exec'))"
    return subprocess.run([sys.executable, "-c", code], cwd=tmp_path, capture_output=True,
                          text=True, env=env, timeout=60)


@pytest.mark.parametrize(
    "prelude, path, lacks",
    [
        ("sys.modules['wheel'] = None", None, "the wheel package (setuptools' bdist_wheel)"),
        ("pass", "no-cmake-here", "cmake"),
    ],
    ids=["no wheel", "no cmake"],
)
def test_an_interpreter_that_cannot_build_is_told_what_to_install(tmp_path, prelude, path, lacks):
    env = dict(os.environ, PATH=str(tmp_path / path)) if path else None
    result = run_setup(tmp_path, prelude, env)
    assert result.returncode == 1
    first, *rest = result.stderr.splitlines()
    assert first.startswith(f"fwunpack: this interpreter ({sys.executable}, Python ")
    assert first.endswith(f"cannot build the module offline: it lacks {lacks}.")
    assert "python3-wheel python3-pybind11 pybind11-dev cmake" in rest[0]
    assert "/usr/bin/python3 -m venv --system-site-packages venv" in result.stderr
    assert list(tmp_path.iterdir()) == []  # stopped before building anything
