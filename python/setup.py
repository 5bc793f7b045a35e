"""Builds the fwunpack package: the extension fwunpack._core comes from the
project's own CMake build (the library's C++ code, target rvo_python_core),
so there is one implementation, whichever way the module is installed."""

import os
import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(RaVerOdiVadevuza VERSION ([0-9.]+)", text).group(1)


def pybind11_cmake_dir():
    """Where pybind11's CMake package is, when the Python package knows it."""
    try:
        import pybind11

        return pybind11.get_cmake_dir()
    except (ImportError, AttributeError, RuntimeError):
        return None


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
        ]
        cmake_dir = pybind11_cmake_dir()
        if cmake_dir:
            configure.append(f"-Dpybind11_DIR={cmake_dir}")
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
    zip_safe=False,
)
