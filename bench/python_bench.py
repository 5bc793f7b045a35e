"""The Python module's costs on a maximum image (65,535-byte payload, patch
bit set), as ratios of medians within one run:

- inspect() + decode() called from Python against the same work in a C++
  loop in this process (_fwunpack_bench), and against that plus one bytes
  allocation of the payload's size: the Python call's overhead;
- 4 threads decoding 1,000 images each against one thread decoding 4,000:
  how far the released GIL lets threads decode in parallel; the same
  decodes in C++ threads show what the machine itself allows.

    PYTHONPATH=build/native/python:build/native/bench /usr/bin/python3 bench/python_bench.py
"""

import os
import random
import statistics
import sys
import threading
import time

import _fwunpack_bench
import fwunpack

ROUNDS = 21
CALLS = 2000  # per round of the single-call cases
THREAD_IMAGES = 1000


def maximum_image():
    """A packed image of the largest payload, made the plain way: the
    payload and trailer head through the inverse of a random table."""
    rng = random.Random(1)
    table = list(range(256))
    rng.shuffle(table)
    encode = bytes(table.index(v) for v in range(256))
    payload = rng.randbytes(0xFFFF)
    head = bytearray(rng.randbytes(752))
    head[9] = 0x04
    head[46:48] = (0x3FB0).to_bytes(2, "little")
    image = (payload + bytes(head)).translate(encode) + bytes(table) + bytearray(16)
    image = bytearray(image)
    image[-1024 + 1011 : -1024 + 1013] = (259).to_bytes(2, "little")
    return bytes(image)


def per_call(run, calls):
    start = time.perf_counter()
    run(calls)
    return (time.perf_counter() - start) / calls


def python_calls(image):
    def run(calls):
        for _ in range(calls):
            fwunpack.inspect(image)
            fwunpack.decode(image)
    return run


def allocations(calls):
    for _ in range(calls):
        bytes(0xFFFF)


def decode_many(image, count):
    for _ in range(count):
        fwunpack.decode(image)


def decode_many_in_cpp(image, count):
    _fwunpack_bench.decode(image, count)


def threaded(image, threads, each, work=decode_many):
    workers = [threading.Thread(target=work, args=(image, each)) for _ in range(threads)]
    start = time.perf_counter()
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    return time.perf_counter() - start


def median_us(samples):
    return statistics.median(samples) * 1e6


def main():
    image = maximum_image()
    assert fwunpack.inspect(image).patch
    cases = {
        "C++ Inspect + decode": lambda: _fwunpack_bench.inspect_and_decode(image, CALLS) / CALLS,
        "Python inspect() + decode()": lambda: per_call(python_calls(image), CALLS),
        "bytes(65535)": lambda: per_call(allocations, CALLS),
    }
    samples = {name: [] for name in cases}
    threads = {"1 thread x 4,000": [], "4 threads x 1,000": [],
               "C++: 1 thread x 4,000": [], "C++: 4 threads x 1,000": []}
    for _ in range(ROUNDS):
        for name, case in cases.items():
            samples[name].append(case())
        threads["1 thread x 4,000"].append(threaded(image, 1, 4 * THREAD_IMAGES))
        threads["4 threads x 1,000"].append(threaded(image, 4, THREAD_IMAGES))
        threads["C++: 1 thread x 4,000"].append(threaded(image, 1, 4 * THREAD_IMAGES, decode_many_in_cpp))
        threads["C++: 4 threads x 1,000"].append(threaded(image, 4, THREAD_IMAGES, decode_many_in_cpp))

    cpus = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count()
    print(f"Python {sys.version.split()[0]}, {cpus} CPUs available, load average "
          f"{os.getloadavg()[0]:.1f}; medians of {ROUNDS} rounds")
    for name, values in samples.items():
        print(f"  {name:<32} {median_us(values):9.2f} us")
    for name, values in threads.items():
        print(f"  {name:<32} {statistics.median(values) * 1e3:9.2f} ms")
    native = statistics.median(samples["C++ Inspect + decode"])
    python = statistics.median(samples["Python inspect() + decode()"])
    allocation = statistics.median(samples["bytes(65535)"])
    def ratio(prefix):
        return statistics.median(threads[prefix + "4 threads x 1,000"]) / statistics.median(
            threads[prefix + "1 thread x 4,000"])
    parallel = ratio("")
    print(f"Python / C++                            {python / native:.2f}x")
    print(f"Python / (C++ + bytes allocation)       {python / (native + allocation):.2f}x  (target <= 1.5x)")
    print(f"4 threads x 1,000 / 1 thread x 4,000    {parallel:.2f}x  (target <= 0.4x on 4 free cores)")
    print(f"  the same decodes in C++ threads       {ratio('C++: '):.2f}x  (what this machine allows)")


if __name__ == "__main__":
    main()
