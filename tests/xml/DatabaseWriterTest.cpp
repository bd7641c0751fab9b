// Saving straight from the records against building the document and writing it: the same bytes
// for any database, and the same code, before any file is touched, for one that cannot be saved.
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/Errors.h"
#include "tests/support/TempDir.h"
#include "tests/support/WinCode.h"
#include "tests/support/xmltree/XmlNode.h"
#include "tests/support/xmltree/XmlTreeWriter.h"
#include "tests/xml/XmlTestSupport.h"
#include "xml/Persistence.h"

using namespace velmora;

namespace {

std::string built(Database& database) {
  std::string out;
  writeXml(buildXmlDocument(database, "").get(), out);
  return out;
}

std::string codeOf(const std::function<void()>& step) {
  try {
    step();
    return "ok";
  } catch (const Win::Exception& e) {
    return "code " + std::to_string(e.getCode());
  }
}

class DatabaseWriterTest : public TempDirTest {};

TEST_F(DatabaseWriterTest, RandomDatabasesAreWrittenAsTheirDocument) {
  const char* const texts[] = {"", "a", "R&D <b>", "]]>", "x]]>y", "\r\n", " ", "&amp;", "\xff"};
  std::mt19937 random(7);
  for (int round = 0; round < 60; ++round) {
    Database database(texts[random() % 9], 1);
    addTable(database, "dept",
             {{"title", FieldType::String}, {"parent", FieldType::Relation, "dept"}});
    addTable(database, "gone", {{"x", FieldType::Int}});
    addTable(database, "person",
             {{"name", FieldType::String},
              {"age", FieldType::Int},
              {"dept", FieldType::Relation, "dept"},
              {"size", FieldType::Long},
              {"odd", 9}});
    addTable(database, "empty", {{"y", FieldType::String}});
    addTable(database, "fieldless", {});
    if (round % 3 == 0) database.deleteTable(1);
    Table& departments = database.tableByName("dept");
    Table& people = database.tableByName("person");
    Table& fieldless = database.tableByName("fieldless");
    const int departmentCount = 1 + static_cast<int>(random() % 6);
    for (int d = 0; d < departmentCount; ++d) {
      departments.createTemporaryRecord();
      departments.setString("title", texts[random() % 9]);
      departments.setRelation("parent", static_cast<int>(random() % (d + 1)));
      departments.addRecord(-1);
    }
    for (int p = static_cast<int>(random() % 12); p > 0; --p) {
      people.createTemporaryRecord();
      if (random() % 4 != 0) people.setString("name", texts[random() % 9]);
      people.setInt("age", static_cast<int>(random()));
      people.setRelation("dept", static_cast<int>(random() % departmentCount));
      people.setLong("size", -static_cast<int>(random() % 1000));
      people.addRecord(-1);
    }
    if (round % 2 == 0) fieldless.addRecord(-1);
    // Deleted records leave slots the file skips and the renumbering closes.
    if (departmentCount > 1 && random() % 2 == 0) departments.deleteRecord(departmentCount - 1);
    if (people.recordExists(1)) people.deleteRecord(1);

    SCOPED_TRACE(round);
    const std::string path = dir.file("saved.xml");
    ASSERT_TRUE(saveDatabase(database, path));
    EXPECT_EQ(readFileBytes(path), built(database));
  }
}

// No call leaves a relation that cannot be written (a refused one stores nothing, a relation
// target cannot be deleted): what is left to refuse is a name the reader would not read back.
TEST_F(DatabaseWriterTest, UnwritableNamesAreRefusedAndTouchNoFile) {
  const std::string path = dir.file("saved.xml");
  writeFileBytes(path, "old");
  Database spaced("d", 1);
  addTable(spaced, "dept", {{"title", FieldType::String}});
  addTable(spaced, "a b", {{"dept", FieldType::Relation, "dept"}});
  Database twice("d", 1);
  addTable(twice, "dept", {{"title", FieldType::String}});
  addTable(twice, "dept", {{"title", FieldType::String}});
  for (Database* database : {&spaced, &twice}) {
    EXPECT_EQ(codeOf([&] { saveDatabase(*database, path); }), "code 16");
    EXPECT_EQ(readFileBytes(path), "old");
    EXPECT_EQ(listDirectory(dir.path()), std::vector<std::string>{"saved.xml"});
  }
}

}  // namespace
