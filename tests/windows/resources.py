"""The Windows program's resources, read back from the .exe with wrestool: both
icon groups, the version block and the manifest.

    python3 tests/windows/resources.py <tavrin-lumbrook.exe>
"""

import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

SKIP = 77
ICON_SIZES = [16, 32, 48, 256]


def fail(message):
    print("FAIL " + message, flush=True)
    return 1


def extract(exe, *selector):
    done = subprocess.run(["wrestool", "-x", *selector, exe], capture_output=True, timeout=60)
    if done.returncode != 0 or not done.stdout:
        raise AssertionError("wrestool found no resource %s: %s" % (" ".join(selector), done.stderr.decode().strip()))
    return done.stdout


def icon_images(ico):
    """(width, height, bit depth) of each image in an .ico file, as icotool lists them."""
    with tempfile.NamedTemporaryFile(suffix=".ico") as f:
        f.write(ico)
        f.flush()
        listing = subprocess.run(["icotool", "-l", f.name], capture_output=True, text=True, timeout=60).stdout
    return [tuple(int(v) for v in m) for m in
            re.findall(r"--width=(\d+) --height=(\d+) --bit-depth=(\d+)", listing)]


def version_strings(block):
    """The StringFileInfo entries of a VS_VERSIONINFO block: UTF-16 key, padding, value."""
    text = block.decode("utf-16-le", "replace")
    return dict(re.findall(r"(CompanyName|FileDescription|FileVersion|ProductName|ProductVersion)\x00+([^\x00]*)",
                           text))


def fixed_file_version(block):
    """The four numbers of VS_FIXEDFILEINFO's file version."""
    start = block.find(b"\xbd\x04\xef\xfe")  # its signature, 0xFEEF04BD
    if start < 0:
        raise AssertionError("the version block has no VS_FIXEDFILEINFO")
    ms = int.from_bytes(block[start + 8:start + 12], "little")
    ls = int.from_bytes(block[start + 12:start + 16], "little")
    return "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)


def main():
    if len(sys.argv) != 2:
        print("usage: %s <exe>" % sys.argv[0], file=sys.stderr)
        return 2
    exe = sys.argv[1]
    missing = [t for t in ("wrestool", "icotool") if shutil.which(t) is None]
    if missing:
        print("SKIP missing tools: " + ", ".join(missing))
        return SKIP

    problems = []

    groups = [extract(exe, "--type=14", "--name=" + name) for name in ("IDI_ICON1", "IDI_ICON2")]
    images = icon_images(groups[0])
    if images != [(s, s, 32) for s in ICON_SIZES]:
        problems.append("IDI_ICON1 holds %s, expected 32-bit images of %s px" % (images, ICON_SIZES))
    if groups[1] != groups[0]:
        problems.append("IDI_ICON2 is not the same icon as IDI_ICON1: %s" % icon_images(groups[1]))

    version = extract(exe, "--raw", "--type=16")
    if fixed_file_version(version) != "1.2.0.0":
        problems.append("file version is %s, expected 1.2.0.0" % fixed_file_version(version))
    expected = {"CompanyName": "Dunmorvel", "FileDescription": "Tavrin Lumbrook", "FileVersion": "1.2",
                "ProductName": "Tavrin Lumbrook", "ProductVersion": "1.2"}
    strings = version_strings(version)
    if strings != expected:
        problems.append("version strings are %s, expected %s" % (strings, expected))

    manifest = ET.fromstring(extract(exe, "--raw", "--type=24"))
    levels = [e.attrib for e in manifest.iter() if e.tag.endswith("}requestedExecutionLevel")]
    if levels != [{"level": "asInvoker", "uiAccess": "false"}]:
        problems.append("the manifest requests %s, expected asInvoker without uiAccess" % levels)

    for p in problems:
        fail(p)
    if not problems:
        print("PASS icons %s in both groups, version 1.2.0.0 and its strings, manifest asInvoker" % ICON_SIZES)
    return 1 if problems else 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except AssertionError as e:
        sys.exit(fail(str(e)))
