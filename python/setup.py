"""Builds the fwunpack package: the extension fwunpack._core comes from the
project's own CMake build (the library's C++ code, target rvo_python_core),
so there is one implementation, whichever way the module is installed.

The build is offline: it uses the setuptools, wheel, pybind11 and CMake that
are already on the machine, so it first checks that the interpreter running
it has them, and says what to install when it does not. Everything it makes
goes into a temporary directory outside the source tree."""

import atexit
import importlib.util
import os
import pathlib
import re
import shutil
import subprocess
import sys
import sysconfig
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent
DEBIAN_PACKAGES = "python3-dev python3-setuptools python3-wheel python3-pybind11 pybind11-dev cmake g++"


def pybind11_cmake_dir():
    """Where pybind11's CMake package is, from the Python package or the system's."""
    if importlib.util.find_spec("pybind11") is not None:
        import pybind11

        return pybind11.get_cmake_dir()
    for prefix in ("/usr/lib/cmake/pybind11", "/usr/share/cmake/pybind11", "/usr/local/lib/cmake/pybind11"):
        if os.path.isfile(os.path.join(prefix, "pybind11Config.cmake")):
            return prefix
    return None


def has_bdist_wheel():
    """Whether pip can ask this interpreter's setuptools for a wheel."""
    return any(importlib.util.find_spec(name) is not None
               for name in ("setuptools.command.bdist_wheel", "wheel"))


def missing_build_needs():
    """What this interpreter lacks for the offline build, in words."""
    missing = []
    if importlib.util.find_spec("setuptools") is None:
        missing.append("setuptools")
    elif not has_bdist_wheel():
        missing.append("the wheel package (setuptools' bdist_wheel)")
    include = sysconfig.get_paths().get("include") or ""
    if not os.path.isfile(os.path.join(include, "Python.h")):
        missing.append(f"Python's C headers (no Python.h in {include or 'its include directory'})")
    if pybind11_cmake_dir() is None:
        missing.append("pybind11")
    if shutil.which("cmake") is None:
        missing.append("cmake")
    return missing


def stop_unless_buildable():
    missing = missing_build_needs()
    if not missing:
        return
    version = ".".join(map(str, sys.version_info[:3]))
    sys.exit(
        f"fwunpack: this interpreter ({sys.executable}, Python {version}) cannot build the module "
        f"offline: it lacks {', '.join(missing)}.\n"
        f"On Debian, install {DEBIAN_PACKAGES} (bash scripts/install-deps.sh does) and build with "
        "Debian's interpreter, whose setuptools, wheel and pybind11 those are:\n"
        "    /usr/bin/python3 -m venv --system-site-packages venv\n"
        "    venv/bin/python -m pip install --no-build-isolation ./python")


def out_of_tree_options():
    """setuptools' build and egg-info directories in a temporary directory
    of their own, removed when the build ends, so that python/ is left as
    it was."""
    scratch = tempfile.mkdtemp(prefix="fwunpack-build-")
    atexit.register(shutil.rmtree, scratch, ignore_errors=True)
    return {"build": {"build_base": os.path.join(scratch, "build")}, "egg_info": {"egg_base": scratch}}


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(RaVerOdiVadevuza VERSION ([0-9.]+)", text).group(1)


stop_unless_buildable()

from setuptools import Extension, setup  # noqa: E402  (after the check that it is there)
from setuptools.command.build_ext import build_ext  # noqa: E402


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        target = pathlib.Path(self.get_ext_fullpath(ext.name)).resolve()
        build_dir = pathlib.Path(self.build_temp).resolve() / "cmake"
        configure = [
            "cmake", "-S", str(ROOT), "-B", str(build_dir),
            "-DCMAKE_BUILD_TYPE=Release",
            "-DRVO_BUILD_TESTS=OFF", "-DRVO_BUILD_EXAMPLES=OFF", "-DRVO_BUILD_BENCH=OFF",
            "-DRVO_BUILD_TOOLS=ON", "-DRVO_BUILD_PYTHON=ON",
            f"-DPython3_EXECUTABLE={sys.executable}",
            f"-Dpybind11_DIR={pybind11_cmake_dir()}",
        ]
        subprocess.run(configure, check=True)
        subprocess.run(
            ["cmake", "--build", str(build_dir), "--target", "rvo_python_core",
             "-j", str(os.cpu_count() or 2)],
            check=True,
        )
        built = build_dir / "python" / "fwunpack" / target.name
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


setup(
    name="fwunpack",
    version=project_version(),
    description="Decode, inspect and repack packed firmware images, on the RaVerOdiVadevuza library",
    license="See LICENSE",
    python_requires=">=3.9",
    packages=["fwunpack"],
    package_data={"fwunpack": ["py.typed", "_core.pyi"]},
    ext_modules=[CMakeExtension("fwunpack._core")],
    cmdclass={"build_ext": CMakeBuild},
    options=out_of_tree_options(),
    zip_safe=False,
)
