"""The package's copyright file names the licence of every asset the program
or the package carries, and each licence it names is spelled out.

    python3 tests/package/copyright_check.py

An asset is any picture or font under resources/; it must match a Files
stanza of its own, not only the catch-all `Files: *`.
"""

import fnmatch
import os
import sys

SOURCE = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
COPYRIGHT = os.path.join(SOURCE, "resources", "linux", "copyright")
ASSET_TYPES = (".png", ".svg", ".ttf", ".otf", ".woff", ".woff2")


def stanzas(text):
    """Each paragraph as a dict of field name to value (continuation lines joined)."""
    result, current, name = [], {}, None
    for line in text.splitlines() + [""]:
        if line.startswith("#"):
            continue
        if not line.strip():
            if current:
                result.append(current)
            current, name = {}, None
        elif line[0] in " \t":
            current[name] += "\n" + line.strip()
        else:
            name, _, value = line.partition(":")
            current[name] = value.strip()
    return result


def main():
    with open(COPYRIGHT) as f:
        paragraphs = stanzas(f.read())
    files = [p for p in paragraphs if "Files" in p]
    licences = {p["License"].split("\n")[0] for p in paragraphs if "Files" not in p and "License" in p}
    problems = []

    for p in files:
        for field in ("Copyright", "License"):
            if not p.get(field):
                problems.append("Files: %s has no %s" % (p["Files"].split()[0], field))
        name = p.get("License", "").split("\n")[0]
        if name and "\n" not in p["License"] and name not in licences:
            problems.append("licence %r is named but its text is nowhere in the file" % name)

    for folder, _, names in os.walk(os.path.join(SOURCE, "resources")):
        for name in sorted(names):
            if not name.lower().endswith(ASSET_TYPES):
                continue
            path = os.path.relpath(os.path.join(folder, name), SOURCE)
            own = [p for p in files if any(fnmatch.fnmatchcase(path, pattern)
                                          for pattern in p["Files"].split() if pattern != "*")]
            if not own:
                problems.append("%s: no Files stanza of its own states its licence" % path)

    for problem in problems:
        print("FAIL " + problem)
    if not problems:
        print("PASS %d Files stanzas, licences %s" % (len(files), ", ".join(sorted(licences))))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
