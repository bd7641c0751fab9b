#!/usr/bin/env python3
"""Checks that the production code's includes follow the layering of layers.txt.

Every `#include "..."` of every C++ file under a folder of the table is resolved to a file of the
repository (from the repository root, then from include/, then from the including file's folder;
`velmora/...` that is not in include/ is a generated public header). The row of a file is the table
entry with the longest matching path prefix. An include fails when it resolves to no row or to a
row other than the including file's own that the own row does not list. The layout table of
README.md must list each row's folder with the same "may include" entries.

Usage: check_layers.py SOURCE_ROOT [TABLE]. Prints "FILE:LINE: ..." for every fault; exit status 1
when there is one.
"""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1]).resolve()
table_path = pathlib.Path(sys.argv[2]) if len(sys.argv) > 2 else root / "tests/layers/layers.txt"
problems = []


def read_table():
    rows = {}
    for number, line in enumerate(table_path.read_text().splitlines(), 1):
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        key, sep, allowed = line.partition(":")
        if not sep or not key.strip():
            problems.append(f"{table_path}:{number}: not 'folder: folders it may include'")
            continue
        rows[key.strip()] = set(allowed.split())
    for key, allowed in rows.items():
        for other in allowed - rows.keys():
            problems.append(f"{table_path}: {key} may include {other}, which is no row")
    return rows


def row_of(path, rows):
    """The table row a repository-relative path belongs to, or None."""
    best = None
    for key in rows:
        if path == key or path.startswith(key.rstrip("/") + "/"):
            if best is None or len(key) > len(best):
                best = key
    return best


def resolve(included, source):
    for base in (root, root / "include", source.parent):
        candidate = (base / included).resolve()
        if candidate.is_file():
            return candidate.relative_to(root).as_posix()
    if included.startswith("velmora/"):
        return "include/" + included  # generated into the build tree (Version.h)
    return None


def check_includes(rows):
    include = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
    sources = set()
    for key in rows:
        start = root / key
        candidates = [start] if start.is_file() else start.rglob("*")
        sources.update(p for p in candidates if p.suffix in (".h", ".cpp", ".in"))
    for source in sorted(sources):
        relative = source.relative_to(root).as_posix()
        own = row_of(relative, rows)
        for number, line in enumerate(source.read_text(errors="replace").splitlines(), 1):
            match = include.match(line)
            if not match:
                continue
            target = resolve(match.group(1), source)
            if target is None:
                problems.append(f'{relative}:{number}: "{match.group(1)}" names no file')
                continue
            layer = row_of(target, rows)
            if layer == own:
                continue
            if layer is None:
                problems.append(f'{relative}:{number}: "{match.group(1)}" is outside the layers')
            elif layer not in rows[own]:
                problems.append(f'{relative}:{number}: "{match.group(1)}" points against the '
                                f"layering: {own} may include {' '.join(sorted(rows[own]))}, "
                                f"not {layer}")


def check_readme(rows):
    readme = (root / "README.md").read_text()
    listed = {}
    for folder, allowed in re.findall(r"^\| `([^`]+)` \|[^|\n]*\|([^|\n]*)\|\s*$", readme, re.M):
        listed[folder.rstrip("/")] = {a.strip("` ,\u2014").rstrip("/") for a in allowed.split()} - {""}
    for key, allowed in rows.items():
        if key not in listed:
            problems.append(f"README.md: the layout table has no row for `{key}`")
        elif listed[key] != allowed:
            problems.append(f"README.md: `{key}` may include {' '.join(sorted(allowed)) or '-'} "
                            f"by the layering, the layout table says "
                            f"{' '.join(sorted(listed[key])) or '-'}")


rows = read_table()
if len(rows) < 8:
    problems.append(f"only {len(rows)} rows read from {table_path}")
check_includes(rows)
check_readme(rows)
for problem in problems:
    print(problem)
sys.exit(1 if problems else 0)
