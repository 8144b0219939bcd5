#!/usr/bin/env python3
"""Checks an export of the question table against the TSV file the table was loaded from.

usage: check_export.py TSV EXPORT

TSV is the file given to LOAD DATA (tab between fields, LF after each row, \\N for NULL, backslash
escapes); EXPORT is the file the program wrote. The expected file is made here from the TSV alone,
with none of the program's code: each row, in ascending questid order, as the DIC columns in table
order, each value cleaned (blanks trimmed, "," to ";", blanks trimmed again, an apostrophe before a
value or a line after a lone LF or CR starting with = + - @ tab or a lone CR, unless that cell holds
only a number, CR LF to "|||", NULL empty), joined by "," and ended by CR LF, in UTF-8. The two must be
equal byte for byte.

Exit status: 0 equal; 1 they differ (the first differing line is printed); 2 the input is beyond
what this check models (a value the table would have changed on loading, a malformed row).
"""
import mmap
import re
import sys

# The DIC table's columns in table order (db/schema.sql), each with how the table stores its text: an
# integer column gives back the number in its plain form; a text column keeps the text unless it is too
# long for the column, which this check refuses rather than guess at.
COLUMNS = [
    ("questid", "int"),
    ("quest", ("bytes", 65535)),
    ("respond", ("bytes", 16777215)),
    ("ref", ("bytes", 65535)),
    ("date", "uint"),
    ("quester", ("chars", 255)),
    ("classrequester", ("chars", 255)),
    ("classquest", ("chars", 255)),
    ("answergiver", "int"),
    ("tel", ("chars", 100)),
    ("email", ("chars", 255)),
    ("adress", ("chars", 255)),
]
NOT_NULL = {"questid", "answergiver"}

# LOAD DATA's escapes: a backslash before any other character stands for that character.
ESCAPES = {"0": "\0", "b": "\b", "n": "\n", "r": "\r", "t": "\t", "Z": "\x1a"}
TOKEN = re.compile(r"\\(.)|(\t)|([^\\\t]+)", re.S)
INTEGER = re.compile(r"-?[0-9]+\Z")
# A cell that holds only a number: digits with blanks, dots, dashes and parentheses, and one sign before
# them ("+213 586 11 19 07", "-5", "(021) 74 12 09"). Matched against the whole cell (fullmatch).
NUMBER = re.compile(r"[+-]?[0-9 .()\-]*[0-9][0-9 .()\-]*")
UNSIGNED = re.compile(r"[0-9]+\Z")


class Unmodelled(Exception):
    pass


def tsv_records(tsv):
    """(offset, end) of each row: a LF ends a row unless a backslash escapes it."""
    records = []
    pos, size = 0, len(tsv)
    while pos < size:
        end = tsv.find(b"\n", pos)
        while end >= 0:
            slashes = 0
            while end - slashes - 1 >= pos and tsv[end - slashes - 1] == 0x5C:
                slashes += 1
            if slashes % 2 == 0:
                break
            end = tsv.find(b"\n", end + 1)
        if end < 0:
            end = size  # a last row without its LF still loads
        records.append((pos, end))
        pos = end + 1
    return records


def tsv_fields(text):
    """The row's values, unescaped; None for NULL."""
    fields, parts, raw = [], [], []
    for m in TOKEN.finditer(text):
        escaped, tab, plain = m.groups()
        if tab is not None:
            fields.append(None if "".join(raw) == "\\N" else "".join(parts))
            parts, raw = [], []
        elif escaped is not None:
            parts.append(ESCAPES.get(escaped, escaped))
            raw.append(m.group(0))
        else:
            parts.append(plain)
            raw.append(plain)
    fields.append(None if "".join(raw) == "\\N" else "".join(parts))
    return fields


def stored(name, kind, value):
    """The value as the table gives it back, as text."""
    if value is None:
        if name in NOT_NULL:
            raise Unmodelled("NULL in the NOT NULL column %s" % name)
        return None
    if kind in ("int", "uint"):
        if not (UNSIGNED if kind == "uint" else INTEGER).match(value):
            raise Unmodelled("%r in the integer column %s" % (value, name))
        return str(int(value))
    unit, limit = kind
    size = len(value.encode("utf-8")) if unit == "bytes" else len(value)
    if size > limit:
        raise Unmodelled("%s holds %d %s, more than the column's %d" % (name, size, unit, limit))
    return value


def cleaned(value):
    if value is None:
        return ""
    value = value.strip(" ")
    value = value.replace(",", ";")
    value = value.strip(" ")
    return defused(value).replace("\r\n", "|||")


def defused(value):
    """An apostrophe before each cell start that a spreadsheet would run as a formula: the value's start
    and the character after a lone LF or CR (a new row in a file that is not quoted). A CR LF pair
    becomes "|||" on the same line, so it starts nothing. A cell runs from its start to the next lone LF
    or CR, or to the value's end (blanks trimmed); one that holds only a number (NUMBER) runs nothing and
    is left as it is."""
    def cell(i):
        end = i
        while end < len(value):
            if value.startswith("\r\n", end):
                end += 2
            elif value[end] in "\r\n":
                break
            else:
                end += 1
        return value[i:end]

    def starts(i):
        return (i < len(value) and value[i] in "=+-@\t\r" and not value.startswith("\r\n", i)
                and not NUMBER.fullmatch(cell(i)))

    out = ["'"] if starts(0) else []
    i = 0
    while i < len(value):
        if value.startswith("\r\n", i):
            out.append("\r\n")
            i += 2
            continue
        out.append(value[i])
        if value[i] in "\r\n" and starts(i + 1):
            out.append("'")
        i += 1
    return "".join(out)


def expected_line(text):
    fields = tsv_fields(text)
    if len(fields) != len(COLUMNS):
        raise Unmodelled("%d fields instead of %d" % (len(fields), len(COLUMNS)))
    values = [cleaned(stored(name, kind, v)) for (name, kind), v in zip(COLUMNS, fields)]
    return (",".join(values) + "\r\n").encode("utf-8")


def export_lines(export):
    """(offset, end) of each exported line, CR LF excluded. A value can hold no CR LF (it became "|||"),
    so every CR LF in the file ends a line."""
    lines = []
    pos, size = 0, len(export)
    while pos < size:
        end = export.find(b"\r\n", pos)
        if end < 0:
            end = size
        lines.append((pos, end))
        pos = end + 2
    return lines


def show(data):
    """Text as it reads, with CR, LF and any byte that is not UTF-8 written as escapes."""
    return repr(bytes(data).decode("utf-8", "backslashreplace"))[1:-1]


def main(argv):
    if len(argv) != 3:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    with open(argv[1], "rb") as tsv_file, open(argv[2], "rb") as export_file:
        tsv = mmap.mmap(tsv_file.fileno(), 0, access=mmap.ACCESS_READ)
        try:
            export = mmap.mmap(export_file.fileno(), 0, access=mmap.ACCESS_READ)
        except ValueError:  # an empty file cannot be mapped
            export = b""
        return check(tsv, export)


def check(tsv, export):
    records = tsv_records(tsv)
    keyed = []
    for number, (begin, end) in enumerate(records, 1):
        first = bytes(tsv[begin:tsv.find(b"\t", begin, end) if tsv.find(b"\t", begin, end) >= 0 else end])
        if not INTEGER.match(first.decode("ascii", "replace")):
            print("TSV row %d: questid %r is not a plain integer (not modelled)" % (number, first))
            return 2
        keyed.append((int(first), begin, end))
    keyed.sort()
    for a, b in zip(keyed, keyed[1:]):
        if a[0] == b[0]:
            print("TSV: questid %d twice; the table keeps one of them (not modelled)" % a[0])
            return 2

    lines = export_lines(export)
    # The order claim, looked at on its own: each exported line starts with its questid.
    ids, ordered = [], True
    for begin, end in lines:
        comma = export.find(b",", begin, end)
        head = bytes(export[begin:comma if comma >= 0 else end])
        ids.append(int(head) if INTEGER.match(head.decode("ascii", "replace")) else None)
    for number in range(1, len(ids)):
        if ids[number] is None or ids[number - 1] is None or ids[number] <= ids[number - 1]:
            print("export order: NOT ascending questid: line %d has questid %s after %s"
                  % (number + 1, ids[number], ids[number - 1]))
            ordered = False
            break
    if ordered and ids:
        print("export order: ascending questid, %d to %d" % (ids[0], ids[-1]))

    pos = 0
    for number, (questid, begin, end) in enumerate(keyed, 1):
        try:
            want = expected_line(tsv[begin:end].decode("utf-8"))
        except (Unmodelled, UnicodeDecodeError) as e:
            print("TSV row with questid %d: %s (not modelled)" % (questid, e))
            return 2
        got = export[pos:pos + len(want)]
        if got != want:
            line_end = export.find(b"\r\n", pos)
            got = export[pos:(line_end + 2) if line_end >= 0 else len(export)]
            at = next((i for i, (x, y) in enumerate(zip(got, want)) if x != y), min(len(got), len(want)))
            print("MISMATCH at exported line %d (expected questid %d), byte %d of the line, byte %d of the file"
                  % (number, questid, at, pos + at))
            print("expected: " + show(want))
            print("exported: " + show(got))
            print("from the first difference, expected: %s" % show(want[at:at + 60]))
            print("                           exported: %s" % show(got[at:at + 60]))
            return 1
        pos += len(want)
    if pos != len(export):
        print("MISMATCH: the export has %d bytes after its %d expected lines: %s"
              % (len(export) - pos, len(keyed), show(export[pos:pos + 300])))
        return 1
    print("OK: %d lines, %d bytes, equal byte for byte to the TSV's %d rows cleaned and in questid order"
          % (len(keyed), len(export), len(records)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
