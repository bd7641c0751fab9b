// The names a save refuses to write.
#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/Errors.h"
#include "tests/support/TempDir.h"
#include "tests/support/WinCode.h"
#include "tests/xml/XmlTestSupport.h"
#include "xml/NameRule.h"
#include "xml/Persistence.h"

using namespace velmora;

namespace {

class SaveTargetTest : public TempDirTest {
 protected:
  SaveTargetTest() { addEmployee(addEmployeeTable(database), "john", "doe", 12); }

  std::string saved() {  // the bytes this database saves as, through a plain file
    const std::string path = dir.file("plain.xml");
    saveDatabase(database, path);
    std::string bytes = readFileBytes(path);
    ::unlink(path.c_str());
    return bytes;
  }

  Database database{"my database", 1};
};

}  // namespace

// A table named so that its tag closed early planted records in another table (#14); one whose
// name only began like another's ("a b", "a=b") loaded into that one.
TEST_F(SaveTargetTest, NamesThatWouldNotReadBackAreRefusedBeforeTheFileIsTouched) {
  const std::string path = dir.file("saved.xml");
  const char* const refused[] = {
      "",
      "<",
      ">",
      "/",
      "a<b",
      "ab>",
      "a/b",
      "/a",
      "a/",
      "!a",
      "?a",
      "!",
      "?",
      "a b",
      " a",
      "a\tb",
      "a&b",
      "a\"b",
      "a'b",
      "a=b",
      "a:b",
      "a!",
      "a?b",
      "\x01",
      "x/><employee><record><name>injected</name></record></employee><x"};
  for (const char* name : refused) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(isWritableName(name));
    for (const bool asField : {false, true}) {
      writeFileBytes(path, "earlier");
      Database named("d", 1);
      addEmployeeTable(named);
      if (asField) {
        addTable(named, "t", {{"ok", FieldType::Int}, {name, FieldType::String}});
      } else {
        addTable(named, name, {{"ok", FieldType::Int}});  // no records: a name alone is enough
      }
      EXPECT_WIN_CODE(saveDatabase(named, path), 16);
      EXPECT_EQ(readFileBytes(path), "earlier");
      EXPECT_EQ(listDirectory(dir.path()), std::vector<std::string>{"saved.xml"});
    }
  }
  // Letters, digits, "_", "-", "." and UTF-8 bytes read back. A deleted table's name is never
  // written, so it does not count.
  for (const char* name : {"a-b", "a.b", "1a", "\xc3\xa9t\xc3\xa9", "\xe4\xb9\xa6", "record"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(isWritableName(name));
    Database named("d", 1);
    addTable(named, name, {{name, FieldType::Int}});
    named.deleteTable(addTable(named, "/gone", {{"", FieldType::Int}}).getIndex());
    EXPECT_TRUE(saveDatabase(named, path));
    EXPECT_NE(readFileBytes(path).find("<data><" + std::string(name) + "/></data>"),
              std::string::npos);
  }
  // Two live tables of one name, or two fields of one table, would read back into one of them.
  Database tables("d", 1);
  addTable(tables, "t", {{"f", FieldType::Int}});
  addTable(tables, "t", {{"g", FieldType::Int}});
  Database fields("d", 1);
  addTable(fields, "t", {{"f", FieldType::Int}, {"f", FieldType::String}});
  for (const Database* twice : {&tables, &fields}) {
    writeFileBytes(path, "earlier");
    EXPECT_WIN_CODE(saveDatabase(*twice, path), 16);
    EXPECT_WIN_CODE(saveDatabaseWithSchema(*twice, path), 16);
    EXPECT_EQ(readFileBytes(path), "earlier");
  }
  EXPECT_TRUE(saveDatabase(database, path));  // the sample's names
}
