#!/usr/bin/env python3
"""Prints the ALTER TABLE that gives DIC its folded texts as stored generated columns, for bench/run-fold-writes.

usage: fold_columns.py SEARCH-SQL [add|drop]

The server takes no stored function in a generated column, so rovanta_fold's own expression (it is one
expression of built-in functions over its parameter) is written out over each column, read off
db/search.sql with the column types of DIC_search, so that the two stay one fold.
The columns are "<name>_folded", INVISIBLE, so that `select *` and the program see DIC as it was.
"""
import re
import sys


def fail(what):
    sys.exit(f"fold_columns.py: {what}")


def body_of_fold(sql):
    m = re.search(r"CREATE OR REPLACE FUNCTION rovanta_fold\b.*?\nEND//", sql, re.S)
    if not m:
        fail("no rovanta_fold in the search file")
    return m.group(0)


def columns_of_copy(sql):
    m = re.search(r"CREATE TABLE IF NOT EXISTS DIC_search \((.*?)\n\) ENGINE", sql, re.S)
    if not m:
        fail("no DIC_search in the search file")
    cols = re.findall(r"^\s*(\w+)\s+(\w*BLOB)\b", m.group(1), re.M)
    if len(cols) != 6:
        fail(f"DIC_search has {len(cols)} text columns, not 6")
    return cols


def fold_expression(body, column):
    # The function is one RETURN expression of built-in functions over its parameter: the column's is the
    # same expression over the column. Checked to be so, so that a change of the function shows up here
    # instead of two folds going apart unseen.
    m = re.search(r"\n\s*RETURN (.*?);\nEND//", body, re.S)
    if not m or re.search(r"\b(DECLARE|SET)\s", body):
        fail("rovanta_fold is no longer one expression")
    expr = m.group(1)
    # The weights come from rovanta_weights, which weighs a text too long for one piece by pieces; the
    # benchmark's texts are short, and a column weighs them itself.
    call = "rovanta_weights("
    at = expr.find(call)
    if at < 0:
        fail("rovanta_fold no longer starts from the collation's weights")
    depth, end = 1, at + len(call)
    while depth:
        if end >= len(expr):
            fail("rovanta_fold's call of rovanta_weights is not closed")
        depth += {"(": 1, ")": -1}.get(expr[end], 0)
        end += 1
    argument = expr[at + len(call):end - 1]
    expr = (expr[:at] + f"CONVERT(CAST(WEIGHT_STRING({argument} COLLATE utf8mb4_general_ci) AS CHAR CHARSET ucs2) "
            f"USING utf8mb4)" + expr[end:])
    return re.sub(r"\bp_text\b", f"`{column}`", expr)


def main():
    if len(sys.argv) not in (2, 3) or (len(sys.argv) == 3 and sys.argv[2] not in ("add", "drop")):
        fail("usage: fold_columns.py SEARCH-SQL [add|drop]")
    sql = open(sys.argv[1], encoding="utf-8").read()
    body, cols = body_of_fold(sql), columns_of_copy(sql)
    if len(sys.argv) == 3 and sys.argv[2] == "drop":
        print("ALTER TABLE DIC " + ", ".join(f"DROP COLUMN IF EXISTS `{name}_folded`" for name, _ in cols) + ";")
        return
    adds = [f"ADD COLUMN `{name}_folded` {kind} AS ({fold_expression(body, name)}) STORED INVISIBLE"
            for name, kind in cols]
    print("ALTER TABLE DIC\n    " + ",\n    ".join(adds) + ";")


if __name__ == "__main__":
    main()
