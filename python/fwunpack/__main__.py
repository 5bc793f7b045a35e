"""python3 -m fwunpack: the fwunpack tool itself, with its output and exit
statuses, for those who have only the Python package."""

import os
import sys

from ._core import _run_tool


def main() -> int:
    # The tool writes to the process's descriptors: what Python holds goes first.
    for stream in (sys.stdout, sys.stderr):
        if stream is not None:
            stream.flush()
    return _run_tool([os.fsencode(argument) for argument in sys.argv[1:]])


if __name__ == "__main__":
    sys.exit(main())
