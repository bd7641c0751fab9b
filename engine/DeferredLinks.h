// DeferredLinks: records added in bulk, as a load adds them, with their links made in one pass
// at the end.
#pragma once

#include <memory>
#include <vector>

#include "engine/Table.h"

namespace velmora {

// Held by whoever adds many records at once, for as long as it adds them. A record appended
// through it whose relation fields all name a table it is registered in, with values >= 0, is
// stored without being linked, its parents noted; linkAll then checks that every noted value
// names a record and links every noted record, room in each list first, in the order the
// records were added: the lists end as Table::addRecord would have left them, each grown once,
// linking no longer competes with reading for the caches, and a record may name a record added
// after it (a later record of its own table, two records naming each other). Any other record
// is added by Table::addRecord, which refuses it. While records are noted, no table may be
// deleted and no record of a table with noted records may be added, replaced or deleted other
// than through append. Borrows the tables. Not thread-safe.
class DeferredLinks {
 public:
  DeferredLinks() = default;
  DeferredLinks(const DeferredLinks&) = delete;
  DeferredLinks& operator=(const DeferredLinks&) = delete;

  // Appends the temporary record of table, as table.addRecord(-1) does, and returns the slot.
  int append(Table& table) {
    if (last != nullptr && last->table == &table && !last->defers) return table.addRecord(-1);
    return appendNoting(table);
  }
  // Links every noted record. Code 14, nothing linked, when a noted value names no record of its
  // target (outside its slots or an empty slot) or a target went: getUnlinked says which. When
  // memory runs out the noted records stay noted and unlinked. After a failure the caller
  // clears the records of the tables and then calls forget.
  void linkAll();
  // Drops every note, linking nothing: for records that are gone.
  void forget();

  // The first noted relation linkAll found naming no record, in the order the records were
  // added.
  struct Unlinked {
    const Table* table = nullptr;
    int record = -1;
    int field = -1;  // the Relation field's index in its table
    int value = 0;
  };
  const Unlinked& getUnlinked() const { return unlinked; }

 private:
  struct Noted {
    Table* table;
    bool defers;  // the table has Relation fields
    int firstSlot = 0;
    std::vector<int> parents;  // per noted record, a parent per relation field
  };
  int appendNoting(Table& table);
  Noted& notesOf(Table& table);
  // Appends the parent of each relation field of the temporary record of table to parents and
  // gives true when its links can be deferred.
  static bool noteParents(const Table& table, std::vector<int>& parents);
  void check(const Noted& noted);
  static void linkNoted(Noted& noted);

  std::vector<std::unique_ptr<Noted>> tables;
  Noted* last = nullptr;  // the entry append used last, whose table is asked for most
  Unlinked unlinked;
};

}  // namespace velmora
