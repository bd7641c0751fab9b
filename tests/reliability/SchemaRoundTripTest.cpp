// Random databases saved with their schema open into a fresh instance as themselves: name,
// tables, fields, types, relation targets, records (renumbered as a save does), values and child
// lists, all read back through the raw interface of the built library.
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "velmora/Codes.h"
#include "velmora/IVelmoraDatabase2.h"
#include "velmora/Identifiers.h"

#include "tests/reliability/OperationGenerator.h"
#include "tests/reliability/OperationRunner.h"
#include "tests/reliability/ReferenceModel.h"
#include "tests/support/ServerLibrary.h"
#include "tests/support/TempDir.h"

using namespace velmora;

namespace {

constexpr uint32_t kSeeds = 200;
constexpr size_t kOperationsPerSeed = 120;

// Steers the generator towards databases a schema can carry: no table or field created with a
// name no save writes or that is taken already, no field of another type. (Refusing those is
// tested on its own; here they would leave little to open.)
bool keepsTheSchemaWritable(const Operation& operation, const ReferenceModel& model) {
  const std::string& name = operation.s1;
  const bool unwritable = !modelNameReadsBack(name);
  switch (operation.method) {
    case Method::CreateTable:
      return !unwritable && model.getDatabase().tableNames.indexByName.count(name) == 0;
    case Method::AddField:
    case Method::AddRelationField: {
      if (unwritable) return false;
      if (operation.method == Method::AddField && (operation.a < 0 || operation.a > 2)) {
        return false;
      }
      const auto& temporary = model.getTemporaryTable();
      return !temporary || temporary->names.indexByName.count(name) == 0;
    }
    default:
      return true;
  }
}

IVelmoraDatabase2& second(IVelmoraDatabase* db) {
  void* out = nullptr;
  EXPECT_EQ(db->QueryInterface(IID_IVelmoraDatabase2, &out), S_OK);
  db->Release();  // QueryInterface's reference; the caller's keeps the object alive
  return *static_cast<IVelmoraDatabase2*>(out);
}

// Every child list in the numbering of a saved file (deleted tables and records not counted),
// which is the numbering an opened database has.
std::string childLists(IVelmoraDatabase* db) {
  int32_t tables = 0;
  db->GetTableCount(&tables);
  std::vector<int> existing;                // table slots, in order
  std::vector<std::vector<int>> positions;  // per table slot: record slot -> compacted position
  positions.resize(static_cast<size_t>(tables));
  for (int t = 0; t < tables; ++t) {
    uint8_t exists = 0;
    if (db->TableExists(t, &exists) != S_OK || exists == 0) continue;
    existing.push_back(t);
    int32_t records = 0;
    db->GetRecordCountAt(t, &records);
    int next = 0;
    for (int r = 0; r < records; ++r) {
      db->RecordExistsAt(t, r, &exists);
      positions[t].push_back(exists != 0 ? next++ : -1);
    }
  }
  std::string out;
  for (size_t ti = 0; ti < existing.size(); ++ti) {
    const int t = existing[ti];
    for (size_t r = 0; r < positions[t].size(); ++r) {
      if (positions[t][r] < 0) continue;
      for (size_t ci = 0; ci < existing.size(); ++ci) {
        const int c = existing[ci];
        int32_t count = 0;
        const HRESULT result = db->GetChildCountAt(t, static_cast<int32_t>(r), c, &count);
        if (result != S_OK) continue;
        out += std::to_string(ti) + "." + std::to_string(positions[t][r]) + " in " +
               std::to_string(ci) + ":";
        // A load links children in file order, as Load does, so a list is compared as a set.
        std::vector<int> children;
        for (int n = 0; n < count; ++n) {
          int32_t child = -1;
          db->GetChildAt(t, static_cast<int32_t>(r), c, n, &child);
          const bool known = child >= 0 && static_cast<size_t>(child) < positions[c].size();
          children.push_back(known ? positions[c][child] : -1);
        }
        std::sort(children.begin(), children.end());
        for (const int child : children) out += " " + std::to_string(child);
        out += "\n";
      }
    }
  }
  return out;
}

class SchemaRoundTripTest : public TempDirTest {
 protected:
  void SetUp() override { ASSERT_TRUE(server.loaded()) << dlerror(); }
  ServerLibrary server{VELMORA_SERVER_LIBRARY};
};

}  // namespace

// Every database the interface builds either saves, with and without its schema, and comes back
// as itself (opened into a bare instance, or loaded into the same definitions), or is refused
// by the save with 16, leaving no file. One seed in four keeps the names and types no file can
// carry.
TEST_F(SchemaRoundTripTest, EverySavedDatabaseOpensAsItself) {
  int opened = 0;
  int refused = 0;
  for (uint32_t seed = 1; seed <= kSeeds && !HasFailure(); ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const bool steered = seed % 4 != 0;
    OperationGenerator generator(seed);
    ReferenceModel model;
    std::vector<Operation> sequence;
    while (sequence.size() < kOperationsPerSeed) {
      Operation operation = generator.next(model);
      if (steered && !keepsTheSchemaWritable(operation, model)) continue;
      model.apply(operation);
      sequence.push_back(std::move(operation));
    }
    const std::string work = dir.file("run" + std::to_string(seed));
    OperationRunner runner([this] { return server.create(); }, work);
    for (const Operation& operation : sequence) runner.step(operation);

    IVelmoraDatabase* original = runner.getInstance();
    const std::string file = dir.file("schema.xml");
    ::unlink(file.c_str());
    uint8_t flag = 0;
    const HRESULT saved = second(original).SaveWithSchema(file.c_str(), &flag);
    if (saved != S_OK) {
      EXPECT_EQ(saved, engineCode(16));
      EXPECT_NE(::access(file.c_str(), F_OK), 0) << "a refused save left a file";
      ++refused;
      continue;
    }
    IVelmoraDatabase* copy = server.create();
    ASSERT_NE(copy, nullptr);
    const std::string bytes = readFileBytes(file);
    ASSERT_EQ(second(copy).Open(file.c_str(), &flag), S_OK) << bytes;
    EXPECT_EQ(flag, 1);
    const std::string again = dir.file("again.xml");
    ASSERT_EQ(second(copy).SaveWithSchema(again.c_str(), &flag), S_OK);
    EXPECT_EQ(readFileBytes(again), bytes);
    const char* names[2] = {nullptr, nullptr};
    ASSERT_EQ(second(original).GetDatabaseName(&names[0]), S_OK);
    ASSERT_EQ(second(copy).GetDatabaseName(&names[1]), S_OK);
    EXPECT_STREQ(names[0], names[1]);
    EXPECT_EQ(childLists(copy), childLists(original));
    copy->Release();

    // Saved without the schema and loaded into the same definitions.
    const std::string plain = dir.file("plain.xml");
    ASSERT_EQ(original->Save(plain.c_str(), &flag), S_OK);
    const std::string tablesOnly = dir.file("tables.xml");
    writeFileBytes(tablesOnly,
                   bytes.substr(0, bytes.find("</info>")) + "</info><data/></database>");
    IVelmoraDatabase* loaded = server.create();
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(second(loaded).Open(tablesOnly.c_str(), &flag), S_OK);
    ASSERT_EQ(loaded->Load(plain.c_str(), &flag), S_OK) << readFileBytes(plain);
    EXPECT_EQ(flag, 1);
    ASSERT_EQ(second(loaded).SaveWithSchema(again.c_str(), &flag), S_OK);
    EXPECT_EQ(readFileBytes(again), bytes);
    EXPECT_EQ(childLists(loaded), childLists(original));
    loaded->Release();
    ++opened;
  }
  printf("[ reliability ] schema round trip: %d databases came back as saved, %d refused with 16\n",
         opened, refused);
  EXPECT_GT(opened, static_cast<int>(kSeeds) / 4);
  EXPECT_GT(refused, 0);
}
