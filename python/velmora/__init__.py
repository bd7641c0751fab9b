"""Velmora databases from Python: typed tables in memory, saved as one XML file.

    import velmora
    db = velmora.Database("library")
    authors = db.create_table("author", [("name", velmora.String), ("born", velmora.Int)])
    i = authors.append(name="Le Guin", born=1929)
    db.save("library.xml")
    with velmora.open("library.xml") as again:
        print(dict(again["author"][i]))

Each Database is one instance of the component library this package was built with; the
library is loaded by its path, so nothing needs registering first.
"""

from ._library import LIBRARY_PATH as _LIBRARY_PATH


class Error(Exception):
    """A failed library call.

    ``code`` is the engine's error number (1 for an unknown name, 14 for an index out of
    range, 101 for a file that cannot be read, ...; 0 for failures that are not the engine's),
    ``text`` the instance's sentence about what went wrong and ``result`` the call's raw
    result code.
    """

    def __init__(self, text, code=0, result=0):
        super().__init__(text)
        self.text = text
        self.code = code
        self.result = result

    def __str__(self):
        return self.text

    def __reduce__(self):
        return (type(self), (self.text, self.code, self.result))


class NameNotFound(Error, KeyError):
    """No table or field of that name (engine error 1); also a KeyError."""


class IndexOutOfRange(Error, IndexError):
    """A record, table, field or child position that does not exist (errors 13, 14);
    also an IndexError."""


class WrongType(Error, TypeError):
    """A value read or set through a field of another type (errors 6, 8, 9, 10); also a
    TypeError."""


class FileError(Error):
    """A file that cannot be read or written (errors 101, 102)."""


class FieldType:
    """A field type: ``velmora.Int``, ``velmora.String``, ``velmora.Long`` or a
    ``velmora.Relation(target)``. ``code`` is the library's type code."""

    __slots__ = ("code", "_name")

    def __init__(self, code, name):
        self.code = code
        self._name = name

    def __repr__(self):
        return "velmora." + self._name

    def __eq__(self, other):
        return type(other) is FieldType and other.code == self.code

    def __hash__(self):
        return hash(self.code)


Int = FieldType(0, "Int")
"""A 32-bit signed integer field."""
String = FieldType(1, "String")
"""A text field: ``str`` by default, ``bytes`` in a ``Database(text=False)``."""
Long = FieldType(2, "Long")
"""A 32-bit signed integer field of its own type (not interchangeable with Int)."""


class Relation:
    """A field holding the index of a record of the table named ``target``. Deleting that
    record deletes the records that name it."""

    __slots__ = ("target",)
    code = 3

    def __init__(self, target):
        if not isinstance(target, str):
            raise TypeError("Relation target must be a table name (str)")
        self.target = target

    def __repr__(self):
        return "velmora.Relation(%r)" % (self.target,)

    def __eq__(self, other):
        return type(other) is Relation and other.target == self.target

    def __hash__(self):
        return hash(("Relation", self.target))


class Record(dict):
    """One record as read: a dict of field names to values that refuses changes (it is a copy;
    assign ``table[index] = {...}`` to change the stored record). ``dict(record)`` gives a
    plain, changeable dict."""

    __slots__ = ()

    def _read_only(self, *args, **kwargs):
        raise TypeError("a record is a read-only copy; assign table[index] to change it")

    __setitem__ = __delitem__ = __ior__ = _read_only
    clear = pop = popitem = setdefault = update = _read_only

    def copy(self):
        return dict(self)


from . import _velmora  # noqa: E402

_velmora._configure(_LIBRARY_PATH, Error, NameNotFound, IndexOutOfRange, WrongType, FileError,
                    Int, String, Long, Relation, Record)

Database = _velmora.Database
Table = _velmora.Table


def _walk(table, kind):
    # Records are read a few hundred at a time: a change made while walking shows from the
    # next batch on.
    start = 0
    while True:
        batch, start = table._batch(start, 256, kind)
        if not batch:
            return
        yield from batch


def _records(self):
    """The live records in index order."""
    return _walk(self, 0)


def _items(self):
    """(index, record) pairs of the live records in index order."""
    return _walk(self, 1)


def _keys(self):
    """The indices of the live records in order."""
    return _walk(self, 2)


Table.__iter__ = _records
Table.items = _items
Table.keys = _keys


def open(path, *, text=True):  # noqa: A001 - velmora.open mirrors the built-in's role
    """Open a file saved with its definitions (``save(path, schema=True)``) as a new
    Database, usable as a context manager::

        with velmora.open("library.xml") as db:
            print(db.tables)
    """
    return _velmora.open_database(path, text)


_version = None


def __getattr__(name):
    # The version is asked of the library on first use, so that importing never loads it.
    global _version
    if name == "__version__":
        if _version is None:
            _version = _velmora.library_version()
        return _version
    raise AttributeError("module 'velmora' has no attribute %r" % (name,))


__all__ = ["Database", "Table", "Record", "open", "Error", "NameNotFound", "IndexOutOfRange", "WrongType",
           "FileError", "FieldType", "Int", "String", "Long", "Relation"]
