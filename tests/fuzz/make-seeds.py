#!/usr/bin/env python3
"""Writes the named seeds of the settings fuzzers: each format the store can
meet, each load limit just under and just over, and the files that once broke the
earlier reader (JUCE's own parser). The input format is FuzzedSettingsFiles.h's: a
choice byte, then the files.

Usage: make-seeds.py tests/fuzz/seeds
"""
import struct
import sys
import zlib
from pathlib import Path

USER, ALL_USERS, BOTH = b"\x00", b"\x01", b"\x02"
SEPARATOR = b"\n--all-users--\n"
MIB = 1024 * 1024


def xml(entries, header=True):
    body = "".join(f'  <VALUE name="{k}" val="{v}"/>\n' for k, v in entries)
    head = '<?xml version="1.0" encoding="UTF-8"?>\n\n' if header else ""
    return f"{head}<PROPERTIES>\n{body}</PROPERTIES>\n".encode()


def binary(entries):
    data = struct.pack("<i", len(entries))
    for k, v in entries:
        data += k.encode() + b"\0" + v.encode() + b"\0"
    return data


def prop(entries):
    return b"PROP" + binary(entries)


def cprp(plain):
    # The framework's GZIPDecompressorInputStream reads zlib streams.
    return b"CPRP" + zlib.compress(plain, 9)


FOUR = [("VolumeMix", "3"), ("VolumeCh1", "7"), ("VolumeCh2", "10"), ("StereoMode", "0")]


def nested(depth):
    return ("<PROPERTIES>" + '<VALUE name="VolumeMix" val="4">' * (depth - 1)
            + "</VALUE>" * (depth - 1) + "</PROPERTIES>").encode()


def seeds():
    yield "both-files", BOTH + xml(FOUR[:2]) + SEPARATOR + xml([("VolumeCh2", "6"), ("StereoMode", "0")])
    yield "both-binary", BOTH + prop(FOUR[2:]) + SEPARATOR + cprp(binary(FOUR[:2]))
    yield "user-utf16", USER + b"\xff\xfe" + xml(FOUR, header=False).decode().encode("utf-16-le")

    # Size: the file itself, and what a compressed file expands to.
    filler = lambda n: xml(FOUR)[:-len("</PROPERTIES>\n")] + b" " * n + b"</PROPERTIES>\n"
    yield "limit-bytes-over", USER + filler(MIB + 1 - len(filler(0)))
    unpacked = lambda n: binary(FOUR[:3] + [("StereoMode", "0" * n)])
    yield "limit-unpacked-under", USER + cprp(unpacked(MIB - len(unpacked(0))))
    yield "limit-unpacked-over", USER + cprp(unpacked(MIB + 1 - len(unpacked(0))))

    many = lambda n: [(f"Key{i}", str(i)) for i in range(n)]
    yield "limit-entries-under", USER + xml(many(1024))
    yield "limit-entries-over", USER + xml(many(1025))
    yield "limit-entries-binary-under", USER + cprp(binary(many(1024)))
    yield "limit-entries-binary-over", USER + cprp(binary(many(1025)))

    # Deep documents and many tags, at the limits of the earlier reader (32 levels
    # with the root, 1280 tags).
    yield "limit-depth-under", USER + nested(32)
    yield "limit-depth-over", USER + nested(33)

    hidden = lambda n: ("<PROPERTIES>" + "<a b='/>'>" * (n - 1)).encode()
    yield "limit-tags-under", USER + hidden(1280)
    yield "limit-tags-over", USER + hidden(1281)

    # Files that once crashed or hung the earlier reader.
    yield "crash-entity-recursion", USER + b'<!DOCTYPE x [<!ENTITY a "&&a;">]><PROPERTIES>&a;</PROPERTIES>'
    yield "crash-entity-file", USER + b'<!DOCTYPE x SYSTEM "/dev/zero"><PROPERTIES>&a;</PROPERTIES>'
    # (It parsed each value again when it saved, which it did once the panel's four
    # values were added.)
    yield "crash-value-deep-binary", USER + cprp(binary([("Other", "<a>" * 100000)]))
    yield "crash-value-deep-escaped", USER + xml([("Other", "&lt;a&gt;" * 20000)])
    yield "crash-value-entity", USER + prop([("Other", '<!DOCTYPE x [<!ENTITY a "&&a;">]><a>&a;</a>')])
    yield "crash-instruction-loop", USER + b"<PROPERTIES><?x?>text</PROPERTIES>"
    yield "crash-value-instruction-loop", USER + prop([("Other", "<a><?x?>text</a>")])
    yield "crash-value-element-after-text", USER + b'<PROPERTIES><VALUE name="Other"><a>t<b><c/></b></a></VALUE></PROPERTIES>'
    yield "crash-value-stored-element-after-text", USER + prop([("Other", "<a>t<b><c/></b></a>")])
    yield "crash-utf8-cut", USER + b"<PROPERTIES><VALUE name='VolumeMix' val='4'/><?\xf0?>"
    # Attributes long enough to wrap, on an element after text: the same null line break.
    yield "crash-value-attributes-after-text", USER + prop([("Other", "<a>t<b x='" + "x" * 70 + "' y='1'/></a>")])
    # A character reference left unfinished at the end of a value the store parses.
    yield "crash-reference-unfinished", USER + prop([("Other", "<a>x&#x3c")])
    # A byte order mark and nothing else.
    yield "crash-byte-order-mark-alone", USER + b"\xef\xbb\xbf"
    # The framework compares keys ignoring case, reading past the end of a broken one.
    yield "crash-key-invalid-utf8", USER + b'PROP\x04\x00\x00\x00V\x00\x00;C\xd0RP10\x00Ster\x00\x00a\x10\x00\x15\xf3\xce\x00'
    # A character across the end of the parser's first 8 KiB.
    yield "crash-utf8-first-read", USER + b"<PROPERTIES a='" + b"x" * (8191 - 15) + "\u00e9".encode() + b"'/>"


def main():
    folder = Path(sys.argv[1])
    for name, data in seeds():
        (folder / name).write_bytes(data)


if __name__ == "__main__":
    main()
