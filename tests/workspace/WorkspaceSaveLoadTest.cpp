#include <string>

#include <gtest/gtest.h>

#include "engine/FieldValue.h"
#include "tests/support/TempDir.h"
#include "tests/support/WinCode.h"
#include "tests/xml/XmlTestSupport.h"
#include "workspace/Workspace.h"

using namespace velmora;

namespace {

void defineEmployee(Workspace& workspace) {
  workspace.createTemporaryTable();
  workspace.addField("name", FieldType::String);
  workspace.addField("surname", FieldType::String);
  workspace.addField("age", FieldType::Int);
  workspace.createTable("employee");
}

class WorkspaceSaveLoadTest : public TempDirTest {};

TEST_F(WorkspaceSaveLoadTest, SampleRoundTripsBetweenTwoInstances) {
  Workspace first;
  first.createDatabase("my database", 1);
  defineEmployee(first);
  first.chooseTable("employee");
  first.setString("name", "john");
  first.setString("surname", "doe");
  first.setInt("age", 12);
  first.addRecord(-1);
  const std::string path = dir.file("sample.xml");
  ASSERT_TRUE(first.save(path));
  EXPECT_EQ(readFileBytes(path),
            kDocumentHead +
                "<data><employee><record><name>john</name><surname>doe</surname><age>12</age>"
                "</record></employee></data></database>");

  Workspace second;
  defineEmployee(second);
  ASSERT_TRUE(second.load(path));
  EXPECT_EQ(second.getRecordCount("employee"), 1);
  EXPECT_EQ(second.getString("employee", 0, "name"), "john");
  EXPECT_EQ(second.getString("employee", 0, "surname"), "doe");
  EXPECT_EQ(second.getInt("employee", 0, "age"), 12);
  EXPECT_EQ(second.getDatabase().getName(), "velmora");  // the file's name is not read

  // Loading into the instance that saved: same record, and the current table stays chosen
  // while its temporary record was used up by the load.
  ASSERT_TRUE(first.load(path));
  EXPECT_EQ(first.getRecordCount("employee"), 1);
  EXPECT_WIN_CODE(first.setInt("age", 1), 11);
}

TEST_F(WorkspaceSaveLoadTest, LoadCompactsDeletedRecordSlots) {
  Workspace workspace;
  defineEmployee(workspace);
  for (int age : {1, 2, 3}) {
    workspace.chooseTable("employee");
    workspace.setInt("age", age);
    workspace.addRecord(-1);
  }
  workspace.deleteRecord("employee", 0);
  const std::string path = dir.file("compact.xml");
  ASSERT_TRUE(workspace.save(path));
  ASSERT_TRUE(workspace.load(path));
  EXPECT_EQ(workspace.getRecordCount("employee"), 2);
  EXPECT_EQ(workspace.getInt("employee", 0, "age"), 2);
  EXPECT_EQ(workspace.getInt("employee", 1, "age"), 3);
}

// node (String name, Relation up -> node) with two records and a record pending in its
// temporary record.
void defineNodes(Workspace& workspace) {
  workspace.createTemporaryTable();
  workspace.addField("name", FieldType::String);
  workspace.addRelationField("up", "node");
  workspace.createTable("node");
  for (const char* name : {"root", "leaf"}) {
    workspace.chooseTable("node");
    workspace.setString("name", name);
    workspace.addRecord(-1);
  }
  workspace.chooseTable("node");
  workspace.setString("name", "pending");
}

// Everything a caller sees of the two tables, the temporary record last (adding it).
std::string observe(Workspace& workspace) {
  std::string out;
  for (const char* table : {"employee", "node"}) {
    for (int r = 0; r < workspace.getRecordCount(table); ++r) {
      out += std::string(table) + std::to_string(r) + ":";
      if (!workspace.recordExists(table, r)) continue;
      out += std::string(workspace.getString(table, r, "name")) + ",";
      if (std::string(table) == "node") {
        out += std::to_string(workspace.getRelation(table, r, "up")) + "," +
               std::to_string(workspace.getChildCount(table, r, "node")) + " ";
      }
    }
  }
  const int added = workspace.addRecord(-1);
  return out + "| " + std::string(workspace.getString("node", added, "name"));
}

// Load is all or nothing: whatever makes it fail, or a document that is no database, leaves
// every record, child list and temporary record as they were.
TEST_F(WorkspaceSaveLoadTest, LoadThatFailsChangesNothing) {
  const struct {
    const char* content;  // nullptr: no file
    int code;             // 0: loads nothing, answering false
  } cases[] = {
      {nullptr, 101},
      {"<?xml version=\"1.0\"?><other/>", 0},
      {"<database><info/><data><node><record><name>a</name>", 101},  // cut short
      {"<database><info/><data><ghost><record/></ghost></data></database>", 1},
      {"<database><info/><data><node><record><nome>a</nome></record></node></data></database>", 1},
      {"<database><info/><data><node><record><up>0</up></record><record><up>2</up></record>"
       "</node></data></database>",
       14},
      {"<database><info/><data><node><record><up>-1</up></record></node></data></database>", 14},
  };
  for (const auto& c : cases) {
    Workspace workspace;
    defineEmployee(workspace);
    defineNodes(workspace);
    Workspace untouched;
    defineEmployee(untouched);
    defineNodes(untouched);
    const std::string path = dir.file("case.xml");
    SCOPED_TRACE(c.content != nullptr ? c.content : "no file");
    if (c.content != nullptr) writeFileBytes(path, c.content);
    if (c.code == 0) {
      EXPECT_FALSE(workspace.load(path));
    } else {
      EXPECT_WIN_CODE(workspace.load(c.content != nullptr ? path : dir.file("missing.xml")),
                      c.code);
    }
    EXPECT_EQ(observe(workspace), observe(untouched));
  }
}

// Relations may name records later in the file: a record its successor, two records each
// other, a table described before its target.
TEST_F(WorkspaceSaveLoadTest, RelationsToLaterRecordsLoad) {
  Workspace workspace;
  defineEmployee(workspace);
  defineNodes(workspace);
  const std::string path = dir.file("forward.xml");
  writeFileBytes(path,
                 "<database><info/><data><node>"
                 "<record><name>a</name><up>1</up></record>"
                 "<record><name>b</name><up>0</up></record>"
                 "<record><name>c</name><up>3</up></record>"
                 "<record><name>d</name><up>3</up></record>"
                 "</node></data></database>");
  ASSERT_TRUE(workspace.load(path));
  EXPECT_EQ(workspace.getRecordCount("node"), 4);
  EXPECT_EQ(workspace.getChild("node", 1, "node", 0), 0);
  EXPECT_EQ(workspace.getChild("node", 0, "node", 0), 1);
  EXPECT_EQ(workspace.getChildCount("node", 3, "node"), 2);
  EXPECT_EQ(workspace.getChild("node", 3, "node", 0), 2);
  EXPECT_EQ(workspace.getChild("node", 3, "node", 1), 3);
  workspace.deleteRecord("node", 0);  // the cycle a <-> b goes whole
  EXPECT_FALSE(workspace.recordExists("node", 1));
  EXPECT_TRUE(workspace.recordExists("node", 2));
}

}  // namespace
