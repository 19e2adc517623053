#!/usr/bin/env python3
"""Prints the tree of a zip as JSON, read with Python's zipfile: each file's
SHA-256, size and modification time (the extended timestamp field), each
folder as "folder". Fails when an entry's CRC does not match its bytes."""
import hashlib
import json
import struct
import sys
import zipfile


def modified(info):
    extra = info.extra
    while len(extra) >= 4:
        tag, size = struct.unpack('<HH', extra[:4])
        if tag == 0x5455 and size >= 5 and extra[4] & 1:
            return struct.unpack('<I', extra[5:9])[0]
        extra = extra[4 + size:]
    return None


def main():
    tree = {}
    with zipfile.ZipFile(sys.argv[1]) as archive:
        bad = archive.testzip()
        if bad is not None:
            sys.exit(f'ziptree.py: CRC mismatch in {bad}')
        for info in archive.infolist():
            if info.compress_type != zipfile.ZIP_STORED:
                sys.exit(f'ziptree.py: {info.filename} is not stored')
            if info.is_dir():
                tree[info.filename.rstrip('/')] = 'folder'
                continue
            digest = hashlib.sha256()
            with archive.open(info) as data:
                for block in iter(lambda: data.read(1 << 20), b''):
                    digest.update(block)
            tree[info.filename] = f'{digest.hexdigest()} {info.file_size} {modified(info)}'
    json.dump(tree, sys.stdout, ensure_ascii=False)


if __name__ == '__main__':
    main()
