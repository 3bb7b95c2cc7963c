#!/usr/bin/env python3
"""Writes a module tree for the end-to-end benchmark: FILES files that hold
MIB mebibytes in all, in a few levels of folders, with DOS 8.3 names.

Usage: make_module_tree.py FOLDER MIB FILES [SEED]

The sizes are spread from a few bytes to a few megabytes (most files small,
most bytes in the large ones), as in a real installation. Contents, by file:
text-like lines (long literal runs with the odd fill), zero-filled (long fill
runs), random bytes (incompressible), and binary-like files that mix short
random stretches with zero stretches (short runs of both kinds). The same
arguments always give the same tree.
"""
import math
import os
import random
import sys

WORDS = ("SETUP INSTALL DRIVER CONFIG SYSTEM MEMORY DEVICE BUFFERS FILES LASTDRIVE "
         "the a of to and in is for on with that this be by are from or as at it "
         "printer display keyboard diskette volume program version copyright").split()


def text_pool(generator, size):
    lines = []
    total = 0
    while total < size:
        words = [generator.choice(WORDS) for _ in range(generator.randint(3, 14))]
        indent = " " * (4 * generator.randint(0, 2))
        line = indent + " ".join(words) + "\r\n"
        lines.append(line)
        total += len(line)
    return "".join(lines).encode("ascii")[:size]


def binary_like(generator, size):
    parts = []
    total = 0
    while total < size:
        n = generator.randint(1, 96)
        if generator.random() < 0.5:
            parts.append(generator.randbytes(n))
        else:
            parts.append(bytes([generator.choice((0, 0, 0, 0xFF, 0x20, 0x90))]) * n)
        total += n
    return b"".join(parts)[:size]


def file_sizes(generator, count, total):
    # Log-uniform from 16 bytes to 4 MiB, then scaled so that they add up.
    raw = [math.exp(generator.uniform(math.log(16), math.log(4 << 20))) for _ in range(count)]
    scale = total / sum(raw)
    sizes = [max(0, int(r * scale)) for r in raw]
    sizes[-1] += total - sum(sizes)
    if sizes[-1] < 0:
        raise SystemExit("size arithmetic went wrong")
    return sizes


def main():
    if len(sys.argv) not in (4, 5):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    folder, mib, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    generator = random.Random(int(sys.argv[4]) if len(sys.argv) == 5 else 1994)
    total = mib << 20
    sizes = file_sizes(generator, count, total)
    pool = text_pool(generator, 8 << 20)
    noise = generator.randbytes(16 << 20)
    mixed = binary_like(generator, 8 << 20)

    def slice_of(source, size):
        # A window at a random place, repeated when the file is larger.
        start = generator.randrange(len(source))
        data = (source[start:] + source[:start]) * (size // len(source) + 1)
        return data[:size]

    folders = [""]
    for top in range(12):
        folders.append(f"DIR{top:02d}")
        for sub in range(generator.randint(0, 6)):
            folders.append(f"DIR{top:02d}/SUB{sub}")
            if generator.random() < 0.3:
                folders.append(f"DIR{top:02d}/SUB{sub}/DEEP")
    for index, size in enumerate(sizes):
        kind = generator.choices(("text", "zero", "random", "binary"), weights=(35, 15, 30, 20))[0]
        extension = {"text": "TXT", "zero": "DAT", "random": "BIN", "binary": "EXE"}[kind]
        relative = os.path.join(generator.choice(folders), f"F{index:05d}.{extension}")
        path = os.path.join(folder, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if kind == "text":
            data = slice_of(pool, size)
        elif kind == "zero":
            data = bytes(size)
        elif kind == "random":
            data = slice_of(noise, size)
        else:
            data = slice_of(mixed, size)
        with open(path, "wb") as out:
            out.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
