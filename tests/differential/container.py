"""The container format as the differential test needs it: volume files taken
apart and put together again with fresh CRCs, data blocks decoded and coded,
and the decoded stream's own fields. A test's helper, written from the format
alone; the program and the tool are what is tested."""

import struct
import zlib

HEADER_SIZE = 10
TRAILER_SIZE = 12
BLOCK_LIMIT = 16384


def crc32(data, crc=0):
    """Reflected CRC-32 of IEEE 802.3, start 0, no final inversion."""
    return zlib.crc32(data, crc ^ 0xFFFFFFFF) ^ 0xFFFFFFFF


class Volume:
    """One volume file: prefix, header fields, the two sections."""

    def __init__(self, prefix, number, count, stamp, message, data):
        self.prefix, self.number, self.count, self.stamp = prefix, number, count, stamp
        self.message, self.data = message, data

    @staticmethod
    def parse(raw):
        """None for a file whose trailer leaves no room for its parts."""
        if len(raw) < TRAILER_SIZE:
            return None
        message_size, data_size, _ = struct.unpack_from("<III", raw, len(raw) - TRAILER_SIZE)
        header_at = len(raw) - TRAILER_SIZE - data_size - message_size - HEADER_SIZE
        if header_at < 0:
            return None
        _, number, count, stamp = struct.unpack_from("<IBBI", raw, header_at)
        message_at = header_at + HEADER_SIZE
        data_at = message_at + message_size
        return Volume(raw[:header_at], number, count, stamp, raw[message_at:data_at],
                      raw[data_at:data_at + data_size])

    def build(self):
        """The file with both CRCs sealed over what it holds."""
        body = (struct.pack("<BBI", self.number, self.count, self.stamp) + self.message + self.data +
                struct.pack("<II", len(self.message), len(self.data)))
        crc1 = crc32(self.prefix)
        head = self.prefix + struct.pack("<I", crc1) + body
        return head + struct.pack("<I", crc32(head))


def descramble(key, payload):
    out = bytearray(payload)
    for i in range(0, len(out) - 1, 2):
        word = (out[i] | out[i + 1] << 8) - key & 0xFFFF
        out[i], out[i + 1] = word & 0xFF, word >> 8
    if len(out) % 2:
        out[-1] = out[-1] - key & 0xFF
    return bytes(out)


def scramble(key, payload):
    out = bytearray(payload)
    for i in range(0, len(out) - 1, 2):
        word = (out[i] | out[i + 1] << 8) + key & 0xFFFF
        out[i], out[i + 1] = word & 0xFF, word >> 8
    if len(out) % 2:
        out[-1] = out[-1] + key & 0xFF
    return bytes(out)


def expand_runs(payload):
    """The decoded bytes of a descrambled payload, or None when a run reaches
    past it."""
    out = bytearray()
    at = 0
    while at < len(payload):
        control = payload[at]
        if control & 0x80:
            if at + 2 > len(payload):
                return None
            count = (control & 0x1F) << 8 | payload[at + 1]
            at += 2
        else:
            count = control & 0x3F
            at += 1
        if control & 0x40:
            if at >= len(payload):
                return None
            out += bytes([payload[at]]) * count
            at += 1
        else:
            if at + count > len(payload):
                return None
            out += payload[at:at + count]
            at += count
    return bytes(out)


def encode_runs(data):
    """A valid (not the shortest) run-length coding: fills for runs of equal
    bytes, literal stretches of at most 63 bytes between them."""
    out = bytearray()
    at = 0
    literal = bytearray()

    def flush():
        while literal:
            piece = literal[:63]
            out.append(len(piece))
            out.extend(piece)
            del literal[:63]

    while at < len(data):
        run = 1
        while at + run < len(data) and data[at + run] == data[at] and run < 0x1FFF:
            run += 1
        if run >= 4:
            flush()
            out += bytes([0xC0 | run >> 8, run & 0xFF, data[at]])
            at += run
        else:
            literal.append(data[at])
            at += 1
    flush()
    return bytes(out)


def make_block(key, payload):
    scrambled = scramble(key, payload)
    length = struct.pack("<H", len(scrambled))
    return length + scrambled + struct.pack("<I", crc32(scrambled, crc32(length)))


def split_blocks(section):
    """The key, the second word and the blocks (raw, with length and CRC) of
    a data section; None where it is too short for its frames."""
    if len(section) < 4:
        return None
    key, second = struct.unpack_from("<HH", section, 0)
    blocks = []
    at = 4
    while at < len(section):
        if at + 2 > len(section):
            return None
        (length,) = struct.unpack_from("<H", section, at)
        end = at + 2 + length + 4
        if end > len(section):
            return None
        blocks.append(section[at:end])
        at = end
    return key, second, blocks


def decode_stream(section):
    """The decoded stream of a whole data section, or None when a block does
    not decode."""
    parts = split_blocks(section)
    if parts is None:
        return None
    key, _, blocks = parts
    out = bytearray()
    for block in blocks:
        decoded = expand_runs(descramble(key, block[2:-4]))
        if decoded is None:
            return None
        out += decoded
    return bytes(out)


def code_stream(key, second, stream, piece=4096):
    """A data section for a decoded stream: each piece of the stream in a
    block of its own."""
    out = bytearray(struct.pack("<HH", key, second))
    for at in range(0, len(stream), piece):
        payload = encode_runs(stream[at:at + piece])
        while len(payload) > BLOCK_LIMIT:  # cannot happen for pieces of 4,096
            raise ValueError("payload too long")
        out += make_block(key, payload)
    return bytes(out)


def geometry_of(stream):
    """(bytes per sector, total sectors, sectors per track, heads) of an image
    stream, or None when the stream is too short to hold them."""
    if len(stream) < 1 + 3 + 17 or stream[0] != 1:
        return None
    g = stream[4:21]
    return (g[0] | g[1] << 8, g[8] | g[9] << 8, g[13] | g[14] << 8, g[15] | g[16] << 8)


def geometry_record(stream):
    return stream[4:21]
