"""Authors and books: a database built, searched, pruned, saved with its definitions and read
back, from Python."""
import os
import tempfile

import velmora

db = velmora.Database("library")
authors = db.create_table("author", [("name", velmora.String), ("born", velmora.Int)])
books = db.create_table("book", [("title", velmora.String),
                                 ("author", velmora.Relation("author")),
                                 ("year", velmora.Int)])

le_guin = authors.append(name="Ursula K. Le Guin", born=1929)
authors.extend([("J. R. R. Tolkien", 1892), {"name": "Tove Jansson", "born": 1914}])
tolkien = authors.find(name="J. R. R. Tolkien")
books.extend([
    ("A Wizard of Earthsea", le_guin, 1968),
    ("The Hobbit", tolkien, 1937),
    ("The Left Hand of Darkness", le_guin, 1969),
    ("Comet in Moominland", authors.find(name="Tove Jansson"), 1946),
])

print("authors:", len(authors), "books:", len(books))
for index in authors.children(le_guin, "book"):
    print("by Le Guin:", books[index]["title"])
print("born in 1914:", [authors[i]["name"] for i in authors.find_all(born=1914)])

del authors[tolkien]  # his books go with him
print("after deleting Tolkien:", [book["title"] for book in books])

with tempfile.TemporaryDirectory() as folder:
    path = os.path.join(folder, "library.xml")
    db.save(path, schema=True)
    with velmora.open(path) as again:
        print("reopened:", again.name, again.tables)
        for index, author in again["author"].items():
            print(index, dict(author))
        print(again["book"].fields)
