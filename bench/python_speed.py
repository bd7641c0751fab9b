#!/usr/bin/env python3
"""The velmora package beside the standard library, in one process, several runs:

1. extend: 200 000 rows of three fields into a new table, against sqlite3's executemany into
   an in-memory database (one transaction, committed);
2. open + walk: velmora.open of the saved 200 000-record file and every record read into a
   dict, against xml.etree.ElementTree.parse of the same file and the same walk (a dict per
   record element, the values converted to the fields' types);
3. find: lookups of values near the end and of absent values in a 1 000 000-record table,
   against sqlite3 SELECTs on an unindexed column.

Prints each run's times and ratios, then the spread (min, median, max) of every ratio.
Usage: PYTHONPATH=build/python python3 bench/python_speed.py [--runs N] [--rows N] [--big N]
"""
import argparse
import os
import sqlite3
import statistics
import tempfile
import time
import xml.etree.ElementTree as ElementTree

import velmora


def timed(work):
    start = time.perf_counter()
    result = work()
    return time.perf_counter() - start, result


def make_rows(count):
    return [("name %d" % i, i, i * 7 % 1000) for i in range(count)]


def velmora_extend(rows):
    db = velmora.Database("bench")
    table = db.create_table("t", [("name", velmora.String), ("n", velmora.Int),
                                  ("m", velmora.Long)])
    table.extend(rows)
    return db


def sqlite_extend(rows):
    connection = sqlite3.connect(":memory:")
    connection.execute("CREATE TABLE t (name TEXT, n INTEGER, m INTEGER)")
    connection.executemany("INSERT INTO t VALUES (?, ?, ?)", rows)
    connection.commit()
    return connection


def velmora_walk(path):
    with velmora.open(path) as db:
        return [dict(record) for record in db["t"]]


def etree_walk(path):
    root = ElementTree.parse(path).getroot()
    records = []
    for record in root.find("data").find("t"):
        values = {child.tag: child.text or "" for child in record}
        values["n"] = int(values["n"])
        values["m"] = int(values["m"])
        records.append(values)
    return records


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--rows", type=int, default=200_000)
    parser.add_argument("--big", type=int, default=1_000_000)
    parser.add_argument("--lookups", type=int, default=20)
    options = parser.parse_args()
    rows = make_rows(options.rows)
    big_rows = make_rows(options.big)
    wanted = [big_rows[-1 - i][0] for i in range(options.lookups // 2)] + \
             ["absent %d" % i for i in range(options.lookups - options.lookups // 2)]
    ratios = {"extend": [], "open+walk": [], "find": []}
    print("velmora", velmora.__version__, "-", options.rows, "rows,", options.big,
          "rows for find,", options.lookups, "lookups")
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "bench.xml")
        big = velmora_extend(big_rows)
        big_table = big["t"]
        connection = sqlite_extend(big_rows)
        for run in range(options.runs):
            ours, db = timed(lambda: velmora_extend(rows))
            theirs, _ = timed(lambda: sqlite_extend(rows))
            ratios["extend"].append(theirs / ours)
            print("run %d  extend      velmora %.3f s  sqlite3 executemany %.3f s  x%.2f"
                  % (run + 1, ours, theirs, theirs / ours))
            db.save(path)
            ours, walked = timed(lambda: velmora_walk(path))
            theirs, parsed = timed(lambda: etree_walk(path))
            assert walked == parsed
            ratios["open+walk"].append(theirs / ours)
            print("run %d  open+walk   velmora %.3f s  ElementTree %.3f s          x%.2f"
                  % (run + 1, ours, theirs, theirs / ours))
            ours, found = timed(lambda: [big_table.find(name=v) for v in wanted])
            theirs, selected = timed(lambda: [
                connection.execute("SELECT rowid - 1 FROM t WHERE name = ? LIMIT 1",
                                   (v,)).fetchone() for v in wanted])
            assert found == [s[0] if s else None for s in selected]
            ratios["find"].append(theirs / ours)
            print("run %d  find        velmora %.4f s  sqlite3 SELECT %.4f s       x%.1f"
                  % (run + 1, ours, theirs, theirs / ours))
    print()
    for name, values in ratios.items():
        print("%-10s faster by x%.2f (min) x%.2f (median) x%.2f (max) over %d runs"
              % (name, min(values), statistics.median(values), max(values), len(values)))


if __name__ == "__main__":
    main()
