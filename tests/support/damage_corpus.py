#!/usr/bin/python3
"""Damaged copies of one sound measurement file, one kind of damage at a time.

    damage_corpus.py SOUND.h5 OUT_DIR [--seed N]

Every object of the file (the root group, each group and each data set) has
its object header damaged twice: the header's prefix, and its first message.
Every B-tree node, symbol table node, local heap and global heap collection
of the file has its signature broken and, in a second copy, the bytes after
the signature overwritten. Every data set's first bytes are overwritten
(NaN and garbage values in place of samples). The file is also cut short at
eight lengths and has its tail zero-filled at three lengths.

The copies are named "{kind}-{where}.h5" and listed one per line on standard
output. The same sound file and seed always give the same bytes.
"""

import argparse
import os
import random
import re
import sys

import h5py

SIGNATURES = (b"TREE", b"SNOD", b"HEAP", b"GCOL")


def object_addresses(path):
    """(name, header address, data offset or None) of every object in the file."""
    found = []
    with h5py.File(path, "r") as f:
        found.append(("root", h5py.h5o.get_info(f.id).addr, None))

        def visit(name, obj):
            offset = obj.id.get_offset() if isinstance(obj, h5py.Dataset) else None
            found.append((name, h5py.h5o.get_info(obj.id).addr, offset))

        f.visititems(visit)
    return found


def signature_offsets(data):
    for signature in SIGNATURES:
        start = 0
        while True:
            at = data.find(signature, start)
            if at < 0:
                break
            yield signature.decode(), at
            start = at + 1


def safe(name):
    return re.sub(r"[^A-Za-z0-9]+", "_", name).strip("_") or "root"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("sound")
    parser.add_argument("out")
    parser.add_argument("--seed", type=int, default=20261217)
    args = parser.parse_args()

    with open(args.sound, "rb") as f:
        original = f.read()
    size = len(original)
    rng = random.Random(args.seed)
    copies = {}

    def overwrite(name, at, payload):
        data = bytearray(original)
        end = min(size, at + len(payload))
        data[at:end] = payload[: end - at]
        copies[name] = bytes(data)

    def garbage(n):
        return bytes(rng.randrange(256) for _ in range(n))

    for name, header, offset in object_addresses(args.sound):
        where = safe(name)
        # Version, message count, reference count and header size.
        overwrite(f"header-prefix-{where}", header, garbage(16))
        # The first message's type, size and flags and the start of its body.
        overwrite(f"header-message-{where}", header + 16, garbage(24))
        if offset is not None:
            overwrite(f"data-{where}", offset, b"\xff" * 32 + garbage(32))

    for kind, at in signature_offsets(original):
        overwrite(f"{kind.lower()}-signature-{at}", at, b"XXXX")
        overwrite(f"{kind.lower()}-body-{at}", at + 8, garbage(24))

    for eighth in range(1, 8):
        copies[f"cut-{eighth}of8"] = original[: size * eighth // 8]
    copies["cut-last-byte"] = original[:-1]
    for tail in (512, 4096, 65536):
        keep = max(0, size - tail)
        copies[f"zero-tail-{tail}"] = original[:keep] + bytes(size - keep)

    os.makedirs(args.out, exist_ok=True)
    for name, data in copies.items():
        path = os.path.join(args.out, name + ".h5")
        with open(path, "wb") as f:
            f.write(data)
        print(path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
