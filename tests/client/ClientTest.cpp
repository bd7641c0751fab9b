/*
 * Tests the Exception type and the DatabaseClient wrapper around the registered server object. The
 * first test walks a table of codes and checks which ones yield an error number with the fixed
 * engine description, and which fall back to the platform's message text. The fixture tests need a
 * ComInitializer on the thread before any DatabaseClient is built. They then drive the table,
 * field and record calls and check that failures arrive as Exception carrying text, code and error
 * number.
 */
#include <stdlib.h>

#include <exception>
#include <vector>

#include <gtest/gtest.h>

#include "velmora/Client.h"
#include "velmora/Version.h"

#include "platform/MessageText.h"
#include "tests/support/RegisteredServer.h"
#include "tests/support/ServerLibrary.h"
#include "tests/support/TempDir.h"

using namespace velmora;

TEST(ExceptionTest, DescriptionAndErrorNumberFollowTheCode) {
  struct Row {
    uint32_t code;
    int number;
    bool engine;
  };
  // Each row gives a code, the error number the test expects for it, and whether the description
  // must be the engine's fixed sentence.
  const Row rows[] = {
      {0x8004020E, 14, true}, {0x80040265, 101, true}, {0x80040201, 1, true},
      {0x80040200, 0, false}, {0x8000FFFF, 0, false},  {0x80040154, 0, false},
      {0x800401F0, 0, false}, {0x80070057, 0, false},
  };
  for (const Row& row : rows) {
    const Exception e(static_cast<HRESULT>(row.code), "error");
    // Streaming the code in hex names the failing row in the test output.
    EXPECT_EQ(e.errorNumber(), row.number) << std::hex << row.code;
    if (row.engine) {
      EXPECT_EQ(e.description(), "an exception has been raised in the COM object");
    } else {
      // Codes not flagged as engine codes take their description from the platform's message text
      // and report error number 0.
      EXPECT_EQ(e.description(), messageText(static_cast<HRESULT>(row.code)));
    }
  }
  EXPECT_EQ(Exception(E_UNEXPECTED, "x").description(), "Catastrophic failure");
  EXPECT_EQ(Exception(REGDB_E_CLASSNOTREG, "x").description(), "Class not registered");
  // A success code yields no description text at all.
  EXPECT_EQ(Exception(S_FALSE, "x").description(), "");
  EXPECT_EQ(Exception(S_OK, "x").errorNumber(), 0);
  EXPECT_EQ(Exception(static_cast<HRESULT>(0x80051234u), "x").description(), "");
}

namespace {

using DatabaseClientTest = RegisteredServerTest;

}  // namespace

TEST_F(DatabaseClientTest, WrapsEveryKindOfResult) {
  // Client creation fails with CO_E_NOTINITIALIZED when no ComInitializer is alive on this thread.
  ComInitializer com;
  DatabaseClient client("my database", 1);
  // Fields are collected on a temporary table, and CreateTable turns them into a named table.
  // AddField returns the field's index: 0 for "name", then 1 for "boss".
  client.CreateTemporaryTable();
  EXPECT_EQ(client.AddField("name", 1), 0);
  EXPECT_EQ(client.AddRelationField("boss", "people"), 1);
  EXPECT_EQ(client.CreateTable("people"), 0);
  client.ChooseTable("people");
  client.SetString("name", "ann");
  // Passing -1 appends the record, and its new index, 0, is returned.
  EXPECT_EQ(client.AddRecord(-1), 0);
  EXPECT_EQ(client.GetString("people", 0, "name"), "ann");
  EXPECT_EQ(client.GetRelationTarget("people", 1), "people");
  EXPECT_TRUE(client.RecordExists("people", 0));
  EXPECT_FALSE(client.TableExists(1));
  EXPECT_EQ(client.GetChildCount("people", 0, "people"), 1);
  const std::string file = dir.file("client.xml");
  // Saving and then loading the same file must keep the table named "people" at index 0.
  EXPECT_TRUE(client.Save(file));
  EXPECT_TRUE(client.Load(file));
  EXPECT_EQ(client.GetTableName(0), "people");
  try {
    // "name" is a string field, so reading it as an int throws with error number 9.
    client.GetInt("people", 0, "name");
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.text(), "error");
    EXPECT_EQ(e.getCode(), static_cast<HRESULT>(0x80040209u));
    EXPECT_EQ(e.errorNumber(), 9);
  }
}

TEST_F(DatabaseClientTest, CreationFailuresCarryThePlatformCode) {
  try {
    // The error number is 0 here because the code is a platform code, not an engine code.
    DatabaseClient client("x", 1);  // no ComInitializer on this thread
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.text(), "Couldn't create instance");
    EXPECT_EQ(e.getCode(), CO_E_NOTINITIALIZED);
    EXPECT_EQ(e.errorNumber(), 0);
  }
  ComInitializer com;
  // Pointing the registry at a file without the class registration makes creation fail with
  // REGDB_E_CLASSNOTREG.
  setenv("VELMORA_REGISTRY", dir.file("empty.reg").c_str(), 1);
  try {
    DatabaseClient client("x", 1);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.text(), "Couldn't create instance");
    EXPECT_EQ(e.getCode(), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(e.description(), "Class not registered");
  }
}

TEST_F(DatabaseClientTest, SecondInterfaceFindsSkipsEmptySlotsAndExplainsFailures) {
  ComInitializer com;
  DatabaseClient client("staff", 1);
  client.CreateTemporaryTable();
  client.AddField("name", kStringField);
  client.AddField("age", kIntField);
  client.CreateTable("employee");
  // The three records get indices 0, 1 and 2, with ages 30, 40 and 30.
  for (int age : {30, 40, 30}) {
    client.ChooseTable("employee");
    client.SetInt("age", age);
    client.AddRecord(-1);
  }
  // After record 0 is deleted, records() yields only the surviving slots 1 and 2.
  client.DeleteRecord("employee", 0);
  std::vector<int32_t> seen;
  for (int32_t r : client.records("employee")) seen.push_back(r);
  EXPECT_EQ(seen, (std::vector<int32_t>{1, 2}));
  // The first age-30 record was deleted, so the search returns record 2.
  EXPECT_EQ(client.findInt("employee", "age", 30), 2);
  // No record has a name set, so a search for the empty string starting at record 2 matches record
  // 2 itself.
  EXPECT_EQ(client.findString("employee", "name", "", 2), 2);
  EXPECT_EQ(client.databaseName(), "staff");
  EXPECT_EQ(client.version(), VELMORA_VERSION);
  try {
    client.findInt("employee", "agee", 1);
    FAIL() << "no exception";
  } catch (const std::exception& e) {  // what a caller without our types catches
    EXPECT_STREQ(e.what(), "unknown field \"agee\" in table \"employee\"");
    const auto* ours = dynamic_cast<const Exception*>(&e);
    ASSERT_NE(ours, nullptr);
    EXPECT_EQ(ours->errorNumber(), ErrorNumber::NameNotFound);
  }
}
