#!/usr/bin/env python3
"""Writes the export benchmark's table with Python's writers, for comparison with ours.

usage: bench_export.py xlwt|xlsxwriter FILE [ROWS]
stdout: {"seconds": writing time, "peak_kb": the process's peak resident memory,
         "table_kb": the peak once the table was built, before the writing}
The table is the one bench_export.cpp builds: ROWS (default 65,000) rows of the open-order
list's 9 columns, Chinese text, below a title row.
"""
import json
import sys
import time

TITLES = ["序号", "商品名称", "游戏区服", "商品类型", "库存", "价格", "单价", "1元单价", "交易地址"]


def row(r):
    return [
        str(r + 1),
        "%d金 = %d元 极速发货" % ((r * 37) % 100000, (r * 7) % 1000),
        "问道/电信区/%d区" % (r % 50),
        "游戏币",
        "%d件" % (r % 30),
        "%d.00元" % ((r * 7) % 1000),
        "0.%04d元/金" % (r % 10000),
        "1元=%d.%02d金" % ((r * 13) % 1000, r % 100),
        "http://www.dd373.example/buy/%08d.html" % r,
    ]


def write_xlwt(rows, path):
    import xlwt

    book = xlwt.Workbook(encoding="utf-8")
    sheet = book.add_sheet("Orvenhal网www.orvenhal.example")
    for c, t in enumerate(TITLES):
        sheet.write(0, c, t)
    for r, cells in enumerate(rows, start=1):
        for c, t in enumerate(cells):
            sheet.write(r, c, t)
    book.save(path)


def write_xlsxwriter(rows, path):
    import xlsxwriter

    book = xlsxwriter.Workbook(path, {"constant_memory": True})
    sheet = book.add_worksheet("Orvenhal网www.orvenhal.example")
    sheet.write_row(0, 0, TITLES)
    for r, cells in enumerate(rows, start=1):
        for c, t in enumerate(cells):
            sheet.write_string(r, c, t)
    book.close()


def peak_kb():
    """The process's peak resident memory (VmHWM; ru_maxrss would carry over the parent's)."""
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return -1


def main():
    writer, path = sys.argv[1], sys.argv[2]
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 65000
    rows = [row(r) for r in range(count)]
    table_kb = peak_kb()
    write = {"xlwt": write_xlwt, "xlsxwriter": write_xlsxwriter}[writer]
    start = time.perf_counter()
    write(rows, path)
    seconds = time.perf_counter() - start
    json.dump({"seconds": seconds, "peak_kb": peak_kb(), "table_kb": table_kb}, sys.stdout)
    return 0


if __name__ == "__main__":
    sys.exit(main())
