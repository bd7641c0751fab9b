// DeferredLinks: records added in bulk, as a load adds them, with their links made in one pass
// at the end.
#pragma once

#include <memory>
#include <vector>

#include "engine/Table.h"

namespace velmora {

// Held by whoever adds many records at once, for as long as it adds them. A record appended
// through it whose links all find their lists is stored without being linked, its parents
// noted; linkAll then links every noted record, room in each list first, in the order the
// records were added: the lists end as Table::addRecord would have left them, each grown once,
// and linking no longer competes with reading for the caches. A record that cannot be deferred
// (a link that fails, a table without Relation fields or with more than
// RelationLinks::kInlineLinks of them) is added by Table::addRecord, its table's noted records
// linked first. While records are noted, no table may be deleted and no record of a table with
// noted records may be added, replaced or deleted other than through append. Borrows the tables.
// Not thread-safe.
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
  // Links every noted record. When memory runs out the noted records stay noted and unlinked:
  // the caller clears the records of the tables and then calls forget.
  void linkAll();
  // Drops every note, linking nothing: for records that are gone.
  void forget();

 private:
  struct Noted {
    Table* table;
    bool defers;  // the table has Relation fields, and few enough of them
    int firstSlot = 0;
    std::vector<int> parents;  // per noted record, a parent per relation field
  };
  int appendNoting(Table& table);
  Noted& notesOf(Table& table);
  // Whether the temporary record of table can be appended with its links deferred: then
  // parents holds its parent per relation field.
  static bool canDefer(const Table& table, int* parents);
  static void linkNoted(Noted& noted);

  std::vector<std::unique_ptr<Noted>> tables;
  Noted* last = nullptr;  // the entry append used last, whose table is asked for most
};

}  // namespace velmora
