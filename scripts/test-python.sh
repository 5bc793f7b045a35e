#!/usr/bin/env bash
# The Python module's tests (pytest, python/tests) against the module three
# ways: as the native build made it, as 'cmake --install' puts it under a
# prefix, and as 'pip install --no-build-isolation ./python' puts it into a
# fresh virtual environment (offline: Debian's setuptools and pybind11 are
# seen through --system-site-packages).
#   bash scripts/test-python.sh [BUILD_DIR]     (default build/native)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$(realpath "${1:-build/native}")
# Debian's interpreter, for which Debian's pybind11 is made, whatever comes
# first on PATH.
python=/usr/bin/python3
export FWUNPACK_TOOL=$build/tools/fwunpack

run_tests() {  # PYTHON: runs the suite from a directory that holds no fwunpack
  (cd "$root/python/tests" && "$1" -m pytest -q -p no:cacheprovider)
}

echo "== python: the module as built"
PYTHONPATH=$build/python run_tests "$python"

echo "== python: the module as cmake --install puts it"
prefix=$build/python-prefix
rm -rf "$prefix"
cmake --install "$build" --component python --prefix "$prefix" >/dev/null
site=$(sed -n 's/^RVO_PYTHON_INSTALL_DIR:STRING=//p' "$build/CMakeCache.txt")
PYTHONPATH=$prefix/$site run_tests "$python"

echo "== python: the module as pip installs it into a fresh virtual environment"
venv=$build/python-venv
rm -rf "$venv"
"$python" -m venv --system-site-packages "$venv"
source_files() { find "$root/python" -path '*/__pycache__' -prune -o -print | sort; }
before=$(source_files)
"$venv/bin/python" -m pip install --quiet --no-build-isolation --no-index "$root/python"
if [ "$(source_files)" != "$before" ]; then
  echo "pip install left files in python/:" >&2
  diff <(echo "$before") <(source_files) >&2 || true
  exit 1
fi
run_tests "$venv/bin/python"
