#!/usr/bin/env python3
"""Reads a spreadsheet file back with readers we did not write and prints it as JSON.

usage: readworkbook.py xls|xlsx|csv FILE [SHEET]
stdout: {"sheets": [names], "rows": [[cell texts] ...]}  (the rows of worksheet SHEET, counted
from 0; the first one when not given; a .csv file has one)
An empty cell reads as "". Exit status 1 with a message on stderr when the reader refuses the
file.
"""
import csv
import json
import sys


def read_xls(path, index):
    import xlrd

    book = xlrd.open_workbook(path, on_demand=True)
    sheet = book.sheet_by_index(index)
    rows = []
    for r in range(sheet.nrows):
        row = []
        for c in range(sheet.ncols):
            cell = sheet.cell(r, c)
            if cell.ctype not in (xlrd.XL_CELL_TEXT, xlrd.XL_CELL_EMPTY):
                raise ValueError("cell %d,%d is not text (type %d)" % (r, c, cell.ctype))
            row.append(cell.value)
        rows.append(row)
    return book.sheet_names(), rows


def read_xlsx(path, index):
    import openpyxl
    from openpyxl.utils.escape import unescape

    # In .xlsx text "_xHHHH_" stands for U+HHHH (control characters such as CR are written so);
    # openpyxl leaves that undone for inline strings, Excel does it.

    book = openpyxl.load_workbook(path, read_only=True)
    sheet = book.worksheets[index]
    rows = []
    for values in sheet.iter_rows(values_only=True):
        row = []
        for v in values:
            if v is not None and not isinstance(v, str):
                raise ValueError("a cell is not text: %r" % (v,))
            row.append(unescape(v) if v else "")
        rows.append(row)
    names = book.sheetnames
    book.close()
    return names, rows


def read_csv(path, index):
    with open(path, newline="", encoding="utf-8-sig") as f:
        return [], [row for row in csv.reader(f)]


def main():
    kind, path = sys.argv[1], sys.argv[2]
    index = int(sys.argv[3]) if len(sys.argv) > 3 else 0
    readers = {"xls": read_xls, "xlsx": read_xlsx, "csv": read_csv}
    try:
        names, rows = readers[kind](path, index)
    except Exception as e:  # the reader's refusal is the test's finding
        print("%s: %s" % (type(e).__name__, e), file=sys.stderr)
        return 1
    json.dump({"sheets": names, "rows": rows}, sys.stdout, ensure_ascii=False)
    return 0


if __name__ == "__main__":
    sys.exit(main())
