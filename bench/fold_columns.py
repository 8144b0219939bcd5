#!/usr/bin/env python3
"""Prints the ALTER TABLE that gives DIC its folded texts as stored generated columns, for bench/run-fold-writes.

usage: fold_columns.py ACCOUNTS-SQL [add|drop]

The server takes no stored function in a generated column, so rovanta_fold is written out as one expression
of built-in functions. It is read off rovanta_fold in db/accounts.sql (its steps, its mark pattern, its
letters and digits) and the column types off DIC_search, so the two stay one fold. The function's one
look for Arabic-Indic digits cannot be kept: an expression cannot name its value twice without working
it out twice, so the digits are replaced in every text.
The columns are "<name>_folded", INVISIBLE, so that `select *` and the program see DIC as it was.
"""
import re
import sys


def fail(what):
    sys.exit(f"fold_columns.py: {what}")


def body_of_fold(sql):
    m = re.search(r"CREATE OR REPLACE FUNCTION rovanta_fold\b.*?\nEND//", sql, re.S)
    if not m:
        fail("no rovanta_fold in the accounts file")
    return m.group(0)


def columns_of_copy(sql):
    m = re.search(r"CREATE TABLE IF NOT EXISTS DIC_search \((.*?)\n\) ENGINE", sql, re.S)
    if not m:
        fail("no DIC_search in the accounts file")
    cols = re.findall(r"^\s*(\w+)\s+(\w*BLOB)\b", m.group(1), re.M)
    if len(cols) != 6:
        fail(f"DIC_search has {len(cols)} text columns, not 6")
    return cols


def hex_literal(text):
    return "X'" + text.encode("utf-8").hex().upper() + "'"


def replace_pairs(statement):
    # REPLACE(..., 'from', 'to') pairs in the order the function applies them (innermost first).
    pairs = re.findall(r"'([^']+)', '([^']*)'\)", statement)
    if not pairs:
        fail("a REPLACE chain of rovanta_fold has no pairs")
    return pairs


def fold_expression(body, column):
    # The steps, in the function's order; each is checked to be there as it was written when this was made,
    # so that a change of the function shows up here instead of two folds going apart unseen.
    if "WEIGHT_STRING(p_text COLLATE utf8mb4_general_ci)" not in body or "AS CHAR CHARSET ucs2) USING utf8mb4), p_text))" not in body:
        fail("rovanta_fold no longer starts from the collation's weights")
    marks = re.search(r"SET folded = REGEXP_REPLACE\(folded, '([^']+)', ''\);", body)
    if not marks:
        fail("rovanta_fold no longer removes the marks with one REGEXP_REPLACE")
    chains = re.findall(r"SET bytes = (REPLACE\(.*?);\n", body)
    if len(chains) != 2:
        fail(f"rovanta_fold has {len(chains)} REPLACE chains, not 2 (letters, digits)")
    letters, digits = replace_pairs(chains[0]), replace_pairs(chains[1])
    if len(digits) != 20:
        fail(f"rovanta_fold replaces {len(digits)} digits, not 20")

    c = f"`{column}`"
    text = (f"LOWER(COALESCE(CONVERT(CAST(WEIGHT_STRING({c} COLLATE utf8mb4_general_ci) AS CHAR CHARSET ucs2) "
            f"USING utf8mb4), {c}))")
    text = f"REGEXP_REPLACE({text}, '{marks.group(1)}', '')"
    expr = f"CAST({text} AS BINARY)"
    for old, new in letters + digits:
        expr = f"REPLACE({expr}, {hex_literal(old)}, {hex_literal(new)})"
    return expr


def main():
    if len(sys.argv) not in (2, 3) or (len(sys.argv) == 3 and sys.argv[2] not in ("add", "drop")):
        fail("usage: fold_columns.py ACCOUNTS-SQL [add|drop]")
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
