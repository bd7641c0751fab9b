#!/usr/bin/env python3
"""The velmora package beside the standard library, in one process, several runs:

1. extend: 200 000 rows of three fields into a new table, against sqlite3's executemany into
   an in-memory database (one transaction, committed);
2. open + walk: velmora.open of the saved 200 000-record file and every record read into a
   dict, against xml.etree.ElementTree.parse of the same file and the same walk (a dict per
   record element, the values converted to the fields' types);
3. find: lookups of values near the end and of absent values in a 1 000 000-record table,
   against sqlite3 SELECTs on an unindexed column.

Prints each run's wall and CPU times and their ratios (the peer's time over velmora's), then
the spread (min, median, max) of every ratio over the runs.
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
    """(wall seconds, CPU seconds of this process, result): on a shared machine the CPU time
    is the steadier of the two."""
    wall, cpu = time.perf_counter(), time.process_time()
    result = work()
    return (time.perf_counter() - wall, time.process_time() - cpu), result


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
    ratios = {}

    def compare(run, name, ours, theirs, peer):
        for kind, index in (("wall", 0), ("cpu", 1)):
            ratios.setdefault((name, kind), []).append(theirs[index] / ours[index])
        print("run %d  %-9s velmora %7.3f s (cpu %7.3f)  %-22s %7.3f s (cpu %7.3f)  x%.2f (cpu x%.2f)"
              % (run, name, ours[0], ours[1], peer, theirs[0], theirs[1],
                 theirs[0] / ours[0], theirs[1] / ours[1]))

    print("velmora", velmora.__version__, "-", options.rows, "rows,", options.big,
          "rows for find,", options.lookups, "lookups")
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "bench.xml")
        big = velmora_extend(big_rows)
        big_table = big["t"]
        connection = sqlite_extend(big_rows)
        for run in range(1, options.runs + 1):
            ours, db = timed(lambda: velmora_extend(rows))
            theirs, _ = timed(lambda: sqlite_extend(rows))
            compare(run, "extend", ours, theirs, "sqlite3 executemany")
            db.save(path)
            ours, walked = timed(lambda: velmora_walk(path))
            theirs, parsed = timed(lambda: etree_walk(path))
            assert walked == parsed
            compare(run, "open+walk", ours, theirs, "ElementTree")
            ours, found = timed(lambda: [big_table.find(name=v) for v in wanted])
            theirs, selected = timed(lambda: [
                connection.execute("SELECT rowid - 1 FROM t WHERE name = ? LIMIT 1",
                                   (v,)).fetchone() for v in wanted])
            assert found == [s[0] if s else None for s in selected]
            compare(run, "find", ours, theirs, "sqlite3 SELECT")
    print()
    for (name, kind), values in ratios.items():
        print("%-9s %-4s velmora faster by x%.2f median (x%.2f-x%.2f) over %d runs"
              % (name, kind, statistics.median(values), min(values), max(values), len(values)))


if __name__ == "__main__":
    main()
