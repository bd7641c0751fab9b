/*
 * Drives a database instance and a reference model with the same operations and reports the first
 * disagreement as text. OperationRunner::step applies each operation to the model to get the
 * expected outcome, makes the matching interface call through call, and checks result codes,
 * out-parameters and, after file operations, the files in the work directory. compareState and
 * compareFinds replay many read-only queries and searches derived from the model's current
 * contents. runSequence runs a list on a freshly emptied directory with a new runner and stops at
 * the first failing step. shrinkSequence reruns it many times to cut a failing list down to a
 * shorter one that still fails.
 */
#include "tests/reliability/OperationRunner.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "velmora/Identifiers.h"

namespace velmora {

namespace {

// Out-parameters start at these values so that a write on a failed call, or no write on a
// successful one, can be seen; the text sentinel is compared by pointer, not by content.
constexpr int32_t kIntSentinel = 0x5A5A5A5A;
constexpr uint8_t kBoolSentinel = 0xA5;
const char kTextSentinel[] = "sentinel";
constexpr int kShrinkBudget = 4000;  // sequence runs one shrink may spend

// Formats the value's bit pattern as eight hex digits, so -1 prints as 0xFFFFFFFF.
std::string hex(int32_t value) {
  char text[16];
  snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
  return text;
}

// Yields nothing for a missing path or for anything that is not a regular file, such as the
// directory slot, so those read as absent; the buffer is cut to the bytes fread actually returned.
std::optional<std::string> readFile(const std::string& path) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  FILE* file = fopen(path.c_str(), "rb");
  if (file == nullptr) return std::nullopt;
  std::string bytes(static_cast<size_t>(status.st_size), '\0');
  bytes.resize(fread(bytes.data(), 1, bytes.size(), file));
  fclose(file);
  return bytes;
}

// If the file cannot be opened, nothing is written and nothing is reported; only the later file
// comparison would notice.
void writeFile(const std::string& path, const std::string& bytes) {
  FILE* file = fopen(path.c_str(), "wb");
  if (file == nullptr) return;
  fwrite(bytes.data(), 1, bytes.size(), file);
  fclose(file);
}

// Fills only the method, the four integers and s1; every other member keeps Operation's defaults.
Operation readOnly(Method method, int32_t a = 0, int32_t b = 0, int32_t c = 0, int32_t d = 0,
                   std::string s1 = std::string()) {
  Operation op;
  op.method = method;
  op.a = a;
  op.b = b;
  op.c = c;
  op.d = d;
  op.s1 = std::move(s1);
  return op;
}

}  // namespace

// Holds the one reference the factory returns, which the destructor releases.
OperationRunner::OperationRunner(const InstanceFactory& factory, std::string workDirectory)
    : instance(factory()), directory(std::move(workDirectory)) {
  std::filesystem::create_directories(path(3));  // the slot that names a directory
}

OperationRunner::~OperationRunner() {
  if (instance != nullptr) instance->Release();
}

// Every slot, whether a file or the directory slot, lives directly inside the work directory.
std::string OperationRunner::path(int slot) const { return directory + "/" + fileSlotName(slot); }

// Aborts the whole process, not just the step, when the instance does not expose
// IID_IVelmoraDatabase2.
IVelmoraDatabase2& OperationRunner::second() const {
  void* out = nullptr;
  if (instance->QueryInterface(IID_IVelmoraDatabase2, &out) != S_OK) abort();
  // QueryInterface adds a reference under COM rules, so dropping one here leaves the count
  // unchanged after each call.
  instance->Release();  // the runner's own reference keeps the object
  return *static_cast<IVelmoraDatabase2*>(out);
}

// Makes the one interface call that an operation names. It sets problem only for misbehaviour that
// needs no model: out-parameters touched on failure, or bad ones on success. Comparing against
// expectations is left to step.
Outcome OperationRunner::call(const Operation& op, std::string& problem) {
  ++calls;
  int32_t outInt = kIntSentinel;
  uint8_t outBool = kBoolSentinel;
  const char* outText = kTextSentinel;
  // FirstText nulls both t1 and the file path f, so file methods get a null name too; Out nulls
  // all three out pointers at once.
  const bool nullText = op.nullArgument == NullArgument::FirstText;
  const bool nullOut = op.nullArgument == NullArgument::Out;
  const char* t1 = nullText ? nullptr : op.s1.c_str();
  const char* t2 = op.s2.c_str();
  int32_t* oi = nullOut ? nullptr : &outInt;
  uint8_t* ob = nullOut ? nullptr : &outBool;
  const char** ot = nullOut ? nullptr : &outText;
  // A slot outside the range yields an empty path rather than null, so f points to an empty string
  // unless FirstText applies.
  const std::string file = op.a >= 0 && op.a < kFileSlotCount ? path(op.a) : std::string();
  const char* f = nullText ? nullptr : file.c_str();
  IVelmoraDatabase& db = *instance;

  Outcome outcome;
  HRESULT& r = outcome.result;
  switch (op.method) {
    case Method::CreateDatabase:
      r = db.CreateDatabase(t1, op.a);
      break;
    case Method::CreateTemporaryTable:
      r = db.CreateTemporaryTable();
      break;
    case Method::AddField:
      r = db.AddField(t1, op.a, oi);
      break;
    case Method::AddRelationField:
      r = db.AddRelationField(t1, t2, oi);
      break;
    case Method::CreateTable:
      r = db.CreateTable(t1, oi);
      break;
    case Method::ChooseTableAt:
      r = db.ChooseTableAt(op.a);
      break;
    case Method::ChooseTable:
      r = db.ChooseTable(t1);
      break;
    case Method::SetStringAt:
      r = db.SetStringAt(op.a, t1);
      break;
    case Method::SetIntAt:
      r = db.SetIntAt(op.a, op.b);
      break;
    case Method::SetLongAt:
      r = db.SetLongAt(op.a, op.b);
      break;
    case Method::SetString:
      r = db.SetString(t1, t2);
      break;
    case Method::SetLong:
      r = db.SetLong(t1, op.a);
      break;
    case Method::SetInt:
      r = db.SetInt(t1, op.a);
      break;
    case Method::SetRelationAt:
      r = db.SetRelationAt(op.a, op.b);
      break;
    case Method::SetRelation:
      r = db.SetRelation(t1, op.a);
      break;
    case Method::AddRecord:
      r = db.AddRecord(oi, op.a);
      break;
    case Method::RecordExistsAt:
      r = db.RecordExistsAt(op.a, op.b, ob);
      break;
    case Method::RecordExists:
      r = db.RecordExists(t1, op.a, ob);
      break;
    case Method::GetRecordCountAt:
      r = db.GetRecordCountAt(op.a, oi);
      break;
    case Method::GetRecordCount:
      r = db.GetRecordCount(t1, oi);
      break;
    case Method::DeleteRecordAt:
      r = db.DeleteRecordAt(op.a, op.b);
      break;
    case Method::DeleteRecord:
      r = db.DeleteRecord(t1, op.a);
      break;
    case Method::GetFieldTypeAt:
      r = db.GetFieldTypeAt(op.a, t1, oi);
      break;
    case Method::GetFieldType:
      r = db.GetFieldType(t1, t2, oi);
      break;
    case Method::GetRelationTargetAt:
      r = db.GetRelationTargetAt(op.a, op.b, ot);
      break;
    case Method::GetRelationTarget:
      r = db.GetRelationTarget(t1, op.a, ot);
      break;
    case Method::GetFieldIndexAt:
      r = db.GetFieldIndexAt(op.a, t1, oi);
      break;
    case Method::GetFieldIndex:
      r = db.GetFieldIndex(t1, t2, oi);
      break;
    case Method::GetFieldNameAt:
      r = db.GetFieldNameAt(op.a, op.b, ot);
      break;
    case Method::GetFieldName:
      r = db.GetFieldName(t1, op.a, ot);
      break;
    case Method::GetFieldCountAt:
      r = db.GetFieldCountAt(op.a, oi);
      break;
    case Method::GetFieldCount:
      r = db.GetFieldCount(t1, oi);
      break;
    case Method::GetIntAt:
      r = db.GetIntAt(op.a, op.b, op.c, oi);
      break;
    case Method::GetInt:
      r = db.GetInt(t1, op.a, t2, oi);
      break;
    case Method::GetLongAt:
      r = db.GetLongAt(op.a, op.b, op.c, oi);
      break;
    case Method::GetLong:
      r = db.GetLong(t1, op.a, t2, oi);
      break;
    case Method::GetStringAt:
      r = db.GetStringAt(op.a, op.b, op.c, ot);
      break;
    case Method::GetString:
      r = db.GetString(t1, op.a, t2, ot);
      break;
    case Method::GetRelationAt:
      r = db.GetRelationAt(op.a, op.b, op.c, oi);
      break;
    case Method::GetRelation:
      r = db.GetRelation(t1, op.a, t2, oi);
      break;
    case Method::GetChildCountAt:
      r = db.GetChildCountAt(op.a, op.b, op.c, oi);
      break;
    case Method::GetChildCount:
      r = db.GetChildCount(t1, op.a, t2, oi);
      break;
    case Method::GetChildAt:
      r = db.GetChildAt(op.a, op.b, op.c, op.d, oi);
      break;
    case Method::GetChild:
      r = db.GetChild(t1, op.a, t2, op.b, oi);
      break;
    case Method::Load:
      r = db.Load(f, ob);
      break;
    case Method::Save:
      r = db.Save(f, ob);
      break;
    case Method::ClearAllRecords:
      r = db.ClearAllRecords();
      break;
    case Method::TableExists:
      r = db.TableExists(op.a, ob);
      break;
    case Method::GetTableIndex:
      r = db.GetTableIndex(t1, oi);
      break;
    case Method::GetTableName:
      r = db.GetTableName(op.a, ot);
      break;
    case Method::DeleteTable:
      r = db.DeleteTable(op.a);
      break;
    case Method::GetTableCount:
      r = db.GetTableCount(oi);
      break;
    case Method::SaveWithSchema:
      r = second().SaveWithSchema(f, ob);
      break;
    case Method::FindString:
      // op.a picks the searched text through findValue; the temporary string lives until the whole
      // call returns.
      r = second().FindString(t1, t2, findValue(op.a).c_str(), op.b, oi);
      break;
    case Method::FindInt:
      r = second().FindInt(t1, t2, op.a, op.b, oi);
      break;
    case Method::GetDatabaseName:
      r = second().GetDatabaseName(ot);
      break;
    case Method::Open:
      r = second().Open(f, ob);
      break;
    case Method::TruncateFile:
    case Method::PatchFile: {
      // Only ordinary slots that exist as regular files are edited. Otherwise the scratch file is
      // removed and the default outcome is returned, with no out checks.
      std::optional<std::string> source = fileSlotIsOrdinary(op.a) ? readFile(file) : std::nullopt;
      if (!source) {
        std::filesystem::remove(path(kScratchFileSlot));
        return outcome;
      }
      // Truncating keeps a prefix. Patching sets one byte to the low 8 bits of c at b taken
      // unsigned modulo the size: b = 23 on a 10-byte file hits index 3, and b = -1 wraps to index
      // 5. An empty file is written back unchanged.
      if (op.method == Method::TruncateFile) {
        // The length is clamped to 0..size: b = -5 gives an empty file, b = 3 on a 10-byte file
        // keeps 3 bytes, and a larger b keeps them all.
        source->resize(std::min(source->size(), static_cast<size_t>(std::max(op.b, 0))));
      } else if (!source->empty()) {
        (*source)[static_cast<uint32_t>(op.b) % source->size()] = static_cast<char>(op.c & 0xFF);
      }
      // The edited bytes always go to the scratch slot, so the source file stays as it was.
      writeFile(path(kScratchFileSlot), *source);
      return outcome;
    }
  }

  const OutKind kind = signatureOf(op.method).out;
  // A changed sentinel means the callee wrote through an out pointer even though it failed.
  if (r != S_OK) {
    if (outInt != kIntSentinel || outBool != kBoolSentinel || outText != kTextSentinel) {
      problem = "out-parameter written although the call failed";
    }
    return outcome;
  }
  // Only the out kind that the signature declares is copied; the other sentinels are ignored on
  // success.
  if (kind == OutKind::Int) outcome.number = outInt;
  if (kind == OutKind::Bool) {
    outcome.number = outBool;
    if (outBool > 1) problem = "out bool is neither 0 nor 1";
  }
  if (kind == OutKind::Text) {
    // A null pointer and the untouched sentinel pointer both count as no text returned.
    if (outText == nullptr || outText == kTextSentinel) {
      problem = "out text not set";
    } else {
      outcome.text = outText;
    }
  }
  return outcome;
}

// Returns an empty string when the call matches the model; otherwise it returns describe(op)
// followed by the first problem found.
std::string OperationRunner::step(const Operation& op) {
  // The model is applied for every operation, before the real call and whatever that call does.
  const Outcome expected = model.apply(op);
  std::string problem;
  const Outcome actual = call(op, problem);
  // A problem from call takes precedence over a result mismatch, and outputs are compared only
  // once both sides agree the call succeeded.
  if (problem.empty() && actual.result != expected.result) {
    problem = "result " + hex(actual.result) + ", expected " + hex(expected.result);
  } else if (problem.empty() && actual.result == S_OK) {
    const OutKind kind = signatureOf(op.method).out;
    if ((kind == OutKind::Int || kind == OutKind::Bool) && actual.number != expected.number) {
      problem =
          "out " + std::to_string(actual.number) + ", expected " + std::to_string(expected.number);
    }
    // For a text mismatch only the two lengths are reported, not the texts.
    if (kind == OutKind::Text && actual.text != expected.text) {
      problem = "out text differs (" + std::to_string(actual.text.size()) + " bytes, expected " +
                std::to_string(expected.text.size()) + ")";
    }
  }
  // Files are compared only when nothing else failed and the method can change what is on disk.
  if (problem.empty() && (op.method == Method::Save || op.method == Method::SaveWithSchema ||
                          op.method == Method::Load || op.method == Method::TruncateFile ||
                          op.method == Method::PatchFile)) {
    problem = compareFiles();
  }
  return problem.empty() ? problem : describe(op) + ": " + problem;
}

std::string OperationRunner::compareFiles() {
  // The directory slot's name is always allowed, so its presence is never reported as a leftover.
  std::set<std::string> expectedNames = {fileSlotName(3)};
  for (int slot = 0; slot < kFileSlotCount; ++slot) {
    if (!fileSlotIsOrdinary(slot)) continue;
    const std::optional<std::string> expected = model.fileContent(slot);
    const std::optional<std::string> actual = readFile(path(slot));
    if (expected) expectedNames.insert(fileSlotName(slot));
    // Presence is compared first, and the first slot that disagrees ends the check.
    if (expected.has_value() != actual.has_value()) {
      return std::string("file ") + fileSlotName(slot) +
             (expected ? " is missing" : " exists unexpectedly");
    }
    if (expected && *expected != *actual) {
      size_t at = 0;
      // at becomes the first differing index, or the shorter length when one file is a prefix of
      // the other: expected "abcd" and actual "abXd" give 2, with excerpts "Xd" and "cd".
      while (at < expected->size() && at < actual->size() && (*expected)[at] == (*actual)[at]) {
        ++at;
      }
      return std::string("file ") + fileSlotName(slot) + " differs from byte " +
             std::to_string(at) + ": got \"" + actual->substr(at, 40) + "\", expected \"" +
             expected->substr(at, 40) + "\"";
    }
  }
  // Any entry whose name is neither an expected slot file nor the directory slot fails the check,
  // including files of non-ordinary slots.
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (expectedNames.count(name) == 0) return "unexpected file " + name + " left behind";
  }
  return std::string();
}

// Queues every read the model can answer, including one index past each end, then runs them
// through step so each result is checked against the model.
std::string OperationRunner::compareState() {
  const ModelDatabase& database = model.getDatabase();
  std::vector<Operation> reads;
  const int tables = static_cast<int>(database.tables.size());
  reads.push_back(readOnly(Method::GetTableCount));
  // t runs up to the table count inclusive so the out-of-range table is probed; deleted tables,
  // held as null, get only the existence and name reads.
  for (int t = 0; t <= tables; ++t) {
    reads.push_back(readOnly(Method::TableExists, t));
    reads.push_back(readOnly(Method::GetTableName, t));
    const ModelTable* table = t < tables ? database.tables[t].get() : nullptr;
    if (table == nullptr) continue;
    reads.push_back(readOnly(Method::GetRecordCountAt, t));
    reads.push_back(readOnly(Method::GetFieldCountAt, t));
    const ModelDefinition& definition = table->definition;
    // When f equals the field count, only GetFieldNameAt is probed past the end before the loop
    // breaks.
    for (int f = 0; f <= definition.getFieldCount(); ++f) {
      reads.push_back(readOnly(Method::GetFieldNameAt, t, f));
      if (f == definition.getFieldCount()) break;
      const std::string& name = definition.names.nameByIndex.at(f);
      // Name-based lookups pass the field name as s1, with the table index in a.
      reads.push_back(readOnly(Method::GetFieldTypeAt, t, 0, 0, 0, name));
      reads.push_back(readOnly(Method::GetFieldIndexAt, t, 0, 0, 0, name));
      reads.push_back(readOnly(Method::GetRelationTargetAt, t, f));
    }
    // Records are probed up to the longest of the record list and every child link list, plus one,
    // so link lists longer than the record list are still covered.
    size_t lists = table->records.size();
    for (const auto& links : table->childLinks) lists = std::max(lists, links.size());
    std::set<int> children(table->childTables.begin(), table->childTables.end());
    for (int r = 0; r <= static_cast<int>(lists); ++r) {
      reads.push_back(readOnly(Method::RecordExistsAt, t, r));
      if (r < static_cast<int>(table->records.size()) && table->records[r]) {
        for (int f = 0; f < definition.getFieldCount(); ++f) {
          // Type codes 0 to 3 select the int, string, long and relation getters; any other code is
          // read with GetIntAt.
          static const Method kGetters[] = {Method::GetIntAt, Method::GetStringAt,
                                            Method::GetLongAt, Method::GetRelationAt};
          const int type = definition.types[f];
          reads.push_back(
              readOnly(type >= 0 && type <= 3 ? kGetters[type] : Method::GetIntAt, t, r, f));
        }
      }
      // The set visits each child table once even if childTables lists it twice, and k is its
      // first position there.
      for (const int c : children) {
        reads.push_back(readOnly(Method::GetChildCountAt, t, r, c));
        const int k =
            static_cast<int>(std::find(table->childTables.begin(), table->childTables.end(), c) -
                             table->childTables.begin());
        const auto& links = table->childLinks[k];
        const int count =
            r < static_cast<int>(links.size()) ? static_cast<int>(links[r].size()) : 0;
        // position runs up to count inclusive, probing one past the last child.
        for (int position = 0; position <= count; ++position) {
          reads.push_back(readOnly(Method::GetChildAt, t, r, c, position));
        }
      }
    }
  }
  // All reads are built first and run afterwards; the first failure stops the check.
  for (const Operation& read : reads) {
    std::string problem = step(read);
    if (!problem.empty()) return "state check: " + problem;
  }
  return std::string();
}

// For every live named table and every field of type 0 to 3, searches for each value held plus one
// value held by no record, from several start positions.
std::string OperationRunner::compareFinds() {
  const ModelDatabase& database = model.getDatabase();
  const std::vector<std::string>& pool = textPool();
  for (const auto& [t, tableName] : database.tableNames.nameByIndex) {
    if (t >= static_cast<int>(database.tables.size()) || database.tables[t] == nullptr) continue;
    const ModelTable& table = *database.tables[t];
    const ModelDefinition& definition = table.definition;
    for (int f = 0; f < definition.getFieldCount(); ++f) {
      const int type = definition.types[f];
      if (type < 0 || type > 3) continue;
      // Type 1 fields are searched by text, with the value being an index into textPool; other
      // types are searched by number.
      const bool byText = type == 1;
      // Per value searched (a pool index for texts, the number otherwise), its records.
      std::map<int32_t, std::vector<int>> holders;
      for (int r = 0; r < static_cast<int>(table.records.size()); ++r) {
        if (!table.records[r]) continue;
        const ModelCell& cell = *(*table.records[r])[f];
        if (!byText) {
          holders[cell.number].push_back(r);
          continue;
        }
        for (int i = 0; i < static_cast<int>(pool.size()); ++i) {
          // A cell whose text is not in the pool adds no entry; if the pool holds equal entries,
          // each of their indices gets the record.
          if (pool[i] == cell.text) holders[i].push_back(r);
        }
      }
      // absent is the smallest non-negative value with no holder, such as 2 when 0 and 1 are held;
      // it is added with no records so a search that finds nothing is checked too.
      int32_t absent = 0;
      while (holders.count(absent) != 0) ++absent;
      holders[absent];
      for (const auto& [value, records] : holders) {
        std::vector<int32_t> froms = {0};
        // Records come in ascending order, so holders 2, 5 and 9 give starts 0, 3 and 9: from the
        // beginning, just past the first hit, and at the last hit.
        if (!records.empty()) froms.insert(froms.end(), {records.front() + 1, records.back()});
        for (const int32_t from : froms) {
          Operation find;
          find.method = byText ? Method::FindString : Method::FindInt;
          find.s1 = tableName;
          find.s2 = definition.names.nameOf(f);
          find.a = value;
          find.b = from;
          std::string problem = step(find);
          if (!problem.empty()) return "search check: " + problem;
        }
      }
    }
  }
  return std::string();
}

// Empties the directory so that compareFiles sees only the files made by the current run.
void resetDirectory(const std::string& directory) {
  std::filesystem::remove_all(directory);
  std::filesystem::create_directories(directory);
}

SequenceResult runSequence(const InstanceFactory& factory, const std::string& directory,
                           const std::vector<Operation>& operations) {
  resetDirectory(directory);
  // A new runner means a new instance from the factory for every run.
  OperationRunner runner(factory, directory);
  SequenceResult result;
  for (size_t i = 0; i < operations.size(); ++i) {
    const Method method = operations[i].method;
    std::string problem = runner.step(operations[i]);
    // Full state checks run only after Load and Open; the other steps rely on the final check.
    if (problem.empty() && (method == Method::Load || method == Method::Open)) {
      problem = runner.compareState();
    }
    // Searches are rechecked after any step that adds or removes records or tables, or that loads
    // contents from a file.
    if (problem.empty() &&
        (method == Method::AddRecord || method == Method::DeleteRecord ||
         method == Method::DeleteRecordAt || method == Method::ClearAllRecords ||
         method == Method::DeleteTable || method == Method::Load || method == Method::Open)) {
      problem = runner.compareFinds();
    }
    if (!problem.empty()) {
      result.passed = false;
      result.failingStep = i;
      result.problem = problem;
      return result;
    }
  }
  // A final full comparison catches differences the per-step checks missed; its failure is charged
  // to the last step, or to 0 for an empty list.
  std::string problem = runner.compareState();
  if (!problem.empty()) {
    result.passed = false;
    result.failingStep = operations.empty() ? 0 : operations.size() - 1;
    result.problem = problem;
  }
  return result;
}

std::vector<Operation> shrinkSequence(const InstanceFactory& factory, const std::string& directory,
                                      std::vector<Operation> operations) {
  SequenceResult result = runSequence(factory, directory, operations);
  // A passing list is returned unchanged; a failing one is first cut just after its failing step.
  if (result.passed) return operations;
  operations.resize(result.failingStep + 1);
  // Each rerun spends one unit, so a shrink stops after 4000 runs even if a smaller failing list
  // exists.
  int budget = kShrinkBudget;
  // Removes ever smaller chunks while the run still fails; repeats until nothing goes.
  for (bool shrunk = true; shrunk && budget > 0;) {
    shrunk = false;
    // Chunk sizes halve from half the list down to 1, so with 8 operations the sizes tried are 4,
    // 2 and 1.
    for (size_t chunk = std::max<size_t>(operations.size() / 2, 1); chunk >= 1 && budget > 0;
         chunk /= 2) {
      size_t start = 0;
      while (start < operations.size() && budget > 0) {
        // candidate is the list without the operations in [start, end).
        std::vector<Operation> candidate(operations.begin(), operations.begin() + start);
        const size_t end = std::min(operations.size(), start + chunk);
        candidate.insert(candidate.end(), operations.begin() + end, operations.end());
        --budget;
        const SequenceResult tried = runSequence(factory, directory, candidate);
        // Any failure counts, not only the original problem. The kept list is cut at its new
        // failing step, and start stays put because later operations have moved into that place.
        if (!tried.passed) {
          candidate.resize(tried.failingStep + 1);
          operations = std::move(candidate);
          shrunk = true;
        } else {
          // start advances past a chunk only when removing it made the run pass.
          start += chunk;
        }
      }
    }
  }
  return operations;
}

}  // namespace velmora
