"""Damages one file inside a self-extractor: flips a bit of the first byte of MARKER.

    damage.py FILE MARKER

The test payloads repeat a text ("BROKEN-BYTES-1", "BROKEN-BYTES-2", ...) stored without
compression, so the marker is found in the archive as written and the stub's CRC check must
catch the change.
"""
import sys

path, marker = sys.argv[1], sys.argv[2].encode()
with open(path, "rb") as f:
    data = bytearray(f.read())
at = data.index(marker)
data[at] ^= 0x20
with open(path, "wb") as f:
    f.write(data)
