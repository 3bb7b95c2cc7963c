#!/usr/bin/env python3
"""The tool against the program: sets made by the container writer
(reprodisk-tool pack) are damaged in three ways, and each damaged set is
given to the program and to the tool. The program writes a module into a
drive of its own (target D:, every question answered yes, one Enter for each
pause) or an image onto a blank diskette image of the stream's own geometry;
the tool extracts and verifies. Both must refuse, or both must give the same
bytes (an image compared but for the target's serial number and the sectors
of an incomplete last cylinder, which the tool fills with zeros). Every exit
status is 0 or 1, and nothing is written outside the mutant's own folder.

    differential.py --program build/reprodisk --tool build/reprodisk-tool \\
                    --count 300 --seed 1 [--only N] [--keep DIR] [--runner COMMAND]

--runner starts both executables through COMMAND (tests/windows/wine-run
for the Windows build).

Every mutant comes from its own seeded generator: --only N replays mutant N
of a run alone, --keep DIR keeps the sets that disagree."""

import argparse
import collections
import os
import random
import shutil
import stat
import struct
import subprocess
import sys
import tempfile

import container

STRATEGIES = ("bytes", "fields", "stream")
TIMEOUT = 120
SERIAL_AT = 39


# ---------------------------------------------------------------- base sets

def run_checked(command, **kwargs):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, **kwargs)
    if result.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(command), result.stdout.decode(errors="replace")))
    return result


def make_module_folder(folder, rng):
    """A few files of every kind a module holds: text, random bytes, runs of
    equal bytes, an empty and a read-only file, a Japanese name, a subfolder."""
    os.makedirs(os.path.join(folder, "SUB", "DEEP"))
    files = {
        "README.TXT": b"hello, diskette\r\n" * 20,
        "DATA.BIN": bytes(rng.getrandbits(8) for _ in range(9000)),
        "ZEROS.DAT": bytes(5000) + b"\xff" * 3000,
        "EMPTY.DAT": b"",
        "SUB/日本語.TXT": "にほんご\n".encode("cp932") * 10,
        "SUB/DEEP/MORE.BIN": bytes(rng.getrandbits(8) for _ in range(3000)),
        "RO.TXT": b"read only\n",
    }
    for name, data in files.items():
        path = os.path.join(folder, name)
        with open(path, "wb") as out:
            out.write(data)
        os.utime(path, (946684800, 946684800 + 86400 * rng.randrange(1000)))
    os.chmod(os.path.join(folder, "RO.TXT"), 0o444)


def make_fat_image(path, kilobytes, options, payload_dir):
    run_checked(["mkfs.fat", "-C", "-f", "2"] + options.split() + [path, str(kilobytes)])
    env = dict(os.environ, MTOOLS_SKIP_CHECK="1")
    names = sorted(os.listdir(payload_dir))
    run_checked(["mcopy", "-i", path] + [os.path.join(payload_dir, n) for n in names] + ["::"], env=env)


# What starts the executables: nothing, or a runner such as wine-run.
RUNNER = []


def make_base_sets(tool, work, seed):
    """Four sets: a module in one volume and in three, an image of a 160K
    diskette in one volume and of a 320K diskette in two. Volume 1 is a small
    stand-in stub: the program reads it through --program."""
    rng = random.Random(seed)
    base = os.path.join(work, "base")
    os.makedirs(base)
    stub = os.path.join(base, "stub.bin")
    with open(stub, "wb") as out:
        out.write(bytes(rng.getrandbits(8) for _ in range(3000)))
    messages = os.path.join(base, "messages.txt")
    with open(messages, "w", encoding="utf-8") as out:
        out.write("@prolog\nようこそ\n@pause\nready?\n@epilog\nおわり\n@pause\nbye\n")
    folder = os.path.join(base, "module")
    make_module_folder(folder, rng)
    payload = os.path.join(base, "payload")
    os.makedirs(payload)
    with open(os.path.join(payload, "RANDOM.BIN"), "wb") as out:
        out.write(bytes(rng.getrandbits(8) for _ in range(30000)))
    with open(os.path.join(payload, "TEXT.TXT"), "wb") as out:
        out.write(b"a diskette file\r\n" * 500)
    image160 = os.path.join(base, "d160.img")
    make_fat_image(image160, 160, "-g 1/8 -r 64 -s 1 -M 0xfe", payload)
    image320 = os.path.join(base, "d320.img")
    make_fat_image(image320, 320, "-g 2/8 -r 112 -s 2 -M 0xff", payload)

    plans = [
        ("module-1", ["--dir", folder]),
        ("module-3", ["--dir", folder, "--volume-size", "16k"]),
        ("image-1", ["--image", image160]),
        ("image-2", ["--image", image320, "--volume-size", "200k"]),
    ]
    sets = []
    for name, inputs in plans:
        out = os.path.join(base, name)
        os.makedirs(out)
        run_checked(RUNNER + [tool, "pack"] + inputs + ["--messages", messages, "--stub", stub, "--key", "4660",
                                                "--stamp", "1700000000", os.path.join(out, "SETUP.EXE")])
        volumes = []
        for file_name in sorted(os.listdir(out), key=volume_order):
            with open(os.path.join(out, file_name), "rb") as f:
                volumes.append((file_name, f.read()))
        sets.append((name, volumes))
    return sets


def volume_order(name):
    return (0, 0) if name.upper().endswith(".EXE") else (1, int("".join(c for c in name if c.isdigit()) or 0))


# ---------------------------------------------------------------- mutations

def mutate_bytes(rng, volumes):
    """Bytes flipped, a volume cut short, or bytes appended."""
    volumes = [list(v) for v in volumes]
    target = rng.randrange(len(volumes))
    raw = bytearray(volumes[target][1])
    kind = rng.choice(("flip", "flip", "truncate", "append"))
    if kind == "flip":
        for _ in range(rng.randint(1, 4)):
            # Half of the flips in the container, where the program reads.
            low = len(raw) // 2 if rng.random() < 0.5 else 0
            raw[rng.randrange(low, len(raw))] ^= 1 << rng.randrange(8)
    elif kind == "truncate":
        raw = raw[:rng.randrange(len(raw))]
    else:
        raw += bytes(rng.getrandbits(8) for _ in range(rng.randint(1, 64)))
    volumes[target][1] = bytes(raw)
    return [tuple(v) for v in volumes], kind


def record_bounds(section):
    """Start offsets of the message records (each ends with a NUL)."""
    starts, at = [], 0
    while at < len(section):
        starts.append(at)
        end = section.find(b"\0", at)
        if end < 0:
            break
        at = end + 1
    return starts


def mutate_message(rng, message):
    section = bytearray(message)
    kind = rng.choice(("drop-last-nul", "flip", "cut", "append", "pause", "tag", "long-record",
                       "huge-section", "empty", "unknown-record"))
    starts = record_bounds(section) or [0]
    if kind == "drop-last-nul" and section.endswith(b"\0"):
        del section[-1]
    elif kind == "flip" and section:
        section[rng.randrange(len(section))] ^= 1 << rng.randrange(8)
    elif kind == "cut" and section:
        section = section[:rng.randrange(len(section))]
    elif kind == "append":
        section += bytes(rng.getrandbits(8) for _ in range(rng.randint(1, 40)))
    elif kind == "pause":
        at = rng.choice(starts + [len(section)])
        section[at:at] = b"PAUSE\0"
    elif kind == "tag" and section:
        at = rng.choice(starts)
        if at < len(section):
            section[at] = rng.choice(b"PEXQ\0")
    elif kind == "long-record":
        at = rng.choice(starts + [len(section)])
        tag = rng.choice((b"PROLOG ", b"EPILOG ", b"NOTE "))
        length = rng.choice((200, 255, 256, 300, 5000, 9300))
        section[at:at] = tag + b"x" * length + rng.choice((b"\0", b""))
    elif kind == "huge-section":
        section = section + b"EPILOG " + b"y" * 8000 + b"\0" + section
    elif kind == "empty":
        section = bytearray()
    elif kind == "unknown-record":
        at = rng.choice(starts + [len(section)])
        section[at:at] = b"OTHER text\0"
    return bytes(section), "message-" + kind


def mutate_data(rng, data):
    parts = container.split_blocks(data)
    section = bytearray(data)
    kind = rng.choice(("key", "second-word", "length", "payload", "payload-resealed", "block-crc",
                       "cut", "append", "swap-blocks", "drop-block"))
    if kind in ("key", "second-word") and len(section) >= 4:
        at = 0 if kind == "key" else 2
        struct.pack_into("<H", section, at, rng.getrandbits(16))
    elif parts and parts[2] and kind in ("length", "payload", "payload-resealed", "block-crc", "swap-blocks",
                                         "drop-block"):
        key, second, blocks = parts
        blocks = [bytearray(b) for b in blocks]
        i = rng.randrange(len(blocks))
        block = blocks[i]
        if kind == "length":
            (length,) = struct.unpack_from("<H", block, 0)
            struct.pack_into("<H", block, 0, max(0, min(0xFFFF, length + rng.choice((-3, -1, 1, 2, 20000)))))
        elif kind in ("payload", "payload-resealed") and len(block) > 6:
            block[rng.randrange(2, len(block) - 4)] ^= 1 << rng.randrange(8)
            if kind == "payload-resealed":
                struct.pack_into("<I", block, len(block) - 4, container.crc32(bytes(block[2:-4]),
                                                                              container.crc32(bytes(block[:2]))))
        elif kind == "block-crc":
            block[-1 - rng.randrange(4)] ^= 1 << rng.randrange(8)
        elif kind == "swap-blocks" and len(blocks) > 1:
            j = rng.randrange(len(blocks))
            blocks[i], blocks[j] = blocks[j], blocks[i]
        elif kind == "drop-block":
            del blocks[i]
        section = bytearray(struct.pack("<HH", key, second) + b"".join(bytes(b) for b in blocks))
    elif kind == "cut" and section:
        section = section[:rng.randrange(len(section))]
    elif kind == "append":
        section += bytes(rng.getrandbits(8) for _ in range(rng.randint(1, 64)))
    return bytes(section), "data-" + kind


def reseal_with_sizes(raw, message_size, data_size):
    """The file with other section sizes in its trailer, both CRCs sealed for
    where those sizes put the header."""
    raw = bytearray(raw)
    struct.pack_into("<II", raw, len(raw) - 12, message_size & 0xFFFFFFFF, data_size & 0xFFFFFFFF)
    header_at = len(raw) - 22 - message_size - data_size
    if header_at >= 0:
        struct.pack_into("<I", raw, header_at, container.crc32(bytes(raw[:header_at])))
    struct.pack_into("<I", raw, len(raw) - 4, container.crc32(bytes(raw[:-4])))
    return bytes(raw)


def mutate_fields(rng, volumes):
    """A field of a header, the message section, the data section or a
    trailer changed, and the volume's CRCs sealed again."""
    parsed = [container.Volume.parse(raw) for _, raw in volumes]
    target = rng.randrange(len(volumes))
    volume = parsed[target]
    where = rng.choice(("header", "message", "message", "data", "data", "trailer", "move-boundary"))
    if where == "header":
        field = rng.choice(("number", "count", "stamp"))
        if field == "number":
            volume.number = rng.choice((0, 1, 2, 3, 11, 255))
        elif field == "count":
            volume.count = rng.choice((0, 1, 2, 3, 4, 10, 11, 255))
        else:
            volume.stamp = rng.choice((0, 1, volume.stamp + 1, 0xFFFFFFFF))
        kind = "header-" + field
    elif where == "message":
        volume.message, kind = mutate_message(rng, volume.message)
    elif where == "data":
        volume.data, kind = mutate_data(rng, volume.data)
    elif where == "move-boundary" and len(parsed) > 1 and target + 1 < len(parsed):
        # Data moved from one volume to the next: the joined section is the
        # same, its blocks now cross the boundary elsewhere.
        after = parsed[target + 1]
        moved = rng.randint(1, min(600, len(volume.data))) if volume.data else 0
        after.data = volume.data[len(volume.data) - moved:] + after.data
        volume.data = volume.data[:len(volume.data) - moved]
        kind = "moved-boundary"
    else:
        kind = "trailer"
    built = [(name, p.build()) for (name, _), p in zip(volumes, parsed)]
    if kind == "trailer":
        name, raw = built[target]
        delta_m, delta_d = rng.choice(((1, 0), (-1, 0), (0, 1), (0, -1), (5, -5), (-4, 4), (1 << 31, 0)))
        built[target] = (name, reseal_with_sizes(raw, len(volume.message) + delta_m, len(volume.data) + delta_d))
    return built, kind


# A name for a record: what DOS takes, what it refuses, and what reaches the
# bounds of the program (a full path of 259 characters, ten folder levels).
def record_name(rng):
    deep = "\\".join("D%d" % i for i in range(1, 12))
    choices = [
        b"NEW.TXT", b"..\\ESCAPE.TXT", b"\\ROOT.TXT", b"C:DRIVE.TXT", b"A\\\\B.TXT", b"DIR\\",
        b"\x95\x5c\\FILE.TXT", b"\x83\x5c.TXT", b"X" * 200, b"A?B.TXT", b"CON", b"a.txt", b"A.TXT",
        b"SUB", b"SUB\\DEEP", b"\x81", b"", b".\\DOT.TXT", b"NAME.", b"A|B",
        "\\".join("L%d" % i for i in range(1, 11)).encode() + b"\\F.TXT",
        deep.encode() + b"\\F.TXT",
        "\\".join("L%d" % i for i in range(1, 10)).encode() + b"\\F.TXT",
        b"\\".join([b"P" * 8] * 26) + b"\\F.TXT",
    ]
    return rng.choice(choices)


def module_records(stream):
    """(start of the record's length byte, its length, the contents' start,
    the contents' size) of each record of a module stream it can follow."""
    records = []
    if len(stream) < 3 or stream[0] != 2:
        return records
    at = 3
    if stream[1] | stream[2] << 8:
        return records
    while at < len(stream):
        length = stream[at]
        if length < 14 or at + 1 + length > len(stream):
            break
        (size,) = struct.unpack_from("<i", stream, at + 2)
        contents = at + 1 + length
        records.append((at, length, contents, size))
        if size < 0:
            break
        at = contents + size
    return records


def mutate_module_stream(rng, stream):
    stream = bytearray(stream)
    records = module_records(stream)
    kind = rng.choice(("name", "name", "name", "length", "attributes", "size", "size", "header-flag",
                       "cut", "append", "drop-record", "duplicate-record", "run-mode"))
    if records and kind in ("name", "length", "attributes", "size", "drop-record", "duplicate-record"):
        at, length, contents, size = rng.choice(records)
        if kind == "name":
            name = record_name(rng)
            fixed = bytes(stream[at + 1:at + 14])
            new_length = min(255, 13 + len(name) + 1)
            body = (fixed + name + b"\0")[:new_length]
            stream[at:contents] = bytes([new_length]) + body
        elif kind == "length":
            stream[at] = rng.choice((0, 13, 14, length - 1, length + 1, 255))
        elif kind == "attributes":
            stream[at + 1] = rng.getrandbits(8)
        elif kind == "size":
            new = rng.choice((size + 1, size - 1, 0, 0x7FFFFFFF, -1, size * 2 + 7, len(stream)))
            struct.pack_into("<i", stream, at + 2, max(-(1 << 31), min((1 << 31) - 1, new)))
        elif kind == "drop-record" and size >= 0:
            del stream[at:contents + size]
        elif kind == "duplicate-record" and size >= 0:
            stream[contents + size:contents + size] = stream[at:contents + size]
    elif kind == "header-flag" and len(stream) >= 3:
        count = rng.choice((0, 1, 2, 127, 128, 255))
        stream[1:3] = struct.pack("<H", rng.choice((1, 0x100)))
        stream[3:3] = bytes([count]) + bytes(rng.getrandbits(8) for _ in range(15 * rng.choice((0, count % 128))))
    elif kind == "cut" and stream:
        stream = stream[:rng.randrange(len(stream))]
    elif kind == "append":
        stream += bytes(rng.getrandbits(8) for _ in range(rng.randint(1, 40)))
    elif kind == "run-mode" and stream:
        stream[0] = rng.choice((0, 1, 3, 255))
    return bytes(stream), "module-" + kind


def mutate_image_stream(rng, stream):
    stream = bytearray(stream)
    kind = rng.choice(("bytes-per-sector", "total-sectors", "sectors-per-track", "heads", "media",
                       "ignored", "skipped-table", "address", "cut", "append", "drop-sector", "run-mode",
                       "boot-sector"))
    geometry = container.geometry_of(bytes(stream))
    if geometry is None:
        return bytes(stream), "image-" + kind
    bytes_per_sector, total, per_track, heads = geometry
    offsets = {"bytes-per-sector": 4, "total-sectors": 12, "sectors-per-track": 17, "heads": 19}
    if kind in offsets:
        values = {
            "bytes-per-sector": (0, 64, 128, 256, 500, 1024, 2048),
            "total-sectors": (0, 1, total - 1, total + 1, total - per_track * heads, total + per_track * heads,
                              per_track * heads * 255, per_track * heads * 256, 0xFFFF),
            "sectors-per-track": (0, 1, per_track - 1, per_track + 1, 63, 64, 128, 255, 256),
            "heads": (0, 1, 2, 3, 255, 256),
        }[kind]
        struct.pack_into("<H", stream, offsets[kind], max(0, min(0xFFFF, rng.choice(values))))
    elif kind == "media":
        stream[14] = rng.getrandbits(8)
    elif kind == "ignored":
        stream[1:4] = bytes(rng.getrandbits(8) for _ in range(3))
    elif kind == "skipped-table":
        count = rng.choice((1, 2, 127, 128, 255))
        stream[21] = count
        if rng.random() < 0.5 and count < 128:
            stream[22:22] = bytes(rng.getrandbits(8) for _ in range(15 * count))
    elif kind in ("address", "drop-sector", "boot-sector"):
        record = 3 + bytes_per_sector
        sectors = (len(stream) - 22) // record if record > 3 else 0
        if sectors:
            i = 0 if kind == "boot-sector" else rng.randrange(sectors)
            at = 22 + i * record
            if kind == "address":
                stream[at + rng.randrange(3)] ^= 1 << rng.randrange(8)
            elif kind == "drop-sector":
                del stream[at:at + record]
            else:
                stream[at + 3 + SERIAL_AT + rng.randrange(4)] ^= 0xFF
    elif kind == "cut":
        stream = stream[:rng.randrange(len(stream))]
    elif kind == "append":
        stream += bytes(rng.getrandbits(8) for _ in range(rng.randint(1, 3000)))
    elif kind == "run-mode":
        stream[0] = rng.choice((0, 2, 3, 255))
    return bytes(stream), "image-" + kind


def mutate_stream(rng, volumes):
    """The data blocks decoded, the decoded stream changed where its fields
    lie, coded into blocks again with the same key and spread over the same
    volumes, sealed."""
    parsed = [container.Volume.parse(raw) for _, raw in volumes]
    joined = b"".join(p.data for p in parsed)
    stream = container.decode_stream(joined)
    key, second, _ = container.split_blocks(joined)
    if stream and stream[0] == 2:
        stream, kind = mutate_module_stream(rng, stream)
    else:
        stream, kind = mutate_image_stream(rng, stream)
    section = container.code_stream(key, second, stream, piece=rng.choice((512, 4096)))
    # The same share of the section for every volume but the last, which
    # takes the rest.
    at = 0
    for i, p in enumerate(parsed):
        share = len(p.data) if i + 1 < len(parsed) else len(section)
        p.data = section[at:at + share]
        at += len(p.data)
    return [(name, p.build()) for (name, _), p in zip(volumes, parsed)], kind


def mutate(rng, strategy, volumes):
    if strategy == "bytes":
        return mutate_bytes(rng, volumes)
    if strategy == "fields":
        return mutate_fields(rng, volumes)
    return mutate_stream(rng, volumes)


# ---------------------------------------------------------------- named cases

def reseal_message(volumes, change):
    parsed = [container.Volume.parse(raw) for _, raw in volumes]
    parsed[0].message = change(parsed[0].message)
    return [(name, p.build()) for (name, _), p in zip(volumes, parsed)]


def restream(volumes, change):
    """The decoded stream changed by change, coded and sealed again."""
    parsed = [container.Volume.parse(raw) for _, raw in volumes]
    joined = b"".join(p.data for p in parsed)
    key, second, _ = container.split_blocks(joined)
    section = container.code_stream(key, second, change(container.decode_stream(joined)))
    at = 0
    for i, p in enumerate(parsed):
        share = len(p.data) if i + 1 < len(parsed) else len(section)
        p.data = section[at:at + share]
        at += len(p.data)
    return [(name, p.build()) for (name, _), p in zip(volumes, parsed)]


def renamed_first_record(name, attributes=None):
    def change(stream):
        stream = bytearray(stream)
        at, _, contents, _ = module_records(stream)[0]
        fixed = bytearray(stream[at + 1:at + 14])
        if attributes is not None:
            fixed[0] = attributes
        body = bytes(fixed) + name + b"\0"
        stream[at:contents] = bytes([len(body)]) + body
        return bytes(stream)
    return change


def cylinders_changed(cylinders):
    def change(stream):
        bytes_per_sector, _, per_track, heads = container.geometry_of(stream)
        stream = bytearray(stream)
        struct.pack_into("<H", stream, 12, cylinders * per_track * heads)
        # The sectors of the cylinders added, zeros, in track order.
        whole = 22 + (len(stream) - 22) // (3 + bytes_per_sector) * (3 + bytes_per_sector)
        tracks = bytearray(stream[:whole])
        have = (whole - 22) // (3 + bytes_per_sector)
        for lba in range(have, cylinders * per_track * heads):
            c, rest = divmod(lba, per_track * heads)
            h, s = divmod(rest, per_track)
            tracks += bytes([c & 0xFF, h, s + 1]) + bytes(bytes_per_sector)
        return bytes(tracks)
    return change


def levels(count):
    return "\\".join("L%d" % i for i in range(1, count + 1)).encode() + b"\\F.TXT"


# What the program does with a few sets at its bounds, and what the tool must
# do with them too: (name, base set, change, the program's exit status).
NAMED_CASES = [
    ("message section without its closing NUL", "module-1",
     lambda v: reseal_message(v, lambda m: m[:-1]), 1),
    ("message section without its closing NUL", "image-1",
     lambda v: reseal_message(v, lambda m: m[:-1]), 1),
    ("message record longer than the window", "module-3",
     lambda v: reseal_message(v, lambda m: b"PROLOG " + b"x" * 9300 + b"\0" + m), 1),
    ("a file ten folders deep", "module-1", lambda v: restream(v, renamed_first_record(levels(10))), 0),
    ("a file eleven folders deep", "module-3", lambda v: restream(v, renamed_first_record(levels(11))), 1),
    ("a file with the directory attribute", "module-1",
     lambda v: restream(v, renamed_first_record(b"DIRATTR.TXT", 0x10)), 1),
    ("an image of 255 cylinders", "image-1", lambda v: restream(v, cylinders_changed(255)), 0),
    ("an image of 256 cylinders", "image-1", lambda v: restream(v, cylinders_changed(256)), 1),
]


# ---------------------------------------------------------------- running

def run(command, stdin=b"", env=None):
    try:
        result = subprocess.run(RUNNER + command, input=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                timeout=TIMEOUT, env=env)
    except subprocess.TimeoutExpired:
        return "timeout", b""
    return result.returncode, result.stdout[-3000:] + result.stderr[-3000:]


# The geometry record of a 160K diskette: 512-byte sectors, 320 of them, 8 a
# track, one head.
DISKETTE_160K = bytes([0x00, 0x02, 0x01, 0x01, 0x00, 0x02, 0x40, 0x00, 0x40, 0x01, 0xFE, 0x01, 0x00, 0x08,
                       0x00, 0x01, 0x00])


def blank_image(path, stream, fallback):
    """A blank diskette image of the stream's own geometry: zeros with the
    geometry record in its boot sector and a serial number of its own. Where
    the stream holds no geometry a drive could have, the geometry of the set
    the mutant came from, or of a 160K diskette."""
    record = None
    for candidate in (stream, fallback):
        geometry = container.geometry_of(candidate) if candidate else None
        if geometry:
            bytes_per_sector, total, _, _ = geometry
            if 128 <= bytes_per_sector <= 4096 and bytes_per_sector & (bytes_per_sector - 1) == 0 and total:
                record = container.geometry_record(candidate)
                break
    if record is None:
        record = DISKETTE_160K
        bytes_per_sector, total = 512, 320
    with open(path, "wb") as out:
        boot = bytearray(max(64, min(bytes_per_sector, 512)))
        boot[11:28] = record
        boot[SERIAL_AT:SERIAL_AT + 4] = b"\x5a\xa5\x12\x34"
        out.write(boot)
        out.truncate(bytes_per_sector * total)


def tree_of(folder):
    """Every entry below folder: its kind, bytes, mode bits and time."""
    entries = {}
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = os.path.join(root, name)
            info = os.lstat(path)
            relative = os.path.relpath(path, folder)
            if stat.S_ISDIR(info.st_mode):
                entries[relative] = ("folder",)
            elif stat.S_ISREG(info.st_mode):
                with open(path, "rb") as f:
                    data = f.read()
                try:
                    attributes = os.getxattr(path, "user.dos.attributes")
                except OSError:
                    attributes = None
                entries[relative] = ("file", data, stat.S_IMODE(info.st_mode), int(info.st_mtime), attributes)
            else:
                entries[relative] = ("other", info.st_mode)
    return entries


def images_agree(program_image, tool_image, stream):
    with open(program_image, "rb") as f:
        written = bytearray(f.read())
    with open(tool_image, "rb") as f:
        extracted = bytearray(f.read())
    if len(written) != len(extracted):
        return False
    bytes_per_sector, total, per_track, heads = container.geometry_of(stream)
    whole = total // per_track // heads * per_track * heads * bytes_per_sector
    written[SERIAL_AT:SERIAL_AT + 4] = extracted[SERIAL_AT:SERIAL_AT + 4]
    return written[:whole] == extracted[:whole]


def sandbox_listing(sandbox):
    listing = set()
    for root, dirs, files in os.walk(sandbox):
        for name in dirs + files:
            listing.add(os.path.relpath(os.path.join(root, name), sandbox))
    return listing


def check_mutant(args, sandbox, volumes, decoded, fallback_stream):
    """The program's and the tool's answers for one set: a dict of what was
    seen, with 'problems' listing what must not happen."""
    set_dir = os.path.join(sandbox, "set")
    os.makedirs(set_dir)
    for name, raw in volumes:
        with open(os.path.join(set_dir, name), "wb") as out:
            out.write(raw)
    program_path = os.path.join(set_dir, volumes[0][0])
    is_image = decoded is not None and decoded[:1] == b"\x01" or decoded is None and fallback_stream[:1] == b"\x01"
    pauses = sum(raw.count(b"PAUSE") for _, raw in volumes)
    answers = b"y\n" * (pauses + 10)
    problems = []

    common = [args.program, "--program=" + program_path, "--drive=C:" + sandbox, "--cd=C:\\"]
    # The tool's scratch folders go into the sandbox too, and must be gone.
    # Under a runner the system's own temporary folder stays: Wine keeps its
    # server's socket below TMPDIR.
    tool_env = dict(os.environ, TMPDIR=os.path.join(sandbox, "tmp"))
    os.makedirs(tool_env["TMPDIR"])
    if RUNNER:
        tool_env = None
    if is_image:
        program_out = os.path.join(sandbox, "prog.img")
        blank_image(program_out, decoded, fallback_stream)
        program = run(common + ["--floppy=A:" + program_out, "A:"], answers)
        tool_out = os.path.join(sandbox, "tool.img")
        extract = run([args.tool, "extract", program_path, "--image", tool_out], env=tool_env)
    else:
        program_out = os.path.join(sandbox, "progout")
        os.makedirs(program_out)
        program = run(common + ["--drive=D:" + program_out, "D:"], answers)
        tool_out = os.path.join(sandbox, "toolout")
        extract = run([args.tool, "extract", program_path, "--to", tool_out], env=tool_env)
    verify = run([args.tool, "verify", program_path], env=tool_env)

    for what, (status, _) in (("program", program), ("extract", extract), ("verify", verify)):
        if status not in (0, 1):
            problems.append("%s ended with status %s" % (what, status))
    agreed = program[0] == extract[0] == verify[0]
    if agreed and program[0] == 0:
        if is_image:
            agreed = images_agree(program_out, tool_out, decoded)
        else:
            agreed = tree_of(program_out) == tree_of(tool_out)
        if not agreed:
            problems.append("both took the set and gave different bytes")
    elif not agreed:
        problems.append("program %s, extract %s, verify %s" % (program[0], extract[0], verify[0]))

    # Nothing outside the mutant's folder, the set itself untouched.
    expected = {"set", "tmp"} | {os.path.join("set", name) for name, _ in volumes}
    expected |= {"prog.img", "tool.img"} if is_image else {"progout", "toolout"}
    for entry in sandbox_listing(sandbox) - expected:
        top = entry.split(os.sep)[0]
        if top not in ("progout", "toolout"):
            problems.append("written outside the targets: " + entry)
    for name, raw in volumes:
        with open(os.path.join(set_dir, name), "rb") as f:
            if f.read() != raw:
                problems.append("the set's " + name + " was changed")
    # A refusal of extract comes before anything is written: into an empty
    # folder only the target's own faults could stop it later.
    if extract[0] != 0 and os.path.exists(tool_out):
        problems.append("extract refused after writing")
    return {"program": program, "extract": extract, "verify": verify, "problems": problems,
            "agreed": agreed and not problems, "image": is_image}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True)
    parser.add_argument("--tool", required=True)
    parser.add_argument("--count", type=int, default=300)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--only", type=int)
    parser.add_argument("--keep")
    parser.add_argument("--runner")
    args = parser.parse_args()
    if args.runner:
        RUNNER.append(os.path.abspath(args.runner))
    args.program = os.path.abspath(args.program)
    args.tool = os.path.abspath(args.tool)

    work = tempfile.mkdtemp(prefix="reprodisk-differential-")
    figures = collections.defaultdict(collections.Counter)
    failures = []
    try:
        sets = make_base_sets(args.tool, work, args.seed)
        by_name = dict(sets)
        if args.only is None:
            for number, (what, set_name, change, status) in enumerate(NAMED_CASES):
                volumes = by_name[set_name]
                mutant = change(volumes)
                sandbox = os.path.join(work, "named-%d" % number)
                os.makedirs(sandbox)
                parsed = [container.Volume.parse(raw) for _, raw in mutant]
                seen = check_mutant(args, sandbox, mutant, container.decode_stream(b"".join(p.data for p in parsed)),
                                    None)
                if seen["program"][0] != status:
                    seen["problems"].append("the program ended with %s, not %d" % (seen["program"][0], status))
                tool_out = os.path.join(sandbox, "toolout")
                if status == 1 and os.path.isdir(tool_out) and os.listdir(tool_out):
                    seen["problems"].append("extract wrote files before it refused")
                figures["named"]["mutants"] += 1
                figures["named"]["disagreements" if seen["problems"] else
                                 "both refused" if status == 1 else "same bytes"] += 1
                for key in ("program", "extract", "verify"):
                    figures["named"]["%s %s" % (key, seen[key][0])] += 1
                if seen["problems"]:
                    failures.append((-1, "named", set_name, what, seen))
                shutil.rmtree(sandbox, onerror=lambda f, p, e: (os.chmod(os.path.dirname(p), 0o755), f(p)))
        indices = [args.only] if args.only is not None else range(args.count)
        for index in indices:
            rng = random.Random("%d/%d" % (args.seed, index))
            strategy = STRATEGIES[index % len(STRATEGIES)]
            set_name, volumes = sets[index // len(STRATEGIES) % len(sets)]
            mutant, kind = mutate(rng, strategy, volumes)
            parsed = [container.Volume.parse(raw) for _, raw in mutant]
            decoded = None
            if all(parsed):
                decoded = container.decode_stream(b"".join(p.data for p in parsed))
            fallback = container.decode_stream(b"".join(container.Volume.parse(raw).data for _, raw in volumes))
            sandbox = os.path.join(work, "mutant-%d" % index)
            os.makedirs(sandbox)
            seen = check_mutant(args, sandbox, mutant, decoded, fallback)
            counter = figures[strategy]
            counter["mutants"] += 1
            counter["program %s" % seen["program"][0]] += 1
            counter["extract %s" % seen["extract"][0]] += 1
            counter["verify %s" % seen["verify"][0]] += 1
            counter["both refused" if seen["program"][0] == 1 and seen["agreed"] else
                    "same bytes" if seen["agreed"] else "disagreements"] += 1
            if not seen["agreed"]:
                failures.append((index, strategy, set_name, kind, seen))
                if args.keep:
                    keep = os.path.join(args.keep, "mutant-%d" % index)
                    shutil.rmtree(keep, ignore_errors=True)
                    shutil.copytree(os.path.join(sandbox, "set"), keep)
            shutil.rmtree(sandbox, onerror=lambda f, p, e: (os.chmod(os.path.dirname(p), 0o755), f(p)))
        leftovers = set(os.listdir(work)) - {"base"}
        if leftovers:
            failures.append((-1, "-", "-", "-", {"problems": ["left in the work folder: %s" % sorted(leftovers)]}))
    finally:
        subprocess.run(["chmod", "-R", "u+rwX", work])
        shutil.rmtree(work, ignore_errors=True)

    print("strategy  mutants  program 0/1  extract 0/1  verify 0/1  both refused  same bytes  disagreements")
    for strategy in ("named",) + STRATEGIES:
        c = figures[strategy]
        if not c["mutants"]:
            continue
        print("%-8s  %7d  %5d/%-5d  %5d/%-5d  %5d/%-5d  %12d  %10d  %13d" % (
            strategy, c["mutants"], c["program 0"], c["program 1"], c["extract 0"], c["extract 1"],
            c["verify 0"], c["verify 1"], c["both refused"], c["same bytes"], c["disagreements"]))
    for index, strategy, set_name, kind, seen in failures[:40]:
        print("mutant %d (%s, %s, %s): %s" % (index, strategy, set_name, kind, "; ".join(seen["problems"])))
        for what in ("program", "extract", "verify"):
            if what in seen:
                print("  %s: %s" % (what, seen[what][1].decode(errors="replace").strip()[-400:]))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
