"""The velmora package as a Python user meets it, and its files as the velmora tool and a C++
program read and write them."""
import json
import os
import random
import subprocess
import sys

import pytest

import velmora


def library(text=True):
    db = velmora.Database("library", text=text)
    authors = db.create_table("author", [("name", velmora.String), ("born", velmora.Int)])
    books = db.create_table("book", [("title", velmora.String),
                                     ("author", velmora.Relation("author")),
                                     ("copies", velmora.Long)])
    return db, authors, books


def test_tables_records_lookups_and_cascade(tmp_path):
    db, authors, books = library()
    assert db.name == "library" and db.tables == ["author", "book"] == list(db) and "book" in db
    assert len(db) == 2 and db.table("author") == authors and {books, db["book"]} == {books}
    assert (authors.name, authors.index, books.index, db.text) == ("author", 0, 1, True)
    assert books.fields == [("title", velmora.String), ("author", velmora.Relation("author")),
                            ("copies", velmora.Long)]
    assert authors.append(name="Le Guin", born=1929) == 0
    assert authors.append({"name": "Tolkien"}) == 1                # born takes 0
    assert authors.extend([("Jansson", 1914), {"born": 1914, "name": "Lindgren"}]) == range(2, 4)
    assert books.extend([("Earthsea", 0, 5), ("Tehanu", 0, 1), ("The Hobbit", 1, 7)]) == range(3)
    assert dict(authors[1]) == {"name": "Tolkien", "born": 0} and authors[0]["born"] == 1929
    authors[1] = {"name": "Tolkien", "born": 1892}
    assert authors[1] == {"name": "Tolkien", "born": 1892}
    assert authors.children(1, "book") == [2]                      # replacing keeps the links
    assert authors.find(name="Jansson") == 2 and authors.find(name="Nobody") is None
    assert authors.find_all(born=1914) == [2, 3] and authors.find_all(3, born=1914) == [3]
    assert authors.find(born=1914, name="Lindgren") == 3
    assert authors.children(0, books) == [0, 1]
    del authors[0]                                                  # takes its two books along
    assert len(authors) == 3 and len(books) == 1 and 0 not in authors
    assert list(authors.keys()) == [1, 2, 3] and [r["title"] for r in books] == ["The Hobbit"]
    assert [(i, r["name"]) for i, r in authors.items()] == [(1, "Tolkien"), (2, "Jansson"),
                                                            (3, "Lindgren")]
    with pytest.raises(TypeError):
        authors[1]["born"] = 1                                      # records are read-only copies

    path = tmp_path / "lib.xml"
    db.save(path)
    with velmora.open(str(path)) as again:
        assert again.name == "library" and again.tables == ["author", "book"]
        assert again["book"].fields == books.fields
        # gaps close on saving: the three authors are 0, 1, 2 and the book follows Tolkien
        assert [dict(r) for r in again["author"]] == [dict(authors[i]) for i in (1, 2, 3)]
        assert dict(again["book"][0]) == {"title": "The Hobbit", "author": 0, "copies": 7}
    assert again.closed
    with pytest.raises(ValueError):
        again.tables
    db.save(tmp_path / "plain.xml", schema=False)
    fresh, _, _ = library()
    fresh.load(tmp_path / "plain.xml")
    assert [dict(r) for r in fresh["author"]] == [dict(authors[i]) for i in (1, 2, 3)]


def failing_calls():
    """(label, call, exception classes it must be, engine code or None)."""
    db, authors, books = library()
    authors.append(name="Le Guin", born=1929)
    missing = "/nonexistent-folder/x.xml"
    return [
        ("unknown table", lambda: db["nope"], (velmora.NameNotFound, KeyError), 1),
        ("unknown field in a row", lambda: authors.append(nmae="x"), (velmora.NameNotFound,), 1),
        ("unknown field in find", lambda: authors.find(nmae="x"), (KeyError,), 1),
        ("unknown key of a record", lambda: authors[0]["nmae"], (KeyError,), None),
        ("relation to a missing table",
         lambda: db.create_table("x", [("a", velmora.Relation("nope"))]), (velmora.NameNotFound,), 1),
        ("record beyond the slots", lambda: authors[5], (velmora.IndexOutOfRange, IndexError), 14),
        ("negative record", lambda: authors[-1], (IndexError,), 14),
        ("delete a missing record", lambda: authors.__delitem__(9), (IndexError,), 14),
        ("replace a missing record", lambda: authors.__setitem__(9, ("a", 1)), (IndexError,), 14),
        ("children of a missing record", lambda: authors.children(3, "book"), (IndexError,), 14),
        ("relation naming no record", lambda: books.append(title="t", author=7),
         (velmora.IndexOutOfRange,), 14),
        ("text into an Int field", lambda: authors.append(name="a", born="1929"),
         (velmora.WrongType, TypeError), 9),
        ("int into a String field", lambda: authors.append(name=1, born=1), (velmora.WrongType,), 10),
        ("bytes into a text database", lambda: authors.find(name=b"Le Guin"), (velmora.WrongType,), 10),
        ("Long given a float", lambda: books.extend([("t", 0, 1.5)]), (velmora.WrongType,), 8),
        ("row of the wrong length", lambda: authors.append(("a",)), (TypeError,), None),
        ("row that is text", lambda: authors.extend(["ab"]), (TypeError,), None),
        ("index that is text", lambda: authors["0"], (TypeError,), None),
        ("field type that is no type", lambda: db.create_table("x", [("a", int)]), (TypeError,), None),
        ("beyond 32 bits", lambda: authors.append(name="a", born=2 ** 31), (OverflowError,), None),
        ("zero byte in a text", lambda: authors.append(name="a\0b"), (ValueError,), None),
        ("table defined twice", lambda: db.create_table("author", []), (ValueError,), None),
        ("load a missing file", lambda: db.load(missing), (velmora.FileError,), 101),
        ("save into a missing folder", lambda: db.save(missing), (velmora.FileError,), 102),
        ("open a missing file", lambda: velmora.open(missing), (velmora.FileError,), 101),
    ]


@pytest.mark.parametrize("label, call, classes, code", failing_calls(),
                         ids=[case[0] for case in failing_calls()])
def test_failures_raise_what_python_expects(label, call, classes, code):
    with pytest.raises(classes) as raised:
        call()
    error = raised.value
    if code is not None:
        assert isinstance(error, velmora.Error) and error.code == code
        assert error.text and str(error) == error.text


def test_refused_calls_change_nothing(tmp_path):
    db, authors, books = library()
    authors.append(name="Le Guin", born=1929)
    with pytest.raises(TypeError):
        authors.extend([("a", 1), ("b", "two")])                    # checked before adding
    with pytest.raises(velmora.NameNotFound):
        db.create_table("x", [("a", velmora.Int), ("b", velmora.Relation("nope"))])
    with pytest.raises(IndexError):
        books.append(title="orphan", author=3)
    assert len(authors) == 1 and len(books) == 0 and db.tables == ["author", "book"]
    (tmp_path / "bare.xml").write_text("<database name='d'></database>")
    db.save(tmp_path / "noschema.xml", schema=False)
    with pytest.raises(velmora.Error) as raised:                   # a file without definitions
        velmora.open(tmp_path / "noschema.xml")
    assert raised.value.code == 15


@pytest.mark.parametrize("text", [True, False])
def test_every_byte_round_trips(tmp_path, text):
    every = bytes(range(1, 256))
    value = every.decode("latin-1") if text else every
    db, authors, _ = library(text)
    authors.append(name=value, born=-2 ** 31)
    single = [bytes([b]) for b in every]
    authors.extend((s.decode("latin-1") if text else s, 2 ** 31 - 1) for s in single)
    db.save(tmp_path / "bytes.xml")
    with velmora.open(tmp_path / "bytes.xml", text=text) as again:
        got = again["author"]
        assert got[0] == {"name": value, "born": -2 ** 31}
        assert [r["name"] for r in got][1:] == [s.decode("latin-1") if text else s for s in single]
        assert got.find(name=value) == 0
    # bytes that are no UTF-8 read as text come back as the same bytes
    with velmora.open(tmp_path / "bytes.xml") as text_view:
        raw = text_view["author"][0]["name"]
        with velmora.open(tmp_path / "bytes.xml", text=False) as byte_view:
            byte_view["author"].append(name=raw.encode("utf-8", "surrogateescape"))
        text_view["author"][1] = {"name": raw, "born": 0}
        assert text_view["author"].find(name=raw) == 0 and text_view["author"][1]["name"] == raw


def test_random_edits_match_a_dict_and_survive_saving(tmp_path):
    rng = random.Random(24)
    db = velmora.Database()
    table = db.create_table("t", [("s", velmora.String), ("i", velmora.Int), ("l", velmora.Long)])
    model = {}
    for _ in range(600):
        move = rng.random()
        row = ("".join(rng.choice("ab\u00e9\u4e2d") for _ in range(rng.randrange(4))),
               rng.randrange(-5, 5), rng.randrange(-2 ** 31, 2 ** 31))
        if move < 0.6 or not model:
            model[table.append(row)] = row
        elif move < 0.8:
            index = rng.choice(list(model))
            table[index] = row
            model[index] = row
        else:
            index = rng.choice(list(model))
            del table[index]
            del model[index]
    as_dicts = {i: dict(zip("sil", row)) for i, row in model.items()}
    assert {i: dict(r) for i, r in table.items()} == as_dicts and len(table) == len(model)
    for i in range(-5, 5):
        assert table.find_all(i=i) == sorted(k for k, row in model.items() if row[1] == i)
    db.save(tmp_path / "r.xml")
    with velmora.open(tmp_path / "r.xml") as again:
        assert [dict(r) for r in again["t"]] == [as_dicts[i] for i in sorted(model)]


def run(*command):
    done = subprocess.run(command, capture_output=True, timeout=60)
    assert done.returncode == 0, done.stderr.decode(errors="replace")
    return done.stdout.decode()


def dump(db):
    """What the C++ peer prints for a database."""
    lines = []
    for name in db.tables:
        lines.append("table " + name)
        for index, record in db[name].items():
            cells = [(f, v.encode("utf-8", "surrogateescape").hex() if isinstance(v, str) else v)
                     for f, v in record.items()]
            lines.append(" ".join([str(index)] + ["%s=%s" % cell for cell in cells]))
    return "\n".join(lines) + "\n"


def test_files_cross_between_python_cpp_and_the_tool(tmp_path):
    peer, tool = os.environ["VELMORA_PEER"], os.environ["VELMORA_TOOL"]
    run(peer, "write", str(tmp_path / "cpp.xml"))
    with velmora.open(tmp_path / "cpp.xml") as db:
        assert db.name == "from C++" and db["author"][2]["name"] == bytes(range(1, 256)).decode(
            "utf-8", "surrogateescape")
        assert dict(db["book"][2]) == {"title": "Tehanu", "author": 0, "copies": 2 ** 31 - 3}
        assert db["author"].children(0, "book") == [0, 2]
        del db["author"][1]
        db["author"].append(name="Jansson", born=1914)
        db.save(tmp_path / "py.xml")
    with velmora.open(tmp_path / "py.xml") as db:
        assert len(db["author"]) == 3 and db["author"][2]["name"] == "Jansson"
        assert run(peer, "dump", str(tmp_path / "py.xml")) == dump(db)
    assert "ok, 2 tables, 5 records" in run(tool, "check", str(tmp_path / "py.xml"))
    exported = json.loads(run(tool, "export", "--format", "json", str(tmp_path / "py.xml"), "book"))
    assert [b["title"] for b in exported] == ["Earthsea", "Tehanu"]

    made = tmp_path / "tool.xml"
    run(tool, "create", str(made), "dept", "title:String")
    run(tool, "create", str(made), "staff", "name:String", "age:Int", "dept:Relation:dept")
    (tmp_path / "d.csv").write_text('title\nsales\n"R&D, <lab>"\n')
    run(tool, "import", str(made), "dept", str(tmp_path / "d.csv"))
    with velmora.open(made) as db:
        assert [r["title"] for r in db["dept"]] == ["sales", "R&D, <lab>"]
        assert db["staff"].fields[2] == ("dept", velmora.Relation("dept"))


def test_version_is_the_librarys():
    assert velmora.__version__ == os.environ.get("VELMORA_VERSION", velmora.__version__)
    assert velmora.__version__.count(".") == 2


def test_example_prints_what_the_manual_shows(tmp_path):
    examples = os.path.join(os.path.dirname(__file__), "..", "..", "examples")
    with open(os.path.join(examples, "library.out")) as expected:
        assert run(sys.executable, os.path.join(examples, "library.py")) == expected.read()
