// Table: one table's definition, record slots and temporary record.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/FieldIndex.h"
#include "engine/FieldValue.h"
#include "engine/RecordStore.h"
#include "engine/RelationLinks.h"
#include "engine/TableDefinition.h"

namespace velmora {

class Database;

// Owns its definition, records, temporary record and relation links (RelationLinks); refers to
// its database without owning it. Record indices are slots: deleting empties a slot and the count
// never goes down (only clearRecords resets it). Every check runs in a fixed order and the first
// failing one decides the code. Not thread-safe.
class Table {
 public:
  // Takes the definition (the caller's pointer is null from the call on) and makes the first
  // temporary record.
  explicit Table(std::unique_ptr<TableDefinition> tableDefinition);
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  const TableDefinition& getDefinition() const { return *definition; }
  Database* getOwnerDatabase() const { return ownerDatabase; }
  int getIndex() const { return index; }
  // Called by Database::addTable when the table is stored.
  void attach(Database* database, int slot);

  // A fresh temporary record with every field unset replaces the old one.
  void createTemporaryRecord();
  bool hasTemporaryRecord() const { return temporaryRecord != nullptr; }

  // Setters, by field index or name. Codes in order: 1 (unknown name), 14 (field out of range),
  // the type's code (9 Int, 10 String, 8 Long, 6 Relation), 11 (no temporary record).
  void setInt(int field, int value);
  void setLong(int field, int value);
  void setString(int field, std::string_view value);
  void setRelation(int field, int value);
  void setInt(std::string_view field, int value) {
    setInt(getDefinition().fieldIndex(field), value);
  }
  void setLong(std::string_view field, int value) {
    setLong(getDefinition().fieldIndex(field), value);
  }
  void setString(std::string_view field, std::string_view value) {
    setString(getDefinition().fieldIndex(field), value);
  }
  void setRelation(std::string_view field, int value) {
    setRelation(getDefinition().fieldIndex(field), value);
  }

  // Stores the temporary record: position -1 or outside the slots appends, a position inside
  // replaces. Unset fields get their type's default, relation links are made. Returns the slot.
  // Code 11 without a temporary record; 1, 14, 12 for a relation that cannot be linked (see
  // RelationLinks::check), which stores nothing and keeps the temporary record, as a failed
  // allocation does.
  int addRecord(int position);
  // Appends the temporary record as addRecord does, without linking it: its relations are the
  // caller's to link (see DeferredLinks). Code 11 without a temporary record.
  int appendUnlinked();
  // The temporary record, null when there is none.
  const Record* getTemporaryRecord() const { return temporaryRecord.get(); }

  bool recordExists(int record) const { return records.exists(record); }
  int getRecordCount() const { return records.getCount(); }

  // Getters. Codes in order: 1 (unknown name), 14 (field out of range), the type's code, 14
  // (record index outside the slots or an empty slot). The text is NUL-terminated and lives
  // until the record is replaced, deleted or cleared.
  int getInt(int record, int field) const;
  int getLong(int record, int field) const;
  std::string_view getString(int record, int field) const;
  int getRelation(int record, int field) const;
  int getInt(int record, std::string_view field) const {
    return getInt(record, getDefinition().fieldIndex(field));
  }
  int getLong(int record, std::string_view field) const {
    return getLong(record, getDefinition().fieldIndex(field));
  }
  std::string_view getString(int record, std::string_view field) const {
    return getString(record, getDefinition().fieldIndex(field));
  }
  int getRelation(int record, std::string_view field) const {
    return getRelation(record, getDefinition().fieldIndex(field));
  }

  // The first existing record at index >= from whose field holds the value; -1 when there is
  // none. The field's type (String for findString; Int, Long or Relation for findNumber) and
  // from >= 0 are checked by the caller. The first search of a field indexes it (see
  // engine/FieldIndex.h) and later ones are answered from the index, which every added,
  // replaced and deleted record keeps exact and clearRecords drops; a search with too little
  // memory for the index reads every record instead.
  int findString(int field, std::string_view value, int from) const;
  int findNumber(int field, int value, int from) const;

  // Destroys every record, sets the count to 0, empties every child list and drops the field
  // indexes; the temporary record and the definition stay.
  void clearRecords();

  // Deletes the record with the records that refer to it; see RelationLinks::deleteCascading.
  void deleteRecord(int record) { RelationLinks::deleteCascading(*this, record); }

  RelationLinks& getRelationLinks() { return links; }
  const RelationLinks& getRelationLinks() const { return links; }
  // Codes: 12 (not registered), 14 (no list for the parent record); by name 1 first.
  int getChildCount(int parentRecord, int childTable) const {
    return links.getChildCount(parentRecord, childTable);
  }
  int getChildCount(int parentRecord, std::string_view childTable) const;
  // Codes: 12, 14 (no list), 14 (negative position), 13 (position at or beyond the count); by
  // name 1 first.
  int childRecord(int parentRecord, int childTable, int position) const {
    return links.childRecord(parentRecord, childTable, position);
  }
  int childRecord(int parentRecord, std::string_view childTable, int position) const;

  // A table's records and child lists held outside it, so that a load can fill the table from
  // empty and still go back (see RecordsAside in engine/Database.h). Made by emptyRecords (which
  // fails only for want of memory); exchangeRecords swaps it with what the table holds, dropping
  // the field indexes; discardRecords destroys the records it holds, which must be the table's.
  struct HeldRecords {
    RecordStore::Slots records;
    std::vector<ChildTableLinks> lists;
  };
  HeldRecords emptyRecords() const;
  void exchangeRecords(HeldRecords& held) noexcept;
  void discardRecords(HeldRecords& held) noexcept { records.discardSlots(held.records); }

  // What a load changes in a table besides its records: the temporary record and the number of
  // child lists. A load takes it before it first touches the table and puts it back when the
  // file turns out unreadable, so the table is as a load that applied nothing leaves it.
  struct LoadState {
    OwnedRecord temporaryRecord;
    std::vector<int> childListCounts;
  };
  // Moves the temporary record out: the table has none until createTemporaryRecord.
  LoadState takeLoadState();
  // Puts the temporary record back (discarding the one the table holds) and removes the child
  // lists added since the state was taken.
  void restoreLoadState(LoadState state);

  // Read access for the writer: the record in slot r (null for an empty slot; code 14 outside
  // the slots) and where its values sit.
  const Record* recordAt(int record) const { return records.at(record); }
  const RecordLayout& getLayout() const { return records.getLayout(); }

 private:
  // Checks in order: field index (14), type (wrongType), temporary record (11). Returns the
  // value's offset in the temporary record.
  int settableOffset(int field, int type, const ErrorRow& wrongType) const;
  const Record& storedRecord(int record) const;
  struct StoredValue {
    const Record& record;
    int offset;
  };
  // Checks in order: field index (14), type (wrongType), record (14).
  StoredValue storedValue(int record, int field, int type, const ErrorRow& wrongType) const;
  friend class CascadeDelete;  // marks the records it deletes and empties their slots
  // Takes the stored record out of the field indexes and empties its slot.
  void emptySlot(int record);
  // The field's index, built on first use; null when memory runs out while building it.
  const FieldIndex* searchIndex(int field) const;

  std::unique_ptr<TableDefinition> definition;  // before records, whose layout comes from it
  RelationLinks links;
  RecordStore records;
  OwnedRecord temporaryRecord;  // after records, which provide its memory
  Database* ownerDatabase = nullptr;
  int index = 0;
  // The indexes of the fields searched so far, each over records; empty until a first search.
  // addRecord, appendUnlinked and the deletions keep them exact; anything else that changes
  // which records are stored (clearRecords, records taken in whole) drops them.
  mutable std::vector<std::unique_ptr<FieldIndex>> fieldIndexes;
};

}  // namespace velmora
