/*
 * Implements both database interfaces on one reference-counted object, which forwards its database
 * calls to its workspace. Each working method runs its body as a lambda inside guardCall.
 * guardCall catches every exception, returns a result code and stores a readable text in lastError
 * for GetLastErrorText. The CallNames a method passes, naming the table, field, record, position,
 * start or file it was given, let describeFailure build that text from the engine's message and
 * the database's current shape. QueryInterface, AddRef, Release, GetLastErrorText and GetVersion
 * bypass guardCall and answer directly.
 */
#include "component/ComponentObject.h"

#include <new>

#include "velmora/Codes.h"
#include "velmora/Identifiers.h"
#include "velmora/Version.h"

#include "component/ServerModule.h"
#include "engine/Errors.h"

namespace velmora {

namespace {

// Thrown for a null caller pointer; not a Win::Exception, so it becomes E_UNEXPECTED.
struct NullArgument {};

bool isNull(const void* pointer) { return pointer == nullptr; }

// A fold over every pointer given: any null one throws NullArgument. Each call makes this check
// first in its lambda, before it writes any out-parameter. guardCall answers E_UNEXPECTED with a
// fixed text.
template <typename... Pointers>
void requireNonNull(const Pointers*... pointers) {
  if ((isNull(pointers) || ...)) throw NullArgument();
}

// The 1 or 0 that the byte out-parameters carry.
uint8_t toByte(bool value) { return value ? 1 : 0; }

// The engine's stored text; a static empty text, never null, for an empty one.
const char* toText(const std::string& text) { return text.empty() ? "" : text.c_str(); }

// `"text"`, for quoting a name in an error text.
std::string quoted(const char* text) { return std::string("\"") + text + "\""; }

}  // namespace

// Nothing escapes this noexcept function. A Win::Exception becomes engineResult of its code
// together with a described text; any other exception becomes E_UNEXPECTED with a fixed text.
template <typename Body>
HRESULT ComponentObject::guardCall(const CallNames& names, Body&& body) noexcept {
  // Replaced by a more specific text in the handlers below; it stays as it is for an unrecognised
  // exception.
  const char* fixedText = "unexpected failure";
  try {
    body();
    // Empty after a call that did its work; after one that answered S_OK but did nothing (a
    // load of a file that is no database) it says why.
    lastError = workspace.takeFailureDetail();
    return S_OK;
  } catch (const Win::Exception& e) {
    // A file's failure is told by the layer that met it (place in the file, system's reason).
    std::string detail = workspace.takeFailureDetail();
    // Building the text may itself run out of memory. The inner try keeps that exception from
    // leaving a noexcept function, which would terminate the program.
    try {
      lastError =
          detail.empty() ? describeFailure(e.getCode(), e.getMessage(), names) : std::move(detail);
    } catch (...) {  // no memory left for the text
      lastError.clear();
    }
    // The engine's code becomes the result through engineResult, so callers can tell engine
    // failures from E_UNEXPECTED.
    return engineResult(e.getCode());
  } catch (const NullArgument&) {
    fixedText = "a text or out-parameter pointer is null";
  } catch (const std::bad_alloc&) {
    fixedText = "out of memory";
  } catch (...) {  // anything unforeseen
  }
  // Whatever detail a failing layer left is discarded here, so the next successful call cannot
  // take it up as its own.
  workspace.dropFailureDetail();
  try {
    lastError = fixedText;
  } catch (...) {
    lastError.clear();
  }
  return E_UNEXPECTED;
}

// An unknown name is quoted on its own; every other failure is the engine's message followed by
// what the call was about: names as given, indices with the name they stand for when they stand
// for one.
std::string ComponentObject::describeFailure(int code, const std::string& message,
                                             const CallNames& names) const {
  // Field names and indices belong to the table named or given by index, else to the current one.
  const Table* owner = nullptr;
  // A table given by name is looked up only if it exists, so owner stays null for an unknown
  // table, and that case is reported below.
  if (names.table != nullptr) {
    if (isTableName(names.table)) owner = &workspace.getDatabase().tableByName(names.table);
  } else if (names.tableAt) {
    owner = tableAt(*names.tableAt);
  } else if (names.field != nullptr || names.fieldAt || names.addsRecord) {
    owner = workspace.getCurrentTable();
  }
  std::string ownerName;
  // The owner's own name, used both for the unknown-field text and for the context list.
  if (owner != nullptr) ownerName = workspace.getTableName(owner->getIndex());
  // For a name not found, the first unknown name is given alone, checked in the order table, child
  // table, field, without the engine's message. For example, a search in table "employee" on field
  // "agee" gives: unknown field "agee" in table "employee". When no name explains the failure, the
  // general text below is built.
  if (code == kNameNotFound.code) {
    if (names.table != nullptr && owner == nullptr) return "unknown table " + quoted(names.table);
    if (names.childTable != nullptr && !isTableName(names.childTable)) {
      return "unknown table " + quoted(names.childTable);
    }
    if (names.field != nullptr && owner != nullptr) {
      return "unknown field " + quoted(names.field) + " in table " + quoted(ownerName.c_str());
    }
  }
  std::string context;
  // Opens the list with " (" on the first item and separates later items with ", "; the list is
  // closed once, after every item.
  const auto add = [&context](const std::string& item) {
    context += context.empty() ? " (" : ", ";
    context += item;
  };
  // How many slots there are, said after the list for an index outside them.
  std::string notes;
  // Appends to notes and returns an empty string, so it can be concatenated inside an add call.
  // For example, 3 slots of "table slot" give ": the database has 3 table slots", and 1 slot gives
  // "1 table slot".
  const auto count = [&notes](const std::string& whose, int32_t slots, const char* what) {
    notes += notes.empty() ? ": " : "; ";
    notes += whose + (slots == 1 ? " 1 " : " " + std::to_string(slots) + " ") + what +
             (slots == 1 ? "" : "s");
    return std::string();
  };
  const int tableCount = workspace.getTableCount();
  // A resolved owner wins over the raw argument, so a table index is shown by its name when it has
  // one. The slot count is told only for an index that resolves to no table.
  if (owner != nullptr) {
    add("table " + quoted(ownerName.c_str()));
  } else if (names.table != nullptr) {
    add("table " + quoted(names.table));
  } else if (names.tableAt) {
    add("table " + std::to_string(*names.tableAt) +
        count("the database has", tableCount, "table slot"));
  }
  if (names.record) {
    // A record inside the table's slots that no longer exists is called deleted; one outside the
    // slots gets the slot count. For example, record 7 in a table of 5 slots gives "(table
    // "employee", record 7): the table has 5 record slots" after the message.
    const bool deleted = owner != nullptr && *names.record >= 0 &&
                         *names.record < owner->getRecordCount() &&
                         !owner->recordExists(*names.record);
    std::string item = (deleted ? "deleted record " : "record ") + std::to_string(*names.record);
    if (owner != nullptr && (*names.record < 0 || *names.record >= owner->getRecordCount())) {
      item += count("the table has", owner->getRecordCount(), "record slot");
    }
    add(item);
  }
  if (names.field != nullptr) add("field " + quoted(names.field));
  if (names.fieldAt) {
    const int32_t field = *names.fieldAt;
    // Without an owner the field count is unknown, so a raw field index is shown with no note.
    const int fields = owner != nullptr ? owner->getDefinition().getFieldCount() : 0;
    if (owner != nullptr && field >= 0 && field < fields) {
      add("field " + quoted(owner->getDefinition().fieldName(field).c_str()));
    } else {
      add("field " + std::to_string(field) +
          (owner != nullptr ? count("the table has", fields, "field") : ""));
    }
  }
  if (names.childTable != nullptr) add("child table " + quoted(names.childTable));
  if (names.childTableAt) {
    const Table* child = tableAt(*names.childTableAt);
    add(child != nullptr
            ? "child table " + quoted(workspace.getTableName(child->getIndex()).c_str())
            : "child table " + std::to_string(*names.childTableAt) +
                  count("the database has", tableCount, "table slot"));
  }
  // For AddRecord the position is left out of the list; the relation check below uses it instead.
  if (names.position && !names.addsRecord) add("position " + std::to_string(*names.position));
  if (names.from) add("from " + std::to_string(*names.from));
  if (names.file != nullptr) add("file " + quoted(names.file));
  if (!context.empty()) context += ")";
  // The order is the engine's message, then the parenthesised list, then the slot-count notes.
  std::string text = message + context + notes;
  // Only a refused AddRecord gets the first relation value that points nowhere appended.
  if (names.addsRecord) {
    const std::string values = describeRelationValues(names.position);
    if (!values.empty()) text += ": " + values;
  }
  return text;
}

// The range is checked before tableExists, so tableByIndex is reached only for a live slot;
// otherwise the result is null.
const Table* ComponentObject::tableAt(int32_t index) const {
  const Database& database = workspace.getDatabase();
  if (index < 0 || index >= database.getTableCount() || !database.tableExists(index)) {
    return nullptr;
  }
  return &database.tableByIndex(index);
}

// Gives the first relation field whose target table is missing, or whose value is no live record
// of that table. The text is empty when every relation holds.
std::string ComponentObject::describeRelationValues(std::optional<int32_t> position) const try {
  const Table* table = workspace.getCurrentTable();
  if (table == nullptr) return {};
  // The record given is still under construction: a refused AddRecord keeps it.
  const Record* values = table->getTemporaryRecord();
  // With no record under construction, the stored record at position is checked, or the last slot
  // when position lies outside the table. For example, position -1 in a table of 4 checks slot 3;
  // an empty table gives slot -1 and checks nothing.
  if (values == nullptr && position) {
    const int count = table->getRecordCount();
    const int slot = *position >= 0 && *position < count ? *position : count - 1;
    // recordAt gives null for a deleted slot, and the check then ends with an empty text.
    if (slot >= 0) values = table->recordAt(slot);
  }
  if (values == nullptr) return {};
  const TableDefinition& definition = table->getDefinition();
  for (int field = 0; field < definition.getFieldCount(); ++field) {
    // Only relation fields are checked, in field order, and the first failing one is reported.
    if (definition.fieldType(field) != FieldType::Relation) continue;
    const std::string& target = definition.relationTarget(field);
    const std::string said = "field " + quoted(definition.fieldName(field).c_str());
    if (!isTableName(target.c_str())) {
      return said + " relates to table " + quoted(target.c_str()) + ", which does not exist";
    }
    const Table& parents = workspace.getDatabase().tableByName(target);
    const int value = values->getNumber(table->getLayout().offsetOf(field));
    // A value is valid only as the index of an existing record in the target table: -1, an index
    // past the end and a deleted record all fail.
    if (value < 0 || value >= parents.getRecordCount() || !parents.recordExists(value)) {
      return said + " holds " + std::to_string(value) + ", which is no record of table " +
             quoted(target.c_str());
    }
  }
  return {};
} catch (const Win::Exception&) {  // a definition the engine itself refuses: nothing to add
  return {};
}

// Uses getTableIndex's throw as the test, so any Win::Exception, not only name-not-found, counts
// as no such table.
bool ComponentObject::isTableName(const char* name) const {
  try {
    workspace.getTableIndex(name);
    return true;
  } catch (const Win::Exception&) {
    return false;
  }
}

// All three interfaces share one address, so the same pointer is handed out and AddRef counts it.
// Any other iid leaves *out untouched.
HRESULT ComponentObject::QueryInterface(const GUID& iid, void** out) {
  // A null out-pointer gets E_POINTER here, whereas a guarded call answers E_UNEXPECTED for a null
  // pointer.
  if (out == nullptr) return E_POINTER;
  if (iid != IID_IUnknown && iid != IID_IVelmoraDatabase && iid != IID_IVelmoraDatabase2) {
    return E_NOINTERFACE;
  }
  *out = static_cast<IVelmoraDatabase2*>(this);  // one address for all three
  AddRef();
  return S_OK;
}

// Each reference also calls moduleAddRef, and Release matches it with moduleRelease. A relaxed
// increment suffices because the caller already holds a reference.
uint32_t ComponentObject::AddRef() {
  moduleAddRef();
  return references.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint32_t ComponentObject::Release() {
  // acq_rel makes every earlier write by the other holders visible to the thread that reaches zero
  // and deletes the object.
  const uint32_t remaining = references.fetch_sub(1, std::memory_order_acq_rel) - 1;
  moduleRelease();
  // The object deletes itself on the last release; remaining is a local, so returning it
  // afterwards touches no member.
  if (remaining == 0) delete this;
  return remaining;
}

HRESULT ComponentObject::CreateDatabase(const char* name, int32_t flag) {
  return guardCall([&] {
    requireNonNull(name);
    workspace.createDatabase(name, flag);
  });
}

HRESULT ComponentObject::CreateTemporaryTable() {
  return guardCall([&] { workspace.createTemporaryTable(); });
}

HRESULT ComponentObject::AddField(const char* name, int32_t type, int32_t* field) {
  return guardCall([&] {
    requireNonNull(name, field);
    *field = workspace.addField(name, type);
  });
}

HRESULT ComponentObject::AddRelationField(const char* name, const char* target, int32_t* field) {
  return guardCall([&] {
    requireNonNull(name, target, field);
    *field = workspace.addRelationField(name, target);
  });
}

HRESULT ComponentObject::CreateTable(const char* name, int32_t* table) {
  return guardCall([&] {
    requireNonNull(name, table);
    *table = workspace.createTable(name);
  });
}

HRESULT ComponentObject::ChooseTableAt(int32_t table) {
  // inTable records the index, so a failure names the table, or says how many table slots there
  // are.
  return guardCall(CallNames{}.inTable(table), [&] { workspace.chooseTableAt(table); });
}

HRESULT ComponentObject::ChooseTable(const char* table) {
  // The braces fill the name members in the order table, field, child table, file; {table} sets
  // only the first of them.
  return guardCall({table}, [&] {
    requireNonNull(table);
    workspace.chooseTable(table);
  });
}

HRESULT ComponentObject::SetStringAt(int32_t field, const char* value) {
  return guardCall(CallNames{}.ofField(field), [&] {
    requireNonNull(value);
    workspace.setStringAt(field, value);
  });
}

HRESULT ComponentObject::SetIntAt(int32_t field, int32_t value) {
  return guardCall(CallNames{}.ofField(field), [&] { workspace.setIntAt(field, value); });
}

HRESULT ComponentObject::SetLongAt(int32_t field, int32_t value) {
  return guardCall(CallNames{}.ofField(field), [&] { workspace.setLongAt(field, value); });
}

HRESULT ComponentObject::SetString(const char* field, const char* value) {
  return guardCall({nullptr, field}, [&] {
    requireNonNull(field, value);
    workspace.setString(field, value);
  });
}

HRESULT ComponentObject::SetLong(const char* field, int32_t value) {
  return guardCall({nullptr, field}, [&] {
    requireNonNull(field);
    workspace.setLong(field, value);
  });
}

HRESULT ComponentObject::SetInt(const char* field, int32_t value) {
  return guardCall({nullptr, field}, [&] {
    requireNonNull(field);
    workspace.setInt(field, value);
  });
}

HRESULT ComponentObject::SetRelationAt(int32_t field, int32_t value) {
  return guardCall(CallNames{}.ofField(field), [&] { workspace.setRelationAt(field, value); });
}

HRESULT ComponentObject::SetRelation(const char* field, int32_t value) {
  return guardCall({nullptr, field}, [&] {
    requireNonNull(field);
    workspace.setRelation(field, value);
  });
}

HRESULT ComponentObject::AddRecord(int32_t* record, int32_t position) {
  // addingRecord makes describeFailure use the current table and add the relation check. The
  // position goes along for that check, not for the context list.
  return guardCall(CallNames{}.addingRecord().atPosition(position), [&] {
    requireNonNull(record);
    *record = workspace.addRecord(position);
  });
}

HRESULT ComponentObject::RecordExistsAt(int32_t table, int32_t record, uint8_t* exists) {
  return guardCall(CallNames{}.inTable(table).ofRecord(record), [&] {
    requireNonNull(exists);
    *exists = toByte(workspace.recordExistsAt(table, record));
  });
}

HRESULT ComponentObject::RecordExists(const char* table, int32_t record, uint8_t* exists) {
  return guardCall(CallNames{table}.ofRecord(record), [&] {
    requireNonNull(table, exists);
    *exists = toByte(workspace.recordExists(table, record));
  });
}

HRESULT ComponentObject::GetRecordCountAt(int32_t table, int32_t* count) {
  return guardCall(CallNames{}.inTable(table), [&] {
    requireNonNull(count);
    *count = workspace.getRecordCountAt(table);
  });
}

HRESULT ComponentObject::GetRecordCount(const char* table, int32_t* count) {
  return guardCall({table}, [&] {
    requireNonNull(table, count);
    *count = workspace.getRecordCount(table);
  });
}

HRESULT ComponentObject::DeleteRecordAt(int32_t table, int32_t record) {
  return guardCall(CallNames{}.inTable(table).ofRecord(record),
                   [&] { workspace.deleteRecordAt(table, record); });
}

HRESULT ComponentObject::DeleteRecord(const char* table, int32_t record) {
  return guardCall(CallNames{table}.ofRecord(record), [&] {
    requireNonNull(table);
    workspace.deleteRecord(table, record);
  });
}

HRESULT ComponentObject::GetFieldTypeAt(int32_t table, const char* field, int32_t* type) {
  return guardCall(CallNames{nullptr, field}.inTable(table), [&] {
    requireNonNull(field, type);
    *type = workspace.getFieldTypeAt(table, field);
  });
}

HRESULT ComponentObject::GetFieldType(const char* table, const char* field, int32_t* type) {
  return guardCall({table, field}, [&] {
    requireNonNull(table, field, type);
    *type = workspace.getFieldType(table, field);
  });
}

HRESULT ComponentObject::GetRelationTargetAt(int32_t table, int32_t field, const char** target) {
  return guardCall(CallNames{}.inTable(table).ofField(field), [&] {
    requireNonNull(target);
    *target = toText(workspace.getRelationTargetAt(table, field));
  });
}

HRESULT ComponentObject::GetRelationTarget(const char* table, int32_t field, const char** target) {
  return guardCall(CallNames{table}.ofField(field), [&] {
    requireNonNull(table, target);
    *target = toText(workspace.getRelationTarget(table, field));
  });
}

HRESULT ComponentObject::GetFieldIndexAt(int32_t table, const char* field, int32_t* index) {
  return guardCall(CallNames{nullptr, field}.inTable(table), [&] {
    requireNonNull(field, index);
    *index = workspace.getFieldIndexAt(table, field);
  });
}

HRESULT ComponentObject::GetFieldIndex(const char* table, const char* field, int32_t* index) {
  return guardCall({table, field}, [&] {
    requireNonNull(table, field, index);
    *index = workspace.getFieldIndex(table, field);
  });
}

HRESULT ComponentObject::GetFieldNameAt(int32_t table, int32_t field, const char** name) {
  return guardCall(CallNames{}.inTable(table).ofField(field), [&] {
    requireNonNull(name);
    *name = toText(workspace.getFieldNameAt(table, field));
  });
}

HRESULT ComponentObject::GetFieldName(const char* table, int32_t field, const char** name) {
  return guardCall(CallNames{table}.ofField(field), [&] {
    requireNonNull(table, name);
    *name = toText(workspace.getFieldName(table, field));
  });
}

HRESULT ComponentObject::GetFieldCountAt(int32_t table, int32_t* count) {
  return guardCall(CallNames{}.inTable(table), [&] {
    requireNonNull(count);
    *count = workspace.getFieldCountAt(table);
  });
}

HRESULT ComponentObject::GetFieldCount(const char* table, int32_t* count) {
  return guardCall({table}, [&] {
    requireNonNull(table, count);
    *count = workspace.getFieldCount(table);
  });
}

HRESULT ComponentObject::GetIntAt(int32_t table, int32_t record, int32_t field, int32_t* value) {
  return guardCall(CallNames{}.inTable(table).ofRecord(record).ofField(field), [&] {
    requireNonNull(value);
    *value = workspace.getIntAt(table, record, field);
  });
}

HRESULT ComponentObject::GetInt(const char* table, int32_t record, const char* field,
                                int32_t* value) {
  return guardCall(CallNames{table, field}.ofRecord(record), [&] {
    requireNonNull(table, field, value);
    *value = workspace.getInt(table, record, field);
  });
}

HRESULT ComponentObject::GetLongAt(int32_t table, int32_t record, int32_t field, int32_t* value) {
  return guardCall(CallNames{}.inTable(table).ofRecord(record).ofField(field), [&] {
    requireNonNull(value);
    *value = workspace.getLongAt(table, record, field);
  });
}

HRESULT ComponentObject::GetLong(const char* table, int32_t record, const char* field,
                                 int32_t* value) {
  return guardCall(CallNames{table, field}.ofRecord(record), [&] {
    requireNonNull(table, field, value);
    *value = workspace.getLong(table, record, field);
  });
}

HRESULT ComponentObject::GetStringAt(int32_t table, int32_t record, int32_t field,
                                     const char** value) {
  return guardCall(CallNames{}.inTable(table).ofRecord(record).ofField(field), [&] {
    requireNonNull(value);
    *value = workspace.getStringAt(table, record, field).data();  // NUL-terminated
  });
}

HRESULT ComponentObject::GetString(const char* table, int32_t record, const char* field,
                                   const char** value) {
  return guardCall(CallNames{table, field}.ofRecord(record), [&] {
    requireNonNull(table, field, value);
    *value = workspace.getString(table, record, field).data();  // NUL-terminated
  });
}

HRESULT ComponentObject::GetRelationAt(int32_t table, int32_t record, int32_t field,
                                       int32_t* value) {
  return guardCall(CallNames{}.inTable(table).ofRecord(record).ofField(field), [&] {
    requireNonNull(value);
    *value = workspace.getRelationAt(table, record, field);
  });
}

HRESULT ComponentObject::GetRelation(const char* table, int32_t record, const char* field,
                                     int32_t* value) {
  return guardCall(CallNames{table, field}.ofRecord(record), [&] {
    requireNonNull(table, field, value);
    *value = workspace.getRelation(table, record, field);
  });
}

HRESULT ComponentObject::GetChildCountAt(int32_t table, int32_t record, int32_t childTable,
                                         int32_t* count) {
  return guardCall(CallNames{}.inTable(table).ofRecord(record).withChildTable(childTable), [&] {
    requireNonNull(count);
    *count = workspace.getChildCountAt(table, record, childTable);
  });
}

HRESULT ComponentObject::GetChildCount(const char* table, int32_t record, const char* childTable,
                                       int32_t* count) {
  return guardCall(CallNames{table, nullptr, childTable}.ofRecord(record), [&] {
    requireNonNull(table, childTable, count);
    *count = workspace.getChildCount(table, record, childTable);
  });
}

HRESULT ComponentObject::GetChildAt(int32_t table, int32_t record, int32_t childTable,
                                    int32_t position, int32_t* child) {
  return guardCall(
      CallNames{}.inTable(table).ofRecord(record).withChildTable(childTable).atPosition(position),
      [&] {
        requireNonNull(child);
        *child = workspace.getChildAt(table, record, childTable, position);
      });
}

HRESULT ComponentObject::GetChild(const char* table, int32_t record, const char* childTable,
                                  int32_t position, int32_t* child) {
  return guardCall(CallNames{table, nullptr, childTable}.ofRecord(record).atPosition(position),
                   [&] {
                     requireNonNull(table, childTable, child);
                     *child = workspace.getChild(table, record, childTable, position);
                   });
}

HRESULT ComponentObject::Load(const char* fileName, uint8_t* loaded) {
  // The file name is the fourth name member, so a failure text lists the file it concerns. A file
  // that is no database can still answer S_OK, with lastError saying why.
  return guardCall({nullptr, nullptr, nullptr, fileName}, [&] {
    requireNonNull(fileName, loaded);
    *loaded = toByte(workspace.load(fileName));
  });
}

HRESULT ComponentObject::Save(const char* fileName, uint8_t* saved) {
  return guardCall({nullptr, nullptr, nullptr, fileName}, [&] {
    requireNonNull(fileName, saved);
    *saved = toByte(workspace.save(fileName));
  });
}

HRESULT ComponentObject::ClearAllRecords() {
  return guardCall([&] { workspace.clearAllRecords(); });
}

HRESULT ComponentObject::TableExists(int32_t table, uint8_t* exists) {
  return guardCall([&] {
    requireNonNull(exists);
    *exists = toByte(workspace.tableExists(table));
  });
}

HRESULT ComponentObject::GetTableIndex(const char* table, int32_t* index) {
  return guardCall({table}, [&] {
    requireNonNull(table, index);
    *index = workspace.getTableIndex(table);
  });
}

HRESULT ComponentObject::GetTableName(int32_t table, const char** name) {
  return guardCall(CallNames{}.inTable(table), [&] {
    requireNonNull(name);
    *name = toText(workspace.getTableName(table));
  });
}

HRESULT ComponentObject::DeleteTable(int32_t table) {
  return guardCall(CallNames{}.inTable(table), [&] { workspace.deleteTable(table); });
}

HRESULT ComponentObject::GetTableCount(int32_t* count) {
  return guardCall([&] {
    requireNonNull(count);
    *count = workspace.getTableCount();
  });
}

HRESULT ComponentObject::SaveWithSchema(const char* fileName, uint8_t* saved) {
  return guardCall({nullptr, nullptr, nullptr, fileName}, [&] {
    requireNonNull(fileName, saved);
    *saved = toByte(workspace.saveWithSchema(fileName));
  });
}

HRESULT ComponentObject::Open(const char* fileName, uint8_t* loaded) {
  return guardCall({nullptr, nullptr, nullptr, fileName}, [&] {
    requireNonNull(fileName, loaded);
    *loaded = toByte(workspace.open(fileName));
  });
}

// Neither this nor GetVersion changes the text it hands out.
HRESULT ComponentObject::GetLastErrorText(const char** text) {
  // Not routed through guardCall, so reading the text does not replace it. A null out-pointer gets
  // E_UNEXPECTED, as a null argument does in guarded calls.
  if (text == nullptr) return E_UNEXPECTED;
  *text = lastError.c_str();
  return S_OK;
}

HRESULT ComponentObject::FindString(const char* table, const char* field, const char* value,
                                    int32_t from, int32_t* record) {
  // searchingFrom adds "from N" to a failure's context list; the search itself is the workspace's.
  return guardCall(CallNames{table, field}.searchingFrom(from), [&] {
    requireNonNull(table, field, value, record);
    *record = workspace.findString(table, field, value, from);
  });
}

HRESULT ComponentObject::FindInt(const char* table, const char* field, int32_t value, int32_t from,
                                 int32_t* record) {
  return guardCall(CallNames{table, field}.searchingFrom(from), [&] {
    requireNonNull(table, field, record);
    *record = workspace.findInt(table, field, value, from);
  });
}

HRESULT ComponentObject::GetDatabaseName(const char** name) {
  return guardCall([&] {
    requireNonNull(name);
    *name = toText(workspace.getDatabaseName());
  });
}

HRESULT ComponentObject::GetVersion(const char** version) {
  // Hands out the compiled-in VELMORA_VERSION text without touching lastError.
  if (version == nullptr) return E_UNEXPECTED;
  *version = VELMORA_VERSION;
  return S_OK;
}

}  // namespace velmora
