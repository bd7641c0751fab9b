#include "engine/Table.h"

#include <new>
#include <utility>
#include <vector>

#include "engine/Database.h"

namespace velmora {

namespace {

constexpr int kFirstSlots = 5;  // a new table's room for records

// The definition, frozen from here on: its type array is trimmed to fit.
std::unique_ptr<TableDefinition> frozen(std::unique_ptr<TableDefinition> definition) {
  definition->shrinkToFit();
  return definition;
}

}  // namespace

Table::Table(std::unique_ptr<TableDefinition> tableDefinition)
    : definition(frozen(std::move(tableDefinition))),
      links(*this, *definition),
      records(*definition, kFirstSlots) {
  createTemporaryRecord();
}

void Table::attach(Database* database, int slot) {
  ownerDatabase = database;
  index = slot;
  links.join(&database->getTableGeneration());
}

// A temporary record that exists is cleared in place: the same as a new one, without a new
// allocation each time a table is chosen.
void Table::createTemporaryRecord() {
  if (temporaryRecord) {
    temporaryRecord->reset(records.getLayout());
  } else {
    temporaryRecord = records.create();
  }
}

int Table::settableOffset(int field, int type, const ErrorRow& wrongType) const {
  if (definition->fieldType(field) != type) throwError(wrongType);
  if (!temporaryRecord) throwError(kNoTemporaryRecord);
  return records.getLayout().offsetOf(field);
}

void Table::setInt(int field, int value) {
  const int offset = settableOffset(field, FieldType::Int, kNotIntField);
  temporaryRecord->value<IntValue>(offset).setValue(value);
}

void Table::setLong(int field, int value) {
  const int offset = settableOffset(field, FieldType::Long, kNotLongField);
  temporaryRecord->value<LongValue>(offset).setValue(value);
}

void Table::setString(int field, std::string_view value) {
  const int offset = settableOffset(field, FieldType::String, kNotStringField);
  temporaryRecord->value<StringValue>(offset).setText(value);
}

void Table::setRelation(int field, int value) {
  const int offset = settableOffset(field, FieldType::Relation, kNotRelationField);
  temporaryRecord->value<RelationValue>(offset).setValue(value);
}

// Unset fields need no defaults filled in: a record is made with every value at its default.
int Table::addRecord(int position) {
  if (!temporaryRecord) throwError(kNoTemporaryRecord);
  const bool replaces = position >= 0 && position < records.getCount();
  const int slot = replaces ? position : records.getCount();
  // A record whose relations cannot all be linked is refused before anything changes.
  links.check(*temporaryRecord, slot);
  for (const auto& fieldIndex : fieldIndexes) fieldIndex->reserve(*temporaryRecord);

  // All the memory is had before anything changes: a failed allocation leaves the table as it
  // was, with its temporary record. Every child table gets a list for a new slot; a list left at
  // the slot by clearRecords is used again, so clearing and refilling a table keeps its memory
  // flat (#10).
  if (!replaces) {
    links.reserveSlot(slot);
    records.reserve(1);
    links.appendSlot(slot);
  }
  // Room in every list the record will be linked into.
  RelationLinks::Reserved reserved;
  try {
    links.reserve(*temporaryRecord, reserved);
  } catch (...) {
    if (!replaces) links.dropSlot(slot);  // the lists just added for the slot go again
    throw;
  }

  const Record& stored = *temporaryRecord;
  if (replaces) {
    if (const Record* old = records.at(slot)) {
      links.unlink(*old, slot);
      for (const auto& fieldIndex : fieldIndexes) fieldIndex->remove(*old, slot);
    }
    records.set(slot, std::move(temporaryRecord));
  } else {
    records.append(std::move(temporaryRecord));
  }
  for (const auto& fieldIndex : fieldIndexes) fieldIndex->insert(stored, slot);
  links.link(stored, slot, reserved);
  return slot;
}

int Table::appendUnlinked() {
  if (!temporaryRecord) throwError(kNoTemporaryRecord);
  for (const auto& fieldIndex : fieldIndexes) fieldIndex->reserve(*temporaryRecord);
  const int slot = records.getCount();
  links.reserveSlot(slot);
  records.reserve(1);
  links.appendSlot(slot);
  const Record& stored = *temporaryRecord;
  records.append(std::move(temporaryRecord));
  for (const auto& fieldIndex : fieldIndexes) fieldIndex->insert(stored, slot);
  return slot;
}

void Table::emptySlot(int record) {
  const Record& stored = storedRecord(record);
  for (const auto& fieldIndex : fieldIndexes) fieldIndex->remove(stored, record);
  records.set(record, OwnedRecord(nullptr, RecordDiscard{&records}));
}

const Record& Table::storedRecord(int record) const {
  const Record* stored = records.at(record);
  if (stored == nullptr) throwError(kIndexOutOfRange);  // an emptied slot
  return *stored;
}

Table::StoredValue Table::storedValue(int record, int field, int type,
                                      const ErrorRow& wrongType) const {
  if (definition->fieldType(field) != type) throwError(wrongType);
  return StoredValue{storedRecord(record), records.getLayout().offsetOf(field)};
}

int Table::getInt(int record, int field) const {
  const StoredValue value = storedValue(record, field, FieldType::Int, kNotIntField);
  return value.record.value<IntValue>(value.offset).getValue();
}

int Table::getLong(int record, int field) const {
  const StoredValue value = storedValue(record, field, FieldType::Long, kNotLongField);
  return value.record.value<LongValue>(value.offset).getValue();
}

std::string_view Table::getString(int record, int field) const {
  const StoredValue value = storedValue(record, field, FieldType::String, kNotStringField);
  return value.record.value<StringValue>(value.offset).getText();
}

int Table::getRelation(int record, int field) const {
  const StoredValue value = storedValue(record, field, FieldType::Relation, kNotRelationField);
  return value.record.value<RelationValue>(value.offset).getValue();
}

const FieldIndex* Table::searchIndex(int field) const {
  for (const auto& fieldIndex : fieldIndexes) {
    if (fieldIndex->getField() == field) return fieldIndex.get();
  }
  // The one catch for want of memory in the engine: a search answers without its index, by
  // reading every record, as it would have to without indexes at all.
  try {
    fieldIndexes.reserve(fieldIndexes.size() + 1);
    fieldIndexes.push_back(
        std::make_unique<FieldIndex>(records, field, records.getLayout().offsetOf(field),
                                     definition->fieldType(field) == FieldType::String));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return fieldIndexes.back().get();
}

int Table::findString(int field, std::string_view value, int from) const {
  if (const FieldIndex* fieldIndex = searchIndex(field)) return fieldIndex->findText(value, from);
  const int offset = records.getLayout().offsetOf(field);
  for (int record = from; record < records.getCount(); ++record) {
    const Record* stored = records.at(record);
    if (stored != nullptr && stored->getText(offset) == value) return record;
  }
  return -1;
}

int Table::findNumber(int field, int value, int from) const {
  if (const FieldIndex* fieldIndex = searchIndex(field)) return fieldIndex->findNumber(value, from);
  const int offset = records.getLayout().offsetOf(field);
  for (int record = from; record < records.getCount(); ++record) {
    const Record* stored = records.at(record);
    if (stored != nullptr && stored->getNumber(offset) == value) return record;
  }
  return -1;
}

void Table::clearRecords() {
  fieldIndexes.clear();
  records.clear();
  links.clearLists();
}

int Table::getChildCount(int parentRecord, std::string_view childTable) const {
  return getChildCount(parentRecord, ownerDatabase->tableIndex(childTable));
}

int Table::childRecord(int parentRecord, std::string_view childTable, int position) const {
  return childRecord(parentRecord, ownerDatabase->tableIndex(childTable), position);
}

Table::HeldRecords Table::emptyRecords() const {
  return HeldRecords{RecordStore::emptySlots(kFirstSlots), links.emptyLists()};
}

void Table::exchangeRecords(HeldRecords& held) noexcept {
  fieldIndexes.clear();
  records.exchangeSlots(held.records);
  links.exchangeLists(held.lists);
}

Table::LoadState Table::takeLoadState() {
  std::vector<int> counts = links.listCounts();
  return LoadState{std::move(temporaryRecord), std::move(counts)};
}

void Table::restoreLoadState(LoadState state) {
  temporaryRecord = std::move(state.temporaryRecord);
  links.truncateLists(state.childListCounts);
}

}  // namespace velmora
