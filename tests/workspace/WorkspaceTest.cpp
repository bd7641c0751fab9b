/*
 * Checks Workspace's staged building, where each step answers a Win code that EXPECT_WIN_CODE
 * compares. Fields go into a temporary table, which createTable turns into a real table. Choosing
 * a table gives it a temporary record; the set calls fill it and addRecord turns it into a record,
 * after which both must be started again. Each test has its own Workspace, and defineEmployee
 * builds one table named employee with fields name, surname and age, passing field types as plain
 * integers.
 */
#include <gtest/gtest.h>

#include "tests/support/WinCode.h"
#include "workspace/Workspace.h"

using namespace velmora;

namespace {

class WorkspaceTest : public ::testing::Test {
 protected:
  // Calling it twice gives two tables both named employee, which the test on deleting another
  // table relies on.
  void defineEmployee() {
    workspace.createTemporaryTable();
    workspace.addField("name", 1);
    workspace.addField("surname", 1);
    workspace.addField("age", 0);
    workspace.createTable("employee");
  }
  Workspace workspace;
};

}  // namespace

// With no temporary table or record yet, record calls answer 4, building calls answer 3, and the
// database keeps its default name.
TEST_F(WorkspaceTest, NewInstanceRefusesBuildingBeforeSetup) {
  EXPECT_WIN_CODE(workspace.setInt("age", 1), 4);
  EXPECT_WIN_CODE(workspace.setStringAt(0, "x"), 4);
  EXPECT_WIN_CODE(workspace.addRecord(-1), 4);
  EXPECT_WIN_CODE(workspace.addField("name", 1), 3);
  EXPECT_WIN_CODE(workspace.addRelationField("boss", "employee"), 3);
  EXPECT_WIN_CODE(workspace.createTable("employee"), 3);
  EXPECT_EQ(workspace.getTableCount(), 0);
  EXPECT_EQ(workspace.getDatabase().getName(), "velmora");
}

TEST_F(WorkspaceTest, OwnChecksComeBeforeEngineChecks) {
  // Unknown names, bad indices and wrong types all lose to codes 3 and 4.
  EXPECT_WIN_CODE(workspace.setInt("no such field", 1), 4);
  EXPECT_WIN_CODE(workspace.setIntAt(-5, 1), 4);
  EXPECT_WIN_CODE(workspace.setRelationAt(99, 1), 4);
  // Even an empty name with a negative type gets 3, since no temporary table exists.
  EXPECT_WIN_CODE(workspace.addField("", -3), 3);
}

TEST_F(WorkspaceTest, TemporaryTableIsConsumedByCreateTable) {
  workspace.createTemporaryTable();
  workspace.addField("x", 0);
  // The second call drops field x, so name lands at index 0. createTable answers the new table's
  // index 0 and leaves no temporary table behind.
  workspace.createTemporaryTable();  // starts over
  EXPECT_EQ(workspace.addField("name", 1), 0);
  EXPECT_EQ(workspace.createTable("t"), 0);
  EXPECT_WIN_CODE(workspace.addField("more", 0), 3);
  workspace.createTemporaryTable();
  EXPECT_EQ(workspace.addField("first", 0), 0);
  // A refused createTable creates nothing and keeps the temporary table: once the target
  // exists, the same call succeeds.
  workspace.addRelationField("r", "missing");
  // The relation names a table that does not exist yet, so createTable answers 1 and makes no
  // table u. It keeps the temporary table, so the next field lands at index 2, after first and r.
  EXPECT_WIN_CODE(workspace.createTable("u"), 1);
  EXPECT_WIN_CODE(workspace.getTableIndex("u"), 1);
  EXPECT_EQ(workspace.getTableCount(), 1);
  EXPECT_EQ(workspace.addField("again", 0), 2);
  const std::string target = "missing";
  // Added straight to the database at index 1, so the retried call places u at index 2 with its
  // three fields.
  workspace.getDatabase().addTable(target,
                                   std::make_unique<Table>(std::make_unique<TableDefinition>()));
  EXPECT_EQ(workspace.createTable("u"), 2);
  EXPECT_EQ(workspace.getFieldCount("u"), 3);
}

TEST_F(WorkspaceTest, TemporaryRecordIsConsumedByAddRecord) {
  defineEmployee();
  workspace.chooseTable("employee");
  workspace.setString("name", "john");
  workspace.setStringAt(1, "doe");
  workspace.setInt("age", 12);
  // addRecord answers index 0; from then on, set and addRecord answer 11 until a table is chosen
  // again.
  EXPECT_EQ(workspace.addRecord(-1), 0);
  EXPECT_WIN_CODE(workspace.setInt("age", 1), 11);
  EXPECT_WIN_CODE(workspace.addRecord(-1), 11);
  workspace.chooseTableAt(0);
  workspace.setIntAt(2, 13);
  EXPECT_EQ(workspace.addRecord(-1), 1);
  EXPECT_EQ(workspace.getString("employee", 0, "name"), "john");
  EXPECT_EQ(workspace.getStringAt(0, 0, 1), "doe");
  EXPECT_EQ(workspace.getIntAt(0, 1, 2), 13);
  EXPECT_EQ(workspace.getRecordCount("employee"), 2);
  EXPECT_EQ(workspace.getFieldCountAt(0), 3);
  EXPECT_EQ(workspace.getFieldType("employee", "age"), 0);
  EXPECT_EQ(workspace.getFieldNameAt(0, 1), "surname");
  EXPECT_EQ(workspace.getFieldIndex("employee", "age"), 2);
}

TEST_F(WorkspaceTest, ChoosingAgainDiscardsUnaddedValues) {
  defineEmployee();
  workspace.chooseTable("employee");
  workspace.setInt("age", 50);
  workspace.chooseTable("employee");
  workspace.addRecord(-1);
  // Choosing anew replaced the temporary record, so age 50 was dropped and the added record holds
  // 0.
  EXPECT_EQ(workspace.getInt("employee", 0, "age"), 0);
}

TEST_F(WorkspaceTest, FailedChooseKeepsTheEarlierTableAndItsRecord) {
  defineEmployee();
  workspace.chooseTable("employee");
  workspace.setInt("age", 7);
  // Failed choices, whether by unknown name or by an index on either side of the range, leave
  // employee chosen with age 7 pending.
  EXPECT_WIN_CODE(workspace.chooseTable("nope"), 1);
  EXPECT_WIN_CODE(workspace.chooseTableAt(1), 14);
  EXPECT_WIN_CODE(workspace.chooseTableAt(-1), 14);
  EXPECT_EQ(workspace.addRecord(-1), 0);
  EXPECT_EQ(workspace.getInt("employee", 0, "age"), 7);
}

TEST_F(WorkspaceTest, DeletingTheCurrentTableClearsTheChoice) {
  defineEmployee();
  workspace.chooseTable("employee");
  // The deleted table keeps its slot: the count stays 1 and its name is still readable. Choosing
  // it, counting its records or deleting it again answers 14.
  workspace.deleteTable(0);
  EXPECT_WIN_CODE(workspace.setInt("age", 1), 4);
  EXPECT_WIN_CODE(workspace.chooseTable("employee"), 14);
  EXPECT_WIN_CODE(workspace.getRecordCountAt(0), 14);
  EXPECT_WIN_CODE(workspace.deleteTable(0), 14);
  EXPECT_WIN_CODE(workspace.deleteTable(3), 14);
  EXPECT_FALSE(workspace.tableExists(0));
  EXPECT_EQ(workspace.getTableCount(), 1);
  EXPECT_EQ(workspace.getTableName(0), "employee");
}

TEST_F(WorkspaceTest, DeletingAnotherTableKeepsTheChoice) {
  defineEmployee();
  defineEmployee();
  workspace.chooseTableAt(1);
  workspace.deleteTable(0);
  workspace.setInt("age", 3);
  // Table 1 stays chosen after table 0 is deleted, so its first record gets index 0.
  EXPECT_EQ(workspace.addRecord(-1), 0);
}

TEST_F(WorkspaceTest, CreateDatabaseKeepsTablesAndState) {
  defineEmployee();
  workspace.chooseTable("employee");
  workspace.setInt("age", 1);
  // Renaming keeps the tables, the chosen table and its pending record.
  workspace.createDatabase("my database", 1);
  EXPECT_EQ(workspace.getDatabase().getName(), "my database");
  EXPECT_EQ(workspace.addRecord(-1), 0);
}

TEST_F(WorkspaceTest, RelationsThroughTheWorkspace) {
  workspace.createTemporaryTable();
  workspace.addField("name", 1);
  workspace.createTable("dept");
  workspace.createTemporaryTable();
  workspace.addField("name", 1);
  workspace.addRelationField("dept", "dept");
  workspace.createTable("emp");
  workspace.chooseTable("dept");
  workspace.addRecord(-1);
  for (int i = 0; i < 2; ++i) {
    workspace.chooseTable("emp");
    workspace.setRelation("dept", 0);
    workspace.addRecord(-1);
  }
  EXPECT_EQ(workspace.getRelationTarget("emp", 1), "dept");
  // Field 0 of emp is the string name, so asking for its relation target answers 6.
  EXPECT_WIN_CODE(workspace.getRelationTargetAt(1, 0), 6);
  EXPECT_EQ(workspace.getChildCount("dept", 0, "emp"), 2);
  // The second emp child of dept 0 is emp 1, and emp 1's dept field points back to dept 0.
  EXPECT_EQ(workspace.getChildAt(0, 0, 1, 1), 1);
  EXPECT_EQ(workspace.getRelationAt(1, 1, 1), 0);
  // Deleting dept 0 also takes both emp records that refer to it.
  workspace.deleteRecord("dept", 0);
  EXPECT_FALSE(workspace.recordExistsAt(1, 0));
  EXPECT_FALSE(workspace.recordExists("emp", 1));
  workspace.clearAllRecords();
  EXPECT_EQ(workspace.getRecordCountAt(1), 0);
}
