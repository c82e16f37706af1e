#!/usr/bin/env python3
"""Prints, as one deb822 stanza each, the source-package entries that match the
binary-package entries of this machine's apt configuration: every enabled
`deb` entry becomes a `deb-src` one with the same archive, suites, components
and options, so that source packages come from wherever the machine's binary
packages come from (a mirror, a proxy or a local archive alike).

    deb-src-entries.py SOURCES_LIST SOURCE_PARTS_DIR

The arguments are apt's Dir::Etc::SourceList and Dir::Etc::SourceParts (see
`apt-config shell`). Reads the one-line `.list` format and the deb822
`.sources` format, as apt does; writes nothing.
"""

import glob
import os
import sys

# One-line options and the deb822 fields they stand for.
OPTION_FIELDS = {
    "arch": "Architectures",
    "lang": "Languages",
    "target": "Targets",
    "pdiffs": "PDiffs",
    "by-hash": "By-Hash",
    "allow-insecure": "Allow-Insecure",
    "allow-weak": "Allow-Weak",
    "allow-downgrade-to-insecure": "Allow-Downgrade-To-Insecure",
    "trusted": "Trusted",
    "signed-by": "Signed-By",
    "check-valid-until": "Check-Valid-Until",
    "valid-until-min": "Valid-Until-Min",
    "valid-until-max": "Valid-Until-Max",
    "check-date": "Check-Date",
    "date-max-future": "Date-Max-Future",
    "inrelease-path": "InRelease-Path",
}


def one_line_entries(text):
    """The `deb` lines of a .list file as dicts of deb822 fields."""
    for line in text.splitlines():
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        words = line.split(None, 1)
        if len(words) < 2 or words[0] != "deb":
            continue
        fields = {}
        rest = words[1]
        if rest.startswith("["):
            options, _, rest = rest[1:].partition("]")
            # arch+=... and the like change apt's defaults, which mean nothing
            # for source packages; they are left out.
            for option in options.split():
                name, _, value = option.partition("=")
                if name in OPTION_FIELDS:
                    fields[OPTION_FIELDS[name]] = value.replace(",", " ")
        words = rest.split()
        if len(words) < 2:
            continue
        fields["URIs"] = words[0]
        fields["Suites"] = words[1]
        if len(words) > 2:
            fields["Components"] = " ".join(words[2:])
        yield fields


def deb822_stanzas(text):
    """The stanzas of a .sources file as dicts, field names as apt knows them
    (apt reads them in any case); multi-line values keep their lines."""
    known = {name.lower(): name for name in ["Types", "URIs", "Suites", "Components", "Enabled"]
             + list(OPTION_FIELDS.values())}
    stanza, name = {}, None
    for line in text.splitlines() + [""]:
        if line.startswith("#"):
            continue
        if not line.strip():
            if stanza:
                yield stanza
            stanza, name = {}, None
        elif line[0] in " \t" and name is not None:
            stanza[name] += "\n" + line.rstrip()
        else:
            name, _, value = line.partition(":")
            name = known.get(name.strip().lower(), name.strip())
            stanza[name] = value.strip()


def deb822_entries(text):
    """The stanzas of a .sources file that list `deb`, with their fields as given."""
    for stanza in deb822_stanzas(text):
        if "deb" not in stanza.get("Types", "").split():
            continue
        if stanza.get("Enabled", "yes").lower() in ("no", "false", "0"):
            continue
        fields = {k: v for k, v in stanza.items() if k not in ("Types", "Enabled")}
        if "URIs" in fields and "Suites" in fields:
            yield fields


def source_entries(sources_list, parts_dir):
    """Every deb-src entry to write, in apt's reading order, without repeats."""
    files = [sources_list] if os.path.isfile(sources_list) else []
    files += sorted(glob.glob(os.path.join(parts_dir, "*.list")) + glob.glob(os.path.join(parts_dir, "*.sources")))
    seen = set()
    for path in files:
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        entries = deb822_entries(text) if path.endswith(".sources") else one_line_entries(text)
        for fields in entries:
            key = tuple(sorted(fields.items()))
            if key not in seen:
                seen.add(key)
                yield fields


def format_stanza(fields):
    lines = ["Types: deb-src"]
    for name, value in fields.items():
        value_lines = value.split("\n")
        lines.append("%s: %s" % (name, value_lines[0]) if value_lines[0] else name + ":")
        lines += [" " + v.strip() if v.strip() else " ." for v in value_lines[1:]]
    return "\n".join(lines) + "\n"


def main():
    if len(sys.argv) != 3:
        print("usage: deb-src-entries.py SOURCES_LIST SOURCE_PARTS_DIR", file=sys.stderr)
        return 2
    stanzas = [format_stanza(fields) for fields in source_entries(sys.argv[1], sys.argv[2])]
    if not stanzas:
        print("no deb entries in %s or %s" % (sys.argv[1], sys.argv[2]), file=sys.stderr)
        return 1
    sys.stdout.write("\n".join(stanzas))
    return 0


if __name__ == "__main__":
    sys.exit(main())
