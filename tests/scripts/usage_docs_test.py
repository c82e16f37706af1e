"""The README's table of exit statuses and the manual page's synopsis, options
and exit statuses say what the built program's --help says, which it prints
from its own tables (app/CommandLine.h).

    python3 tests/scripts/usage_docs_test.py <the built tavrin-lumbrook>
"""

import os
import re
import subprocess
import sys
import unittest

REPO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
README = os.path.join(REPO, "README.md")
MANUAL = os.path.join(REPO, "resources", "linux", "tavrin-lumbrook.1")
PROGRAM = None  # from the command line


def words(text):
    return " ".join(text.split())


# ----------------------------------------------------------------------------
# --help: a usage line, a paragraph, "Options:" with one option a line (its
# help wrapped under itself), a paragraph, and "Exit status:", where a status's
# number starts its first meaning, each meaning starts at the fifth column and
# goes on at the seventh.
class Help:
    def __init__(self, text):
        lines = text.splitlines()
        self.usage = re.fullmatch(r"Usage: (.*)", lines[0]).group(1)
        self.options = []
        section = None
        self.statuses = {}  # status -> [meaning]
        for line in lines[1:]:
            if line in ("Options:", "Exit status:"):
                section = line
            elif not line.strip():
                section = None
            elif section == "Options:" and not line.startswith("   "):
                self.options.append(re.fullmatch(r"  (\S+(?:, \S+)?)  +\S.*", line).group(1))
            elif section == "Exit status:":
                started = re.fullmatch(r"  (\d+)  (\S.*)", line)
                if started:
                    status = int(started.group(1))
                    self.statuses[status] = [started.group(2)]
                elif re.fullmatch(r" {5}\S.*", line):
                    self.statuses[status].append(line.strip())
                else:
                    self.statuses[status][-1] += " " + line.strip()

    def modes(self):
        return [o.split(", ")[-1] for o in self.options]

    def meanings(self, modes):
        """Each status with what it means at the end of each of `modes` ("" where
        it never ends so); a meaning not given for one mode is the same for all."""
        table = {}
        for status, said in self.statuses.items():
            row = table[status] = dict.fromkeys(modes, "")
            for meaning in said:
                mode, _, rest = meaning.partition(": ")
                if mode in self.modes():
                    if mode not in row:
                        raise AssertionError("--help gives exit status %d for %s, which has no column" % (status, mode))
                    row[mode] = rest
                else:
                    row.update(dict.fromkeys(modes, meaning))
        return table


def program_help():
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    done = subprocess.run([PROGRAM, "--help"], env=env, capture_output=True, text=True, timeout=30)
    if done.returncode != 0:
        raise AssertionError("--help ended with %d: %s" % (done.returncode, done.stderr))
    return Help(done.stdout)


# ----------------------------------------------------------------------------
# The manual page as text, with only what this page uses of roff read.
ALTERNATING = {".BR", ".RB", ".IR", ".RI", ".BI", ".IB"}
BREAKS = {".TH", ".TP", ".PP", ".RS", ".RE", ".nf", ".fi", ".nh"}


def roff_line(line):
    line = line.replace("\\-", "-").replace("\\%", "").replace("\\ ", " ")
    if not line.startswith("."):
        return line
    macro, _, rest = line.partition(" ")
    arguments = [quoted or bare for quoted, bare in re.findall(r'"([^"]*)"|(\S+)', rest)]
    return ("" if macro in ALTERNATING else " ").join(arguments)


def manual_sections():
    """Each section as a list of (tag, text): one for each .TP paragraph, its tag
    the line after the .TP, and one with the tag None for each other paragraph."""
    sections, paragraphs, paragraph, tag_next = {}, None, None, False
    with open(MANUAL) as f:
        lines = f.read().splitlines()
    for line in lines:
        macro = line.split(" ")[0]
        if line.startswith('.\\"') or macro == ".br":
            continue
        if macro == ".SH":
            paragraphs, paragraph = sections.setdefault(roff_line(line), []), None
        elif macro in BREAKS:
            paragraph, tag_next = None, macro == ".TP"
        elif paragraphs is not None and tag_next:
            paragraph, tag_next = [roff_line(line), []], False
            paragraphs.append(paragraph)
        elif paragraphs is not None:
            if paragraph is None:
                paragraph = [None, []]
                paragraphs.append(paragraph)
            paragraph[1].append(roff_line(line))
    return {name: [(tag, words(" ".join(body))) for tag, body in found] for name, found in sections.items()}


# ----------------------------------------------------------------------------
def readme_exit_statuses():
    """The table headed "| Exit status |": its mode columns, and each status with
    its cells, backticks taken out and "the same" written out."""
    with open(README) as f:
        lines = [line.strip() for line in f]
    header = lines.index(next(line for line in lines if line.startswith("| Exit status |")))

    def cells(row):
        return [words(cell.replace("`", "")) for cell in row.strip("|").split("|")]

    modes = cells(lines[header])[1:]
    table = {}
    for row in lines[header + 2:]:
        if not row.startswith("|"):
            break
        status, *said = cells(row)
        for i, cell in enumerate(said):
            if cell == "the same":
                said[i] = said[i - 1]
        table[int(status)] = dict(zip(modes, said))
    return modes, table


class UsageDocs(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.help = program_help()
        # Something to compare: a parse that found nothing would agree with anything.
        assert cls.help.options and cls.help.statuses, "no options or exit statuses read from --help"

    def test_readme_exit_statuses_are_the_programs(self):
        modes, table = readme_exit_statuses()
        self.assertEqual(table, self.help.meanings(modes))
        # And its text names each of the program's options.
        with open(README) as f:
            text = f.read()
        for option in self.help.options:
            for name in option.split(", "):
                self.assertIn("`%s`" % name, text, "the README does not name %s" % name)

    def test_manual_page_says_the_programs_options_and_exit_statuses(self):
        sections = manual_sections()
        self.assertEqual(words(" ".join(body for _, body in sections["SYNOPSIS"])), self.help.usage)
        self.assertEqual([tag for tag, _ in sections["OPTIONS"] if tag is not None], self.help.options)

        # Each status's paragraph holds what --help says of it, among more.
        paragraphs = {int(tag): body for tag, body in sections["EXIT STATUS"] if tag is not None}
        self.assertEqual(sorted(paragraphs), sorted(self.help.statuses))
        for status, said in self.help.statuses.items():
            for meaning in said:
                self.assertIn(words(meaning), paragraphs[status], "the manual page's exit status %d" % status)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: usage_docs_test.py PROGRAM")
    PROGRAM = sys.argv.pop(1)
    unittest.main()
