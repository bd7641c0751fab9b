// RelationLinks: one table's relations both ways, the child tables that refer to its records and
// the tables its own Relation fields name.
#pragma once

#include <stddef.h>

#include <memory>
#include <string_view>
#include <vector>

#include "engine/ChildList.h"
#include "engine/IntArray.h"
#include "engine/OwnedArray.h"

namespace velmora {

class Record;
class Table;
class TableDefinition;

// Owned by its table and bound to it for life. As a parent, it keeps one registration per
// Relation field of a child table that names this table (in the order the fields were added;
// a child table with two such fields is registered twice in a row), each with one child list
// per record slot: every registration has exactly as many lists as the table has slots. As a
// child, it knows which fields of its table are Relation fields and the tables they name,
// resolved by name once per change of the database's tables. Not thread-safe.
class RelationLinks {
 public:
  // A record rarely has more than a few relation fields: their lists are kept without a heap
  // allocation up to this many.
  static constexpr size_t kInlineLinks = 8;

  // Binds to owner, whose definition gives the Relation fields.
  RelationLinks(Table& owner, const TableDefinition& definition);
  RelationLinks(const RelationLinks&) = delete;
  RelationLinks& operator=(const RelationLinks&) = delete;

  // Parent side. Registering is split so that adding a table can have every allocation done
  // before it changes anything: the links (an empty list per record slot), room for `count`
  // registrations, then the registration itself, which cannot fail.
  std::unique_ptr<ChildTableLinks> newChildTableLinks() const;
  void reserveChildTables(int count);
  void addChildTable(int childTable, std::unique_ptr<ChildTableLinks> links);
  // Takes out every registration of childTable (a table being deleted), with its lists.
  void removeChildTable(int childTable);
  int findChildTable(int childTable) const;  // code 12 when not registered
  int getChildTableCount() const { return childTables.getCount(); }
  int childTableAt(int registration) const { return childTables.at(registration); }
  ChildTableLinks& linksAt(int registration) const { return *childLinks.at(registration); }
  void linkChild(int parentRecord, int childTable, int childRecord);
  void unlinkChild(int parentRecord, int childTable, int childRecord);
  // Codes: 12 (not registered), 14 (no list for the parent record).
  int getChildCount(int parentRecord, int childTable) const;
  // Codes: 12, 14 (no list), 14 (negative position), 13 (position at or beyond the count).
  int childRecord(int parentRecord, int childTable, int position) const;

  // The lists of a new slot, in two steps so that the table can reserve its own room between
  // them: room first, then the lists, which cannot fail. A list already at the slot (left by
  // clearing the records) is used again.
  void reserveSlot(int slot) {
    for (int k = 0; k < childLinks.getCount(); ++k) {
      if (childLinks.at(k)->getCount() <= slot) childLinks.at(k)->reserve(1);
    }
  }
  void appendSlot(int slot) {
    for (int k = 0; k < childLinks.getCount(); ++k) {
      if (childLinks.at(k)->getCount() <= slot) childLinks.at(k)->append();
    }
  }
  // Removes the lists appendSlot added for slot.
  void dropSlot(int slot);
  // Empties every child list; the lists stay, one per slot.
  void clearLists();
  // The lists of every registration go to taken (one entry per registration, as
  // emptyLists makes it) and taken's come in; the registrations stay.
  std::vector<ChildTableLinks> emptyLists() const;
  void exchangeLists(std::vector<ChildTableLinks>& taken) noexcept;
  // How many lists each registration has, and cutting them back to such counts.
  std::vector<int> listCounts() const;
  void truncateLists(const std::vector<int>& counts);

  // Child side: the lists a record's relation fields link into, with room made in each.
  struct Reserved {
    Reserved() = default;
    Reserved(const Reserved&) = delete;
    Reserved& operator=(const Reserved&) = delete;
    ChildList* inlineLists[kInlineLinks];
    std::vector<ChildList*> manyLists;
    ChildList** lists = inlineLists;
  };
  // Finds the list each relation field of record links into (null where one cannot be found;
  // link reports why) and makes room in it. Fails only for want of memory.
  void reserve(const Record& record, Reserved& reserved) {
    if (!relationFields.empty()) reserveLists(record, reserved);
  }
  // Whether record, to be stored at slot, can be linked, field by field in field order: code 1
  // (a target name unknown), 14 (a target deleted), 12 (this table not registered in its
  // target), 14 (the value names no record of the target: outside its slots or an empty slot;
  // a record of a table related to itself may name its own slot). Changes nothing.
  void check(const Record& record, int slot) const {
    if (!relationFields.empty()) checkLinks(record, slot);
  }
  // Links record, stored at slot, into the lists reserve found, looking up the others; after
  // check it cannot fail (codes as check otherwise, links made before a failure staying).
  void link(const Record& record, int slot, const Reserved& reserved) {
    if (!relationFields.empty()) linkLists(record, slot, reserved);
  }
  // Takes record, stored at slot, out of the lists its relation fields name; codes as link.
  void unlink(const Record& record, int slot);

  // The Relation fields, in field order, and what they resolve to for the database's current
  // tables: refreshTargets first (the table must belong to a database), then target and
  // targetLinks (null where the name is unknown, the table was deleted or this table is not
  // registered in it).
  size_t getRelationCount() const { return relationFields.size(); }
  int relationField(size_t k) const { return relationFields[k]; }
  void refreshTargets() const {
    if (targetsGeneration != *tableGeneration) resolveTargets(*tableGeneration);
  }
  Table* target(size_t k) const { return targets[k]; }
  ChildTableLinks* targetLinks(size_t k) const { return targetRegistrations[k]; }
  // The table has just joined a database, whose count of table changes is at generation: what
  // was resolved is forgotten.
  void join(const unsigned long long* generation) {
    tableGeneration = generation;
    targetsGeneration = 0;
  }

  // Deletes the record of table and, first, every record of a child table that refers to it
  // (a cascade, run as a loop with an explicit stack; a record already being deleted is
  // skipped, so reference cycles end). Code 14 for an empty slot or one outside the slots, for
  // a missing child list or for a related table that was deleted. Deletions made before a
  // failure stay.
  static void deleteCascading(Table& table, int record);

 private:
  void reserveLists(const Record& record, Reserved& reserved);
  void checkLinks(const Record& record, int slot) const;
  void linkLists(const Record& record, int slot, const Reserved& reserved);
  const ChildList& childList(int parentRecord, int childTable) const;
  ChildList& childList(int parentRecord, int childTable);
  // The table the k-th Relation field points to: code 1 when its name is unknown, 14 when its
  // slot was emptied.
  Table& targetTable(size_t k) const;
  Table& lookUpTarget(size_t k) const;
  void resolveTargets(unsigned long long generation) const;
  // The list the k-th relation field of record links into; null where it cannot be found.
  ChildList* linkList(const Record& record, size_t k) const;

  Table& table;
  IntArray childTables;
  OwnedArray<ChildTableLinks> childLinks;
  std::vector<int> relationFields;
  // The tables relationFields name, as resolved when the database's table generation was
  // targetsGeneration (null where resolving failed); 0 while never resolved.
  mutable std::vector<Table*> targets;
  mutable std::vector<ChildTableLinks*> targetRegistrations;  // as targets
  mutable unsigned long long targetsGeneration = 0;
  const unsigned long long* tableGeneration = nullptr;  // the database's, once it has joined one
};

}  // namespace velmora
