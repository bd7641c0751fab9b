/*
 * Keeps an in-memory model of the database component: apply runs one Operation on it and returns
 * an Outcome with a number or text, or with a result code made from a failure code. Live tables
 * sit in database.tables by slot, and a deleted table leaves a null slot. Each table holds
 * optional record slots and a temporary record that the setters fill. For every child table
 * registered on it, a table also keeps one list per record of the child slots that point at that
 * record. Checks throw ModelFailure, which apply turns into a result code. Save writes documents
 * from buildDocument into files by slot, and Load and Open read them back, putting the earlier
 * tables back if the read fails.
 */
#include "tests/reliability/ReferenceModel.h"

#include <limits.h>
#include <stdint.h>

#include <algorithm>
#include <iterator>
#include <utility>

#include "tests/reliability/ReferenceReader.h"

namespace velmora {

namespace {

// The result apply gives for any operation that carries a null argument; the model is not read or
// changed in that case.
constexpr int32_t kUnexpected = static_cast<int32_t>(0x8000FFFFu);

// Engine codes.
constexpr int kNameNotFound = 1;
constexpr int kIndexHasNoName = 2;
constexpr int kNoTemporaryTable = 3;
constexpr int kNoCurrentTable = 4;
constexpr int kNotRelation = 6;
constexpr int kNoReference = 7;
constexpr int kNotLong = 8;
constexpr int kNotInt = 9;
constexpr int kNotString = 10;
constexpr int kNoTemporaryRecord = 11;
constexpr int kChildTableNotFound = 12;
constexpr int kChildOutOfRange = 13;
constexpr int kOutOfRange = 14;
constexpr int kNoSchema = 15;
constexpr int kRelationTarget = 17;
// Raised when a slot holds no file or cannot be read or parsed, and when a save names a slot that
// is not ordinary.
constexpr int kCannotRead = 101;
constexpr int kCannotWrite = 102;

// Field types.
constexpr int kInt = 0;
// The four value types are codes 0 to 3. addRecord fills only these types, and buildDocument
// writes values only for them.
constexpr int kString = 1;
constexpr int kLong = 2;
constexpr int kRelation = 3;

// Every check in the model reports through this throw. apply catches it at the end and returns
// resultFor(code) in place of the partial outcome.
[[noreturn]] void fail(int code) { throw ModelFailure{code}; }

// Adds the engine code to a fixed base; for example kOutOfRange (14) gives 0x8004020E.
int32_t resultFor(int code) {
  return static_cast<int32_t>(0x80040200u + static_cast<uint32_t>(code));
}

// Both comments are written, in this order, ahead of every saved document.
const char kCreatedComment[] = "<!--this is a database created with velmora-->";
const char kDownloadComment[] =
    "<!--you can download this program from https://velmora.example.org/download-->";

// "&" and "<" always, and the ">" that ends "]]>".
std::string escapeText(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>' && i >= 2 && text[i - 1] == ']' && text[i - 2] == ']') {
      out += "&gt;";
    } else {
      out += c;
    }
  }
  return out;
}

// Empty content gives the self-closing form, so an empty String value is saved as "<name/>".
// applyData reads that element as "", which is 0 for number fields.
std::string element(const std::string& name, const std::string& content) {
  if (content.empty()) return "<" + name + "/>";
  return "<" + name + ">" + content + "</" + name + ">";
}

// Leading whitespace, a sign, digits; too large a number gives the nearest 32-bit value; no
// number gives 0.
int32_t parseNumber(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  // At most one sign is taken, and only '-' makes the value negative.
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // The running value is held at 2^40 so that a long run of digits cannot overflow long long.
    // The clamp below then brings it into range: "-99999999999" gives INT_MIN, "12abc" gives 12,
    // and "abc" gives 0.
    value = std::min(value * 10 + (text[i] - '0'), 1LL << 40);
  }
  if (negative) value = -value;
  return static_cast<int32_t>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

// One unset cell per field. addRecord and appendForLoad give unset cells of the four types a
// default cell before storing the record.
ModelRecord emptyRecord(const ModelDefinition& definition) {
  return ModelRecord(static_cast<size_t>(definition.getFieldCount()));
}

// A cell carries both parts. Numbers keep empty text and texts keep number 0, so either part can
// be compared whatever the field type.
ModelCell numberCell(int32_t number) { return ModelCell{number, std::string()}; }
ModelCell textCell(const std::string& text) { return ModelCell{0, text}; }

}  // namespace

// Both maps are overwritten. Adding a name that already exists points it at the new index, while
// the old index keeps the name in nameByIndex. buildDocument finds such pairs by checking that
// indexOf(nameOf(i)) == i.
void ModelNames::add(int index, const std::string& name) {
  indexByName[name] = index;
  nameByIndex[index] = name;
}

// An unknown name fails with kNameNotFound. createTable relies on this exact code to accept a
// described table whose target is not created yet.
int ModelNames::indexOf(const std::string& name) const {
  const auto found = indexByName.find(name);
  if (found == indexByName.end()) fail(kNameNotFound);
  return found->second;
}

const std::string& ModelNames::nameOf(int index) const {
  const auto found = nameByIndex.find(index);
  if (found == nameByIndex.end()) fail(kIndexHasNoName);
  return found->second;
}

// An index out of range fails with kOutOfRange. Callers compare the returned type with the one
// they expect and raise their own code when it differs.
int ModelDefinition::fieldType(int field) const {
  if (field < 0 || field >= getFieldCount()) fail(kOutOfRange);
  return types[field];
}

// Uses the first relationTargets entry for the field. A Relation field with no entry fails with
// kNoReference, and fail never returns, so the function needs no final return.
const std::string& ModelDefinition::relationTarget(int field) const {
  if (fieldType(field) != kRelation) fail(kNotRelation);
  for (const auto& target : relationTargets) {
    if (target.first == field) return target.second;
  }
  fail(kNoReference);
}

// An unwritten slot gives nullopt, and callers turn that into kCannotRead.
std::optional<std::string> ReferenceModel::fileContent(int slot) const {
  const auto found = files.find(slot);
  if (found == files.end()) return std::nullopt;
  return found->second;
}

// Slots are never reused, so an index stays valid after other tables are deleted, and a deleted
// table's index fails with kOutOfRange.
ModelTable& ReferenceModel::tableByIndex(int table) const {
  if (table < 0 || table >= static_cast<int>(database.tables.size())) fail(kOutOfRange);
  if (!database.tables[table]) fail(kOutOfRange);  // a deleted table's slot
  return *database.tables[table];
}

ModelTable& ReferenceModel::tableByName(const std::string& name) const {
  return tableByIndex(database.tableNames.indexOf(name));
}

// currentTable is -1 until a table is chosen, and deleteTable and open set it back to -1, so a
// slot it names is not null.
ModelTable& ReferenceModel::current() const {
  if (currentTable < 0) fail(kNoCurrentTable);
  return *database.tables[currentTable];
}

// The type is checked before the temporary record, so a wrong type reports its own code even when
// there is no temporary record.
void ReferenceModel::set(ModelTable& table, int field, int type, int code, const ModelCell& cell) {
  if (table.definition.fieldType(field) != type) fail(code);
  if (!table.temporary) fail(kNoTemporaryRecord);
  (*table.temporary)[field] = cell;
}

void ReferenceModel::setByName(const std::string& field, int type, int code,
                               const ModelCell& cell) {
  ModelTable& table = current();
  set(table, table.definition.names.indexOf(field), type, code, cell);
}

void ReferenceModel::setAt(int field, int type, int code, const ModelCell& cell) {
  set(current(), field, type, code, cell);
}

// childTables and childLinks run in parallel: entry k names a child table, and childLinks[k] holds
// that child's lists, indexed by parent record slot. find takes the first registration, so two
// Relation fields of one child table to the same target both resolve to the same list.
std::vector<int>& ReferenceModel::childList(ModelTable& parent, int parentRecord,
                                            int childTable) const {
  const auto registered =
      std::find(parent.childTables.begin(), parent.childTables.end(), childTable);
  if (registered == parent.childTables.end()) fail(kChildTableNotFound);
  auto& lists = parent.childLinks[registered - parent.childTables.begin()];
  // A parent slot with no list fails with kOutOfRange, even if the slot would otherwise be valid.
  if (parentRecord < 0 || parentRecord >= static_cast<int>(lists.size())) fail(kOutOfRange);
  return lists[parentRecord];
}

// For each Relation field, adds slot to the list of the parent it names, or removes it from that
// list. Removing erases only the first matching entry.
void ReferenceModel::linkRelations(ModelTable& table, const ModelRecord& record, int slot,
                                   bool link) {
  for (int field = 0; field < table.definition.getFieldCount(); ++field) {
    if (table.definition.types[field] != kRelation) continue;
    ModelTable& target = tableByName(table.definition.relationTarget(field));
    // An unset cell counts as record 0.
    const int parent = record[field] ? record[field]->number : 0;
    std::vector<int>& list = childList(target, parent, table.index);
    if (link) {
      list.push_back(slot);
    } else {
      const auto found = std::find(list.begin(), list.end(), slot);
      if (found != list.end()) list.erase(found);
    }
  }
}

// Whether each Relation field of record, to be stored at slot, names a record of its target,
// in field order; a record of a table related to itself may name its own slot.
void ReferenceModel::checkRelations(ModelTable& table, const ModelRecord& record, int slot) {
  for (int field = 0; field < table.definition.getFieldCount(); ++field) {
    if (table.definition.types[field] != kRelation) continue;
    ModelTable& target = tableByName(table.definition.relationTarget(field));
    const int parent = record[field] ? record[field]->number : 0;
    // The record is not stored yet, so a list for its own slot may not exist. Only the
    // registration is checked for it.
    const bool ownSlot = &target == &table && parent == slot;
    if (ownSlot) {
      if (std::find(target.childTables.begin(), target.childTables.end(), table.index) ==
          target.childTables.end()) {
        fail(kChildTableNotFound);
      }
      continue;
    }
    // Called only for its checks: it throws when the child table is not registered or the parent
    // slot has no list.
    childList(target, parent, table.index);
    // Having a list does not mean the parent record is live. Lists outlive records cleared by
    // clearAllRecords, and a deleted record leaves a null slot.
    if (parent >= static_cast<int>(target.records.size()) || !target.records[parent]) {
      fail(kOutOfRange);
    }
  }
}

// A position inside the records replaces that slot, even an emptied one; any other position
// appends. With 3 records, position 1 replaces slot 1, while -1, 3 and 7 all append at slot 3.
int ReferenceModel::addRecord(ModelTable& table, int position) {
  if (!table.temporary) fail(kNoTemporaryRecord);
  ModelRecord& temporary = *table.temporary;
  for (int field = 0; field < table.definition.getFieldCount(); ++field) {
    const int type = table.definition.types[field];
    // Unset cells of the four types become number 0 with empty text, so storedValue and
    // buildDocument can dereference every cell of these types.
    if (!temporary[field] && type >= kInt && type <= kRelation) temporary[field] = ModelCell{};
  }
  const bool replaces = position >= 0 && position < static_cast<int>(table.records.size());
  // All checks run before anything changes, so a refused record leaves the records, the links and
  // the temporary record as they were.
  checkRelations(table, temporary, replaces ? position : static_cast<int>(table.records.size()));
  // A live record being replaced is unlinked first; an emptied slot has nothing linked.
  if (replaces && table.records[position]) {
    linkRelations(table, *table.records[position], position, false);
  }
  int slot = position;
  if (replaces) {
    table.records[slot] = std::move(temporary);
  } else {
    // Every child table's links get the new slot's list before the record is linked, unless a
    // list cleared with the records is still there for it.
    slot = static_cast<int>(table.records.size());
    for (auto& lists : table.childLinks) {
      if (static_cast<int>(lists.size()) <= slot) lists.emplace_back();
    }
    table.records.push_back(std::move(temporary));
  }
  // The temporary record is used up. A further AddRecord fails with kNoTemporaryRecord until the
  // table is chosen again.
  table.temporary.reset();
  linkRelations(table, *table.records[slot], slot, true);
  return slot;
}

// The type is checked before the record, so a wrong type reports its code even for a missing
// record.
const ModelCell& ReferenceModel::storedValue(const ModelTable& table, int record, int field,
                                             int type, int code) const {
  if (table.definition.fieldType(field) != type) fail(code);
  if (record < 0 || record >= static_cast<int>(table.records.size())) fail(kOutOfRange);
  if (!table.records[record]) fail(kOutOfRange);  // an emptied slot
  return *(*table.records[record])[field];
}

// The marks start empty for each deletion requested from outside.
void ReferenceModel::deleteRecord(ModelTable& table, int record) {
  if (record < 0 || record >= static_cast<int>(table.records.size())) fail(kOutOfRange);
  if (!table.records[record]) fail(kOutOfRange);
  beingDeleted.clear();
  cascade(table, record);
}

// Deletes the records that refer to this one, then the record itself. A record already being
// deleted further up is skipped, so reference cycles end; the child count is read again on
// every pass.
void ReferenceModel::cascade(ModelTable& table, int record) {
  const std::pair<int, int> key(table.index, record);
  beingDeleted.insert(key);
  try {
    for (size_t k = 0; k < table.childTables.size(); ++k) {
      size_t position = 0;
      while (true) {
        auto& lists = table.childLinks[k];
        if (record >= static_cast<int>(lists.size())) fail(kOutOfRange);
        if (position >= lists[record].size()) break;
        const int child = lists[record][position];
        ModelTable& childTable = tableByIndex(table.childTables[k]);
        if (child < 0 || child >= static_cast<int>(childTable.records.size()) ||
            !childTable.records[child]) {
          fail(kOutOfRange);
        }
        // A child that is already marked, through a cycle or a record pointing at itself, is
        // stepped over. It stays in this list until its own cascade unlinks it.
        if (beingDeleted.count({childTable.index, child}) != 0) {
          ++position;
          continue;
        }
        // position only moves past skipped children. A cascaded child unlinks itself from this
        // list, so the next child slides into the same position.
        cascade(childTable, child);
      }
    }
  } catch (const ModelFailure&) {
    beingDeleted.erase(key);
    throw;
  }
  beingDeleted.erase(key);
  // The record leaves its parents' lists before its slot is emptied. The slot stays as a null
  // entry, so later slots keep their numbers.
  linkRelations(table, *table.records[record], record, false);
  table.records[record].reset();
}

// Records are removed, but each per-record child list only has its entries cleared and stays in
// place. addRecord and appendForLoad reuse those lists when slots are filled again. Definitions
// and temporary records are left untouched.
void ReferenceModel::clearAllRecords() {
  for (auto& table : database.tables) {
    if (!table) continue;
    table->records.clear();
    for (auto& lists : table->childLinks) {
      for (auto& list : lists) list.clear();
    }
  }
}

// Every target is found before anything changes, so a refused table leaves the temporary
// table. Described tables (a file's schema) may name tables described later: those register
// the earlier tables that name them.
int ReferenceModel::createTable(const std::string& name, bool described) {
  // The definition comes from CreateTemporaryTable and AddField, and a successful create uses it
  // up.
  if (!temporaryTable) fail(kNoTemporaryTable);
  const ModelDefinition& definition = *temporaryTable;
  std::vector<ModelTable*> targets;
  for (int field = 0; field < definition.getFieldCount(); ++field) {
    if (definition.types[field] != kRelation) continue;
    const std::string& target = definition.relationTarget(field);
    // The table's own name is resolved to the new table later. One entry is pushed per Relation
    // field, in field order, so targets[k] pairs with the k-th Relation field below.
    if (target == name) {
      targets.push_back(nullptr);  // itself
      continue;
    }
    try {
      targets.push_back(&tableByName(target));
    } catch (const ModelFailure& failure) {
      // Only a described table may name a table that does not exist, and only while the name is
      // unknown. Any other failure, such as a deleted target failing with kOutOfRange, is
      // rethrown.
      if (!described || failure.code != kNameNotFound) throw;
      targets.push_back(nullptr);
    }
  }
  // Names are never removed, so a deleted table's name is not new. Only the first use of a name
  // picks up registrations from earlier described tables.
  const bool nameIsNew = database.tableNames.indexByName.count(name) == 0;
  auto table = std::make_unique<ModelTable>();
  table->definition = std::move(*temporaryTable);
  temporaryTable.reset();
  // The new table has an empty temporary record at once, but it does not become the current table.
  table->temporary = emptyRecord(table->definition);
  // New tables always take the next slot, so the indexes of existing tables never change.
  const int slot = static_cast<int>(database.tables.size());
  table->index = slot;
  ModelTable& stored = *table;
  database.tables.push_back(std::move(table));
  database.tableNames.add(slot, name);
  // For schema tables A (with a Relation to B) and then B: A registered no target, so creating B
  // registers A on B here. The registration starts with no per-record lists; open does this before
  // any record is read, and appendForLoad grows the lists as records arrive.
  for (int t = 0; described && nameIsNew && t < slot; ++t) {
    if (!database.tables[t]) continue;
    const ModelDefinition& earlier = database.tables[t]->definition;
    for (const auto& [field, target] : earlier.relationTargets) {
      if (earlier.types[field] != kRelation || target != name) continue;
      stored.childLinks.emplace_back();
      stored.childTables.push_back(t);
    }
  }
  size_t k = 0;
  for (int field = 0; field < stored.definition.getFieldCount(); ++field) {
    if (stored.definition.types[field] != kRelation) continue;
    const bool itself = stored.definition.relationTarget(field) == name;
    ModelTable* target = itself ? &stored : targets[k];
    ++k;
    if (target == nullptr) continue;  // described, its target not there (yet)
    // One empty list for each existing slot of the target, so every current record can take this
    // child table's links.
    target->childLinks.emplace_back(target->records.size());
    target->childTables.push_back(slot);
  }
  return slot;
}

// Refused with kRelationTarget while another table relates to this one; a table that relates only
// to itself may be deleted. Its name stays in tableNames, and its slot becomes null.
void ReferenceModel::deleteTable(int index) {
  ModelTable& doomed = tableByIndex(index);
  for (const int child : doomed.childTables) {
    if (child != index) fail(kRelationTarget);
  }
  for (auto& other : database.tables) {
    if (!other || other.get() == &doomed) continue;
    // The loop runs backward, so erasing at k does not shift entries it has not visited yet. Both
    // parallel vectors are erased at the same k.
    for (size_t k = other->childTables.size(); k-- > 0;) {
      if (other->childTables[k] != index) continue;
      other->childTables.erase(other->childTables.begin() + static_cast<long>(k));
      other->childLinks.erase(other->childLinks.begin() + static_cast<long>(k));
    }
  }
  if (currentTable == index) currentTable = -1;
  database.tables[index].reset();
}

// Turns a stored slot into its position among live records, which is the numbering a saved file
// uses because buildDocument skips empty slots. For slots [live, empty, live], record 2 counts 2
// occupied slots and gives 1.
int ReferenceModel::renumber(const std::string& tableName, int record) const {
  const int table = database.tableNames.indexOf(tableName);
  const ModelTable* target = database.tables[table].get();
  if (target == nullptr) fail(kOutOfRange);  // a deleted table has an empty map
  if (record < 0 || record >= static_cast<int>(target->records.size())) fail(kOutOfRange);
  int occupied = 0;
  for (int r = 0; r <= record; ++r) occupied += target->records[r] ? 1 : 0;
  return occupied - 1;
}

// Bytes from 0x80 up are accepted as they are, so multibyte UTF-8 names pass without being
// decoded. An empty name is refused.
bool modelNameReadsBack(const std::string& name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.' || static_cast<unsigned char>(c) >= 0x80;
  });
}

std::string ReferenceModel::buildDocument(bool withSchema) const {
  // A name that would not read back as itself is refused before anything is written: a byte
  // outside letters, digits, "_", "-", "." and 0x80 up, or a name shared by two live tables or
  // two fields of one table.
  const auto unwritable = [](const std::string& name) { return !modelNameReadsBack(name); };
  for (size_t t = 0; t < database.tables.size(); ++t) {
    if (database.tables[t] == nullptr) continue;
    const std::string& tableName = database.tableNames.nameOf(static_cast<int>(t));
    // Every refusal while building the document uses code 16.
    if (unwritable(tableName)) fail(16);
    // A table name maps to another slot when a later table reused it.
    if (database.tableNames.indexOf(tableName) != static_cast<int>(t)) fail(16);
    const ModelDefinition& definition = database.tables[t]->definition;
    for (int field = 0; field < definition.getFieldCount(); ++field) {
      if (unwritable(definition.names.nameOf(field))) fail(16);
      if (definition.names.indexOf(definition.names.nameOf(field)) != field) fail(16);
    }
  }
  // With the schema: what it cannot carry is refused next (a name taken by a later table or
  // field, a type beyond the four, a relation without a target), then written in index order.
  std::string schema;
  // A second pass, made only when the schema is wanted. Relation targets are written as names and
  // are not checked against live tables.
  for (size_t t = 0; t < database.tables.size() && withSchema; ++t) {
    if (database.tables[t] == nullptr) continue;
    const std::string& tableName = database.tableNames.nameOf(static_cast<int>(t));
    if (database.tableNames.indexOf(tableName) != static_cast<int>(t)) fail(16);
    const ModelDefinition& definition = database.tables[t]->definition;
    std::string fields;
    for (int field = 0; field < definition.getFieldCount(); ++field) {
      const std::string& fieldName = definition.names.nameOf(field);
      if (definition.names.indexOf(fieldName) != field) fail(16);
      static const char* const kTypeNames[] = {"Int", "String", "Long", "Relation"};
      const int type = definition.types[field];
      if (type < kInt || type > kRelation) fail(16);
      std::string content =
          element("name", escapeText(fieldName)) + "<type>" + kTypeNames[type] + "</type>";
      if (type == kRelation) {
        const auto target =
            std::find_if(definition.relationTargets.begin(), definition.relationTargets.end(),
                         [field](const auto& entry) { return entry.first == field; });
        if (target == definition.relationTargets.end()) fail(16);
        content += element("target", escapeText(target->second));
      }
      fields += element("field", content);
    }
    schema += element("table", element("name", escapeText(tableName)) + fields);
  }
  if (withSchema) schema = element("schema", schema);
  std::string data;
  // Each live table becomes an element named after the table, with its records in slot order and
  // empty slots skipped.
  for (size_t t = 0; t < database.tables.size(); ++t) {
    const ModelTable* table = database.tables[t].get();
    if (table == nullptr) continue;
    const std::string& tableName = database.tableNames.nameOf(static_cast<int>(t));
    const ModelDefinition& definition = table->definition;
    std::string records;
    for (const auto& record : table->records) {
      if (!record) continue;
      std::string fields;
      for (int field = 0; field < definition.getFieldCount(); ++field) {
        const std::string& fieldName = definition.names.nameOf(field);
        std::string text;
        switch (definition.types[field]) {
          case kInt:
          case kLong:
            // Int and Long both come from the 32-bit number part of the cell.
            text = std::to_string((*record)[field]->number);
            break;
          case kString:
            text = (*record)[field]->text;
            break;
          case kRelation:
            text = std::to_string(
                renumber(definition.relationTarget(field), (*record)[field]->number));
            break;
          default:  // a type that holds no values
            break;
        }
        fields += element(fieldName, escapeText(text));
      }
      records += element("record", fields);
    }
    data += element(tableName, records);
  }
  // The layout is the two comments, then database with info (name, version 1 and the optional
  // schema), then data.
  return std::string(kCreatedComment) + kDownloadComment + "<database><info><name>" +
         escapeText(database.name) + "</name><version>1</version>" + schema + "</info>" +
         element("data", data) + "</database>";
}

// A record Load reads is stored unlinked when each of its relations names a table it is
// registered in with a value >= 0, and checked and linked once every record is in; any other
// record is added as AddRecord adds it, which refuses it.
void ReferenceModel::appendForLoad(ModelTable& table, std::vector<std::pair<int, int>>& noted) {
  if (!table.temporary) fail(kNoTemporaryRecord);
  bool relations = false;
  bool defers = true;
  // The loop stops at the first Relation field that cannot wait, and that record goes through
  // addRecord.
  for (int field = 0; field < table.definition.getFieldCount() && defers; ++field) {
    if (table.definition.types[field] != kRelation) continue;
    relations = true;
    const std::optional<ModelCell>& cell = (*table.temporary)[field];
    try {
      const ModelTable& target = tableByName(table.definition.relationTarget(field));
      // To wait, the record's table must be registered on the target and the value must not be
      // negative. A target name that does not resolve also sends the record to addRecord.
      defers = std::find(target.childTables.begin(), target.childTables.end(), table.index) !=
                   target.childTables.end() &&
               (cell ? cell->number : 0) >= 0;
    } catch (const ModelFailure&) {
      defers = false;
    }
  }
  // A record with no Relation fields is added directly, because it has nothing to check later.
  if (!relations || !defers) {
    addRecord(table, -1);
    return;
  }
  ModelRecord& temporary = *table.temporary;
  for (int field = 0; field < table.definition.getFieldCount(); ++field) {
    const int type = table.definition.types[field];
    if (!temporary[field] && type >= kInt && type <= kRelation) temporary[field] = ModelCell{};
  }
  // Stored without checks, since the record may name a parent that comes later in the file.
  const int slot = static_cast<int>(table.records.size());
  for (auto& lists : table.childLinks) {
    if (static_cast<int>(lists.size()) <= slot) lists.emplace_back();
  }
  table.records.push_back(std::move(temporary));
  table.temporary.reset();
  // Noted in read order, for applyDocument to check and link later.
  noted.emplace_back(table.index, slot);
}

// Every noted record is checked before any is linked, so a bad value fails before any list
// changes, and loadBytes then puts the tables back.
void ReferenceModel::applyDocument(const ModelNode& root) {
  std::vector<std::pair<int, int>> noted;  // table, slot
  applyData(root, noted);
  for (const auto& [index, slot] : noted) {
    ModelTable& table = tableByIndex(index);
    const ModelRecord& record = *table.records[slot];
    for (int field = 0; field < table.definition.getFieldCount(); ++field) {
      if (table.definition.types[field] != kRelation) continue;
      const ModelTable& target = tableByName(table.definition.relationTarget(field));
      // Cells were filled when the record was stored, so this dereference holds. A record may name
      // its own slot here, because it is already stored.
      const int parent = record[field]->number;
      if (parent >= static_cast<int>(target.records.size()) || !target.records[parent]) {
        fail(kOutOfRange);
      }
    }
  }
  for (const auto& [index, slot] : noted) {
    ModelTable& table = tableByIndex(index);
    linkRelations(table, *table.records[slot], slot, true);
  }
}

void ReferenceModel::applyData(const ModelNode& root, std::vector<std::pair<int, int>>& noted) {
  // readAndApply has already checked that the root's second child exists and is an element.
  const ModelNode& data = *root.children[1];
  // If the second element is not "data", no records are read, but the load still counts as
  // applied.
  if (data.name != "data") return;
  for (const auto& tableElement : data.children) {
    // The first non-element child ends the whole data section. Inside a table, non-element
    // children are only skipped.
    if (!tableElement->isElement) break;
    for (const auto& recordElement : tableElement->children) {
      if (!recordElement->isElement) continue;
      // The table is looked up for every element child, so an unknown table name fails even when
      // the element is not "record".
      ModelTable& table = tableByName(tableElement->name);
      table.temporary = emptyRecord(table.definition);
      if (recordElement->name != "record") continue;
      for (const auto& fieldElement : recordElement->children) {
        // The first non-element child ends this record's fields, and the fields after it are left
        // at their defaults.
        if (!fieldElement->isElement) break;
        // An unknown field name fails with kNameNotFound.
        const int field = table.definition.names.indexOf(fieldElement->name);
        const ModelNode* first =
            fieldElement->children.empty() ? nullptr : fieldElement->children.front().get();
        // Only text that is the first child is read. An element or nothing there reads as "".
        const std::string text = first != nullptr && !first->isElement ? first->text : "";
        // The setter follows the field's own type, so its type check always passes. Relation
        // values are still in file numbering here.
        switch (table.definition.fieldType(field)) {
          case kInt:
            set(table, field, kInt, kNotInt, numberCell(parseNumber(text)));
            break;
          case kString:
            set(table, field, kString, kNotString, textCell(text));
            break;
          case kLong:
            set(table, field, kLong, kNotLong, numberCell(parseNumber(text)));
            break;
          case kRelation:
            set(table, field, kRelation, kNotRelation, numberCell(parseNumber(text)));
            break;
          default:
            break;
        }
      }
      appendForLoad(table, noted);
    }
  }
}

// All or nothing: the tables as they were come back unless the whole file applied.
Outcome ReferenceModel::loadBytes(const std::string& bytes) {
  // Every table is deep-copied before reading, because readAndApply clears records in place.
  std::vector<std::unique_ptr<ModelTable>> kept;
  for (const auto& table : database.tables) {
    kept.push_back(table ? std::make_unique<ModelTable>(*table) : nullptr);
  }
  Outcome outcome;
  try {
    outcome = readAndApply(bytes);
  } catch (const ModelFailure&) {
    database.tables = std::move(kept);
    throw;
  }
  // A file that read but applied nothing (number 0), such as one whose root is not "database",
  // also brings back the earlier tables.
  if (outcome.number == 0) database.tables = std::move(kept);
  return outcome;
}

// The records are read into new storage: unlike ClearAllRecords, no child list outlives them.
Outcome ReferenceModel::readAndApply(const std::string& bytes) {
  for (auto& table : database.tables) {
    if (!table) continue;
    // Unlike clearAllRecords, the lists themselves are removed; appendForLoad and addRecord create
    // new ones.
    table->records.clear();
    for (auto& lists : table->childLinks) lists.clear();
  }
  // Empty bytes fail before any parsing.
  if (bytes.empty()) fail(kCannotRead);
  ModelDocument document;
  try {
    document = readModelDocument(bytes);
  } catch (const ReadFailure&) {
    fail(kCannotRead);
  }
  Outcome outcome;
  // A document with no top-level node gives number 0, which loadBytes treats as nothing applied.
  if (document.topLevel.empty()) return outcome;
  const ModelNode& root = *document.topLevel.front();
  // The root must be "database" and its first two children must both be elements. Text nodes count
  // as children here.
  if (!root.isElement || root.name != "database" || root.children.size() < 2 ||
      !root.children[0]->isElement || !root.children[1]->isElement) {
    return outcome;
  }
  applyDocument(root);
  outcome.number = 1;
  return outcome;
}

// A file a save wrote: the tables its schema lists, created in order as CreateTable does, then
// its records as Load reads them; any failure puts everything back.
bool ReferenceModel::open(const std::string& bytes) {
  if (bytes.empty()) fail(kCannotRead);  // as Load
  ModelSchema schema;
  try {
    schema = readModelSchema(bytes);
    // Without a schema to act on, the whole file must still read, as Load reads it.
    if (!schema.isDatabase || !schema.hasSchema) readModelDocument(bytes);
  } catch (const ReadFailure&) {
    fail(kCannotRead);
  }
  // A file that parses but is not a database gives false without touching the model.
  if (!schema.isDatabase) return false;  // opens as nothing; the instance stays as it was
  if (!schema.hasSchema) fail(kNoSchema);
  // kept holds only the file's database name. The swap makes it live and moves the old database
  // into kept, so the schema tables below are built on an empty database.
  ModelDatabase kept;
  kept.name = schema.databaseName;
  std::swap(database, kept);
  std::optional<ModelDefinition> keptTemporary = std::move(temporaryTable);
  const int keptCurrent = currentTable;
  currentTable = -1;
  bool loaded = false;
  try {
    for (const ModelSchemaTable& table : schema.tables) {
      // Each schema table is built as a temporary definition, then created as a described table.
      temporaryTable = ModelDefinition();
      for (const ModelSchemaField& field : table.fields) {
        static const char* const kTypeNames[] = {"Int", "String", "Long", "Relation"};
        const int number = temporaryTable->getFieldCount();
        // A type name that is not one of the four finds the end, so it gets code 4. For example,
        // "Text" gives 4, and such a field holds no values.
        const int typeCode = static_cast<int>(
            std::find(std::begin(kTypeNames), std::end(kTypeNames), field.type) - kTypeNames);
        temporaryTable->types.push_back(typeCode);
        temporaryTable->names.add(number, field.name);
        if (typeCode == kRelation)
          temporaryTable->relationTargets.emplace_back(number, field.target);
      }
      createTable(table.name, true);
    }
    // loadBytes can only roll back to the schema-only tables. The outer swaps put the original
    // database back.
    loaded = loadBytes(bytes).number != 0;
  } catch (const ModelFailure&) {
    std::swap(database, kept);
    temporaryTable = std::move(keptTemporary);
    currentTable = keptCurrent;
    throw;
  }
  if (!loaded) {
    std::swap(database, kept);
    temporaryTable = std::move(keptTemporary);
    currentTable = keptCurrent;
    return false;
  }
  // On success the temporary definition that was there before the open is dropped, and no table is
  // current.
  temporaryTable.reset();
  return true;
}

// An unwritten slot fails with kCannotRead. Otherwise the result is true only when the file's data
// applied.
bool ReferenceModel::load(int slot) {
  const std::optional<std::string> bytes = fileContent(slot);
  if (!bytes) fail(kCannotRead);
  return loadBytes(*bytes).number != 0;
}

Outcome ReferenceModel::apply(const Operation& op) {
  Outcome outcome;
  if (op.nullArgument != NullArgument::None) {
    outcome.result = kUnexpected;
    return outcome;
  }
  // Each case writes into outcome through this reference. On failure a fresh Outcome carrying only
  // the result code replaces it, and any partial number or text is dropped.
  int32_t& number = outcome.number;
  try {
    switch (op.method) {
      case Method::CreateDatabase:
        // Only the name and flag change; tables and records stay.
        database.name = op.s1;
        database.flag = op.a;
        break;
      case Method::CreateTemporaryTable:
        // Any definition still being built is replaced.
        temporaryTable = ModelDefinition();
        break;
      case Method::AddField:
      case Method::AddRelationField: {
        if (!temporaryTable) fail(kNoTemporaryTable);
        // The new field's index is the current field count. A repeated name is accepted here and
        // refused later, when a save checks the names.
        number = temporaryTable->getFieldCount();
        const bool relation = op.method == Method::AddRelationField;
        // AddField stores op.a as the type without checking it, so a type outside the four is
        // kept.
        temporaryTable->types.push_back(relation ? kRelation : op.a);
        temporaryTable->names.add(number, op.s1);
        if (relation) temporaryTable->relationTargets.emplace_back(number, op.s2);
        break;
      }
      case Method::CreateTable:
        number = createTable(op.s1);
        break;
      case Method::ChooseTableAt:
      case Method::ChooseTable: {
        ModelTable& table =
            op.method == Method::ChooseTable ? tableByName(op.s1) : tableByIndex(op.a);
        currentTable = table.index;
        // Choosing a table resets its temporary record, which drops any values set before.
        table.temporary = emptyRecord(table.definition);
        break;
      }
      case Method::SetStringAt:
        setAt(op.a, kString, kNotString, textCell(op.s1));
        break;
      case Method::SetIntAt:
        setAt(op.a, kInt, kNotInt, numberCell(op.b));
        break;
      case Method::SetLongAt:
        setAt(op.a, kLong, kNotLong, numberCell(op.b));
        break;
      case Method::SetRelationAt:
        setAt(op.a, kRelation, kNotRelation, numberCell(op.b));
        break;
      case Method::SetString:
        setByName(op.s1, kString, kNotString, textCell(op.s2));
        break;
      case Method::SetLong:
        setByName(op.s1, kLong, kNotLong, numberCell(op.a));
        break;
      case Method::SetInt:
        setByName(op.s1, kInt, kNotInt, numberCell(op.a));
        break;
      case Method::SetRelation:
        setByName(op.s1, kRelation, kNotRelation, numberCell(op.a));
        break;
      case Method::AddRecord:
        number = addRecord(current(), op.a);
        break;
      case Method::RecordExistsAt:
      case Method::RecordExists: {
        const ModelTable& table =
            op.method == Method::RecordExists ? tableByName(op.s1) : tableByIndex(op.a);
        const int record = op.method == Method::RecordExists ? op.a : op.b;
        // A record index out of range gives 0 instead of failing, but the table must exist.
        number = record >= 0 && record < static_cast<int>(table.records.size()) &&
                 table.records[record].has_value();
        break;
      }
      case Method::GetRecordCountAt:
        // The count includes emptied slots.
        number = static_cast<int32_t>(tableByIndex(op.a).records.size());
        break;
      case Method::GetRecordCount:
        number = static_cast<int32_t>(tableByName(op.s1).records.size());
        break;
      case Method::DeleteRecordAt:
        deleteRecord(tableByIndex(op.a), op.b);
        break;
      case Method::DeleteRecord:
        deleteRecord(tableByName(op.s1), op.a);
        break;
      case Method::GetFieldTypeAt:
      case Method::GetFieldType: {
        const ModelTable& table =
            op.method == Method::GetFieldType ? tableByName(op.s1) : tableByIndex(op.a);
        const std::string& field = op.method == Method::GetFieldType ? op.s2 : op.s1;
        number = table.definition.fieldType(table.definition.names.indexOf(field));
        break;
      }
      case Method::GetRelationTargetAt:
        outcome.text = tableByIndex(op.a).definition.relationTarget(op.b);
        break;
      case Method::GetRelationTarget:
        outcome.text = tableByName(op.s1).definition.relationTarget(op.a);
        break;
      case Method::GetFieldIndexAt:
        number = tableByIndex(op.a).definition.names.indexOf(op.s1);
        break;
      case Method::GetFieldIndex:
        number = tableByName(op.s1).definition.names.indexOf(op.s2);
        break;
      case Method::GetFieldNameAt:
        outcome.text = tableByIndex(op.a).definition.names.nameOf(op.b);
        break;
      case Method::GetFieldName:
        outcome.text = tableByName(op.s1).definition.names.nameOf(op.a);
        break;
      case Method::GetFieldCountAt:
        number = tableByIndex(op.a).definition.getFieldCount();
        break;
      case Method::GetFieldCount:
        number = tableByName(op.s1).definition.getFieldCount();
        break;
      case Method::GetIntAt:
      case Method::GetLongAt:
      case Method::GetStringAt:
      case Method::GetRelationAt:
      case Method::GetInt:
      case Method::GetLong:
      case Method::GetString:
      case Method::GetRelation: {
        const bool byName = op.method == Method::GetInt || op.method == Method::GetLong ||
                            op.method == Method::GetString || op.method == Method::GetRelation;
        const ModelTable& table = byName ? tableByName(op.s1) : tableByIndex(op.a);
        const int record = byName ? op.a : op.b;
        const int field = byName ? table.definition.names.indexOf(op.s2) : op.c;
        int type = kInt;
        int code = kNotInt;
        if (op.method == Method::GetLong || op.method == Method::GetLongAt) {
          type = kLong;
          code = kNotLong;
        } else if (op.method == Method::GetString || op.method == Method::GetStringAt) {
          type = kString;
          code = kNotString;
        } else if (op.method == Method::GetRelation || op.method == Method::GetRelationAt) {
          type = kRelation;
          code = kNotRelation;
        }
        const ModelCell& cell = storedValue(table, record, field, type, code);
        number = cell.number;
        outcome.text = cell.text;
        break;
      }
      case Method::GetChildCountAt:
        number = static_cast<int32_t>(childList(tableByIndex(op.a), op.b, op.c).size());
        break;
      case Method::GetChildCount: {
        ModelTable& table = tableByName(op.s1);
        number =
            static_cast<int32_t>(childList(table, op.a, database.tableNames.indexOf(op.s2)).size());
        break;
      }
      case Method::GetChildAt:
      case Method::GetChild: {
        const bool byName = op.method == Method::GetChild;
        ModelTable& table = byName ? tableByName(op.s1) : tableByIndex(op.a);
        const int record = byName ? op.a : op.b;
        const int childTable = byName ? database.tableNames.indexOf(op.s2) : op.c;
        const int position = byName ? op.b : op.d;
        const std::vector<int>& list = childList(table, record, childTable);
        // A negative position and a position past the end fail with different codes.
        if (position < 0) fail(kOutOfRange);
        if (position >= static_cast<int>(list.size())) fail(kChildOutOfRange);
        number = list[position];
        break;
      }
      case Method::Load:
        number = load(op.a) ? 1 : 0;
        break;
      case Method::Save:
      case Method::SaveWithSchema: {
        // The document is built, and its names checked, before the slot is checked, so a bad name
        // reports code 16 even when the slot is bad too. The file changes only when both checks
        // pass.
        std::string document = buildDocument(op.method == Method::SaveWithSchema);
        if (!fileSlotIsOrdinary(op.a)) fail(kCannotWrite);
        files[op.a] = std::move(document);
        number = 1;
        break;
      }
      case Method::ClearAllRecords:
        clearAllRecords();
        break;
      case Method::TableExists:
        // 0 for a deleted slot and for an index out of range, with no failure.
        number = op.a >= 0 && op.a < static_cast<int>(database.tables.size()) &&
                 database.tables[op.a] != nullptr;
        break;
      case Method::GetTableIndex:
        number = database.tableNames.indexOf(op.s1);
        break;
      case Method::GetTableName:
        outcome.text = database.tableNames.nameOf(op.a);
        break;
      case Method::DeleteTable:
        deleteTable(op.a);
        break;
      case Method::GetTableCount:
        // The count includes deleted slots.
        number = static_cast<int32_t>(database.tables.size());
        break;
      case Method::FindString:
      case Method::FindInt: {
        const ModelTable& table = tableByName(op.s1);
        const int field = table.definition.names.indexOf(op.s2);
        const int type = table.definition.fieldType(field);
        const bool byText = op.method == Method::FindString;
        if (byText && type != kString) fail(kNotString);
        // FindInt works on Int, Long and Relation fields, comparing the stored number; for a
        // Relation field that is the stored slot.
        if (!byText && type != kInt && type != kLong && type != kRelation) fail(kNotInt);
        // A start past the end is not an error and gives -1.
        if (op.b < 0) fail(kOutOfRange);
        number = -1;
        // Returns the first live slot at or after op.b that holds the value, or -1. FindString
        // compares against findValue(op.a).
        for (size_t r = static_cast<size_t>(op.b); r < table.records.size() && number < 0; ++r) {
          if (!table.records[r]) continue;
          const ModelCell& cell = *(*table.records[r])[field];
          if (byText ? cell.text == findValue(op.a) : cell.number == op.a) {
            number = static_cast<int32_t>(r);
          }
        }
        break;
      }
      case Method::GetDatabaseName:
        outcome.text = database.name;
        break;
      case Method::Open: {
        const std::optional<std::string> bytes = fileContent(op.a);
        if (!bytes) fail(kCannotRead);
        number = open(*bytes) ? 1 : 0;
        break;
      }
      case Method::TruncateFile:
      case Method::PatchFile: {
        const std::optional<std::string> source =
            fileSlotIsOrdinary(op.a) ? fileContent(op.a) : std::nullopt;
        if (!source) {
          files.erase(kScratchFileSlot);
          break;
        }
        std::string bytes = *source;
        if (op.method == Method::TruncateFile) {
          // The length is clamped: a negative op.b gives an empty file, and a length past the end
          // leaves the file whole. With 10 bytes and op.b 4, 4 bytes remain.
          bytes.resize(std::min(bytes.size(), static_cast<size_t>(std::max(op.b, 0))));
        } else if (!bytes.empty()) {
          // The position is op.b taken as unsigned, modulo the size, so op.b -1 on 10 bytes
          // patches byte 5. Only the low byte of op.c is written, and an empty file is copied
          // unchanged.
          bytes[static_cast<uint32_t>(op.b) % bytes.size()] = static_cast<char>(op.c & 0xFF);
        }
        files[kScratchFileSlot] = bytes;
        break;
      }
    }
  } catch (const ModelFailure& failure) {
    Outcome failed;
    // Only the result is set, so number and text keep their defaults.
    failed.result = resultFor(failure.code);
    return failed;
  }
  return outcome;
}

}  // namespace velmora
