/*
 * Wraps the component's two database interfaces for C++ callers. DatabaseClient creates the object
 * and holds a reference to the first interface, plus one to the second when the object offers it,
 * then forwards each method to the matching interface call. Every result code passes through
 * check, which turns a negative code into an Exception carrying the object's error text, read
 * through the second interface. Methods named in lower camel case need the second interface and
 * reach it through second(), which throws when it is absent. Out-parameters start at zero or null
 * and are converted to the return type only after check has passed.
 */
#include "velmora/Client.h"

#include "velmora/Identifiers.h"
#include "velmora/Runtime.h"

#include "platform/MessageText.h"

namespace velmora {

namespace {

// The object's error text, "" when it has none to give.
std::string errorTextOf(IVelmoraDatabase2* object) {
  // GetLastErrorText leaves this null if it does not set it. A null object, a negative result or a
  // null text all give an empty string, so a client without the second interface still gets a
  // usable, empty detail.
  const char* text = nullptr;
  if (object == nullptr || object->GetLastErrorText(&text) < 0 || text == nullptr) return {};
  return text;
}

// The one place where a failed result code becomes the client's exception. Its text is "error"
// for a call of the first interface and the object's error text for one of the second (as it has
// always been); its what() is the object's error text for both.
void check(HRESULT result, IVelmoraDatabase2* explaining, bool secondInterface = false) {
  // A failure result is a negative value, so any non-negative success code passes, not only S_OK.
  if (result >= 0) return;
  // Read at once, while the object's error text still belongs to the call that failed; a later
  // call on the object would replace it.
  std::string detail = errorTextOf(explaining);
  // A second-interface call whose object gave no detail falls back to the same "error" text as a
  // first-interface call.
  if (secondInterface && !detail.empty()) throw Exception(result, detail, detail);
  // detail is moved only here, after its last use above, so the exception takes the text without a
  // copy.
  throw Exception(result, "error", std::move(detail));
}

}  // namespace

// Non-negative codes are no failure and describe as empty. Codes that isEngineResult recognises
// all get one fixed sentence, whatever the engine number. Any other code, such as one from the
// platform, gets the platform's message text through messageText.
std::string Exception::description() const {
  if (code >= 0) return std::string();
  if (isEngineResult(code)) return "an exception has been raised in the COM object";
  return messageText(code);
}

// The number is decoded by engineErrorNumber; the demo prints it next to the description.
int Exception::errorNumber() const { return engineErrorNumber(code); }

// COM stays initialised for the calling thread while this object lives. A failed CoInitialize
// throws from the constructor, so the destructor, and its CoUninitialize, never runs for it.
ComInitializer::ComInitializer() {
  const HRESULT result = CoInitialize(nullptr);
  // The result code goes into the exception so that description() can explain it.
  if (result < 0) throw Exception(result, "unable to initialize COM");
}

ComInitializer::~ComInitializer() { CoUninitialize(); }

// When asking for the interface or CreateDatabase fails, the references taken so far are
// released on the way out.
DatabaseClient::DatabaseClient(const std::string& databaseName, int flag) {
  // The object is first asked for IUnknown, so that a failed creation is reported apart from an
  // object that lacks the database interface.
  void* created = nullptr;
  // Either an in-process or a local server is accepted.
  HRESULT result =
      CoCreateInstance(CLSID_VelmoraDatabase, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                       IID_IUnknown, &created);
  // lastCreationFailure supplies the detail of why creation failed.
  if (result < 0) throw Exception(result, "Couldn't create instance", lastCreationFailure());
  // Handed to a Releaser, so this reference is dropped when the constructor leaves, by return or
  // by throw. pointer and secondPointer hold their own references, so the object outlives it.
  const std::unique_ptr<IUnknown, Releaser> unknown(static_cast<IUnknown*>(created));
  void* acquired = nullptr;
  result = unknown->QueryInterface(IID_IVelmoraDatabase, &acquired);
  if (result < 0) {
    throw Exception(result, "Couldn't acquire interface",
                    "the created object does not offer the database interface");
  }
  // From here the reference belongs to pointer. If a later step throws, the members already
  // constructed are destroyed and their deleters run.
  pointer.reset(static_cast<IVelmoraDatabase*>(acquired));
  // Reset before the second query so that acquired never still holds the pointer that pointer
  // already owns.
  acquired = nullptr;
  // The second interface is optional: when the query fails, secondPointer stays null and only the
  // calls that go through second() will throw.
  if (unknown->QueryInterface(IID_IVelmoraDatabase2, &acquired) >= 0) {
    secondPointer.reset(static_cast<IVelmoraDatabase2*>(acquired));
  }
  // Called last, once both interfaces are held, so that a failure here can carry the object's
  // error text.
  check(pointer->CreateDatabase(databaseName.c_str(), flag), secondPointer.get());
}

void DatabaseClient::CreateTemporaryTable() {
  check(pointer->CreateTemporaryTable(), secondPointer.get());
}

int DatabaseClient::AddField(const std::string& name, int type) {
  int32_t out = 0;
  check(pointer->AddField(name.c_str(), type, &out), secondPointer.get());
  return out;
}

int DatabaseClient::AddRelationField(const std::string& name, const std::string& target) {
  int32_t out = 0;
  check(pointer->AddRelationField(name.c_str(), target.c_str(), &out), secondPointer.get());
  return out;
}

// out stays 0 unless the object writes it, and it is returned only when check passes.
int DatabaseClient::CreateTable(const std::string& name) {
  int32_t out = 0;
  check(pointer->CreateTable(name.c_str(), &out), secondPointer.get());
  return out;
}

void DatabaseClient::ChooseTableAt(int table) {
  check(pointer->ChooseTableAt(table), secondPointer.get());
}

void DatabaseClient::ChooseTable(const std::string& table) {
  check(pointer->ChooseTable(table.c_str()), secondPointer.get());
}

void DatabaseClient::SetStringAt(int field, const std::string& value) {
  check(pointer->SetStringAt(field, value.c_str()), secondPointer.get());
}

void DatabaseClient::SetIntAt(int field, int value) {
  check(pointer->SetIntAt(field, value), secondPointer.get());
}

void DatabaseClient::SetLongAt(int field, int value) {
  check(pointer->SetLongAt(field, value), secondPointer.get());
}

void DatabaseClient::SetString(const std::string& field, const std::string& value) {
  check(pointer->SetString(field.c_str(), value.c_str()), secondPointer.get());
}

void DatabaseClient::SetLong(const std::string& field, int value) {
  check(pointer->SetLong(field.c_str(), value), secondPointer.get());
}

void DatabaseClient::SetInt(const std::string& field, int value) {
  check(pointer->SetInt(field.c_str(), value), secondPointer.get());
}

void DatabaseClient::SetRelationAt(int field, int value) {
  check(pointer->SetRelationAt(field, value), secondPointer.get());
}

void DatabaseClient::SetRelation(const std::string& field, int value) {
  check(pointer->SetRelation(field.c_str(), value), secondPointer.get());
}

int DatabaseClient::AddRecord(int position) {
  int32_t out = 0;
  // position is passed on unchanged; the demo passes -1.
  check(pointer->AddRecord(&out, position), secondPointer.get());
  return out;
}

bool DatabaseClient::RecordExistsAt(int table, int record) {
  uint8_t out = 0;
  // The object reports a byte, 1 or 0; any nonzero value counts as true.
  check(pointer->RecordExistsAt(table, record, &out), secondPointer.get());
  return out != 0;
}

bool DatabaseClient::RecordExists(const std::string& table, int record) {
  uint8_t out = 0;
  check(pointer->RecordExists(table.c_str(), record, &out), secondPointer.get());
  return out != 0;
}

int DatabaseClient::GetRecordCountAt(int table) {
  int32_t out = 0;
  check(pointer->GetRecordCountAt(table, &out), secondPointer.get());
  return out;
}

int DatabaseClient::GetRecordCount(const std::string& table) {
  int32_t out = 0;
  check(pointer->GetRecordCount(table.c_str(), &out), secondPointer.get());
  return out;
}

void DatabaseClient::DeleteRecordAt(int table, int record) {
  check(pointer->DeleteRecordAt(table, record), secondPointer.get());
}

void DatabaseClient::DeleteRecord(const std::string& table, int record) {
  check(pointer->DeleteRecord(table.c_str(), record), secondPointer.get());
}

int DatabaseClient::GetFieldTypeAt(int table, const std::string& field) {
  int32_t out = 0;
  check(pointer->GetFieldTypeAt(table, field.c_str(), &out), secondPointer.get());
  return out;
}

int DatabaseClient::GetFieldType(const std::string& table, const std::string& field) {
  int32_t out = 0;
  check(pointer->GetFieldType(table.c_str(), field.c_str(), &out), secondPointer.get());
  return out;
}

std::string DatabaseClient::GetRelationTargetAt(int table, int field) {
  const char* out = nullptr;
  check(pointer->GetRelationTargetAt(table, field, &out), secondPointer.get());
  // Copied at once because the pointer refers to text the object keeps, not to memory the caller
  // owns.
  return std::string(out);
}

std::string DatabaseClient::GetRelationTarget(const std::string& table, int field) {
  const char* out = nullptr;
  check(pointer->GetRelationTarget(table.c_str(), field, &out), secondPointer.get());
  return std::string(out);
}

int DatabaseClient::GetFieldIndexAt(int table, const std::string& field) {
  int32_t out = 0;
  check(pointer->GetFieldIndexAt(table, field.c_str(), &out), secondPointer.get());
  return out;
}

int DatabaseClient::GetFieldIndex(const std::string& table, const std::string& field) {
  int32_t out = 0;
  check(pointer->GetFieldIndex(table.c_str(), field.c_str(), &out), secondPointer.get());
  return out;
}

std::string DatabaseClient::GetFieldNameAt(int table, int field) {
  const char* out = nullptr;
  check(pointer->GetFieldNameAt(table, field, &out), secondPointer.get());
  return std::string(out);
}

std::string DatabaseClient::GetFieldName(const std::string& table, int field) {
  const char* out = nullptr;
  check(pointer->GetFieldName(table.c_str(), field, &out), secondPointer.get());
  return std::string(out);
}

int DatabaseClient::GetFieldCountAt(int table) {
  int32_t out = 0;
  check(pointer->GetFieldCountAt(table, &out), secondPointer.get());
  return out;
}

int DatabaseClient::GetFieldCount(const std::string& table) {
  int32_t out = 0;
  check(pointer->GetFieldCount(table.c_str(), &out), secondPointer.get());
  return out;
}

int DatabaseClient::GetIntAt(int table, int record, int field) {
  int32_t out = 0;
  check(pointer->GetIntAt(table, record, field, &out), secondPointer.get());
  return out;
}

int DatabaseClient::GetInt(const std::string& table, int record, const std::string& field) {
  int32_t out = 0;
  check(pointer->GetInt(table.c_str(), record, field.c_str(), &out), secondPointer.get());
  return out;
}

int DatabaseClient::GetLongAt(int table, int record, int field) {
  int32_t out = 0;
  check(pointer->GetLongAt(table, record, field, &out), secondPointer.get());
  return out;
}

int DatabaseClient::GetLong(const std::string& table, int record, const std::string& field) {
  int32_t out = 0;
  check(pointer->GetLong(table.c_str(), record, field.c_str(), &out), secondPointer.get());
  return out;
}

std::string DatabaseClient::GetStringAt(int table, int record, int field) {
  const char* out = nullptr;
  check(pointer->GetStringAt(table, record, field, &out), secondPointer.get());
  return std::string(out);
}

std::string DatabaseClient::GetString(const std::string& table, int record,
                                      const std::string& field) {
  const char* out = nullptr;
  check(pointer->GetString(table.c_str(), record, field.c_str(), &out), secondPointer.get());
  return std::string(out);
}

int DatabaseClient::GetRelationAt(int table, int record, int field) {
  int32_t out = 0;
  check(pointer->GetRelationAt(table, record, field, &out), secondPointer.get());
  return out;
}

int DatabaseClient::GetRelation(const std::string& table, int record, const std::string& field) {
  int32_t out = 0;
  check(pointer->GetRelation(table.c_str(), record, field.c_str(), &out), secondPointer.get());
  return out;
}

int DatabaseClient::GetChildCountAt(int table, int record, int childTable) {
  int32_t out = 0;
  check(pointer->GetChildCountAt(table, record, childTable, &out), secondPointer.get());
  return out;
}

int DatabaseClient::GetChildCount(const std::string& table, int record,
                                  const std::string& childTable) {
  int32_t out = 0;
  check(pointer->GetChildCount(table.c_str(), record, childTable.c_str(), &out),
        secondPointer.get());
  return out;
}

int DatabaseClient::GetChildAt(int table, int record, int childTable, int position) {
  int32_t out = 0;
  check(pointer->GetChildAt(table, record, childTable, position, &out), secondPointer.get());
  return out;
}

int DatabaseClient::GetChild(const std::string& table, int record, const std::string& childTable,
                             int position) {
  int32_t out = 0;
  check(pointer->GetChild(table.c_str(), record, childTable.c_str(), position, &out),
        secondPointer.get());
  return out;
}

// A load that does nothing can still answer S_OK, so this flag and lastErrorText, not the
// exception, tell such a load apart.
bool DatabaseClient::Load(const std::string& fileName) {
  uint8_t out = 0;
  check(pointer->Load(fileName.c_str(), &out), secondPointer.get());
  return out != 0;
}

bool DatabaseClient::Save(const std::string& fileName) {
  uint8_t out = 0;
  check(pointer->Save(fileName.c_str(), &out), secondPointer.get());
  return out != 0;
}

void DatabaseClient::ClearAllRecords() { check(pointer->ClearAllRecords(), secondPointer.get()); }

bool DatabaseClient::TableExists(int table) {
  uint8_t out = 0;
  check(pointer->TableExists(table, &out), secondPointer.get());
  return out != 0;
}

int DatabaseClient::GetTableIndex(const std::string& table) {
  int32_t out = 0;
  check(pointer->GetTableIndex(table.c_str(), &out), secondPointer.get());
  return out;
}

std::string DatabaseClient::GetTableName(int table) {
  const char* out = nullptr;
  check(pointer->GetTableName(table, &out), secondPointer.get());
  return std::string(out);
}

void DatabaseClient::DeleteTable(int table) {
  check(pointer->DeleteTable(table), secondPointer.get());
}

int DatabaseClient::GetTableCount() {
  int32_t out = 0;
  check(pointer->GetTableCount(&out), secondPointer.get());
  return out;
}

// Throws E_NOINTERFACE itself when the object lacks the second interface, instead of dereferencing
// a null pointer; every lower-camel-case method goes through here.
IVelmoraDatabase2& DatabaseClient::second() {
  if (secondPointer == nullptr) {
    throw Exception(E_NOINTERFACE, "Couldn't acquire interface",
                    "the object does not offer the second database interface");
  }
  return *secondPointer;
}

bool DatabaseClient::saveWithSchema(const std::string& fileName) {
  uint8_t out = 0;
  // true selects the second interface's text rule in check: the exception's text becomes the
  // object's error text.
  check(second().SaveWithSchema(fileName.c_str(), &out), secondPointer.get(), true);
  return out != 0;
}

bool DatabaseClient::open(const std::string& fileName) {
  uint8_t out = 0;
  check(second().Open(fileName.c_str(), &out), secondPointer.get(), true);
  return out != 0;
}

int32_t DatabaseClient::findString(const std::string& table, const std::string& field,
                                   const std::string& value, int32_t from) {
  int32_t out = 0;
  check(second().FindString(table.c_str(), field.c_str(), value.c_str(), from, &out),
        secondPointer.get(), true);
  return out;
}

int32_t DatabaseClient::findInt(const std::string& table, const std::string& field, int32_t value,
                                int32_t from) {
  int32_t out = 0;
  check(second().FindInt(table.c_str(), field.c_str(), value, from, &out), secondPointer.get(),
        true);
  return out;
}

std::string DatabaseClient::databaseName() {
  const char* out = nullptr;
  check(second().GetDatabaseName(&out), secondPointer.get(), true);
  return std::string(out);
}

std::string DatabaseClient::version() {
  const char* out = nullptr;
  check(second().GetVersion(&out), secondPointer.get(), true);
  return std::string(out);
}

// Makes no call that could fail, so this is the object's current error text as the last guarded
// call left it. It is empty without the second interface.
std::string DatabaseClient::lastErrorText() { return errorTextOf(secondPointer.get()); }

// Walks slots 0 to count−1 and keeps the slots RecordExists reports, which skips deleted ones. For
// example, with a count of 3 and slot 1 deleted, the result is {0, 2}. Each slot costs one call,
// and any failing call throws out of the walk.
std::vector<int32_t> DatabaseClient::records(const std::string& table) {
  std::vector<int32_t> existing;
  const int count = GetRecordCount(table);
  for (int32_t record = 0; record < count; ++record) {
    if (RecordExists(table, record)) existing.push_back(record);
  }
  return existing;
}

}  // namespace velmora
