// Every kind of failure leaves a sentence that names what it concerns: the object's
// GetLastErrorText and the wrapper's what() give the same text, while the exception's text(),
// description() and errorNumber() stay what they always were.
#include <stdlib.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "velmora/Client.h"
#include "velmora/Identifiers.h"
#include "velmora/Runtime.h"

#include "platform/Guid.h"
#include "platform/Registry.h"
#include "tests/support/RegisteredServer.h"
#include "tests/support/ServerLibrary.h"
#include "tests/support/TempDir.h"

using namespace velmora;

namespace {

using ErrorTextTest = RegisteredServerTest;

// author(name String, age Int) with record 0; book(title String, author Relation to author).
void defineLibrary(DatabaseClient& db) {
  // Each CreateTemporaryTable starts a fresh field list that the following CreateTable consumes.
  // This gives two tables, author at index 0 and book at index 1, with book's relation pointing at
  // author.
  db.CreateTemporaryTable();
  db.AddField("name", kStringField);
  db.AddField("age", kIntField);
  db.CreateTable("author");
  db.CreateTemporaryTable();
  db.AddField("title", kStringField);
  db.AddRelationField("author", "author");
  db.CreateTable("book");
  db.ChooseTable("author");
  db.SetString("name", "ann");
  // After this call author holds one record, index 0. The expected texts rely on this: "2 table
  // slots" and "1 record slot".
  db.AddRecord(-1);
}

}  // namespace

TEST_F(ErrorTextTest, EveryFailureNamesWhatItConcerns) {
  ComInitializer com;
  // Each case pairs a call that must throw with its expected error number and full message text.
  const struct Case {
    const char* label;
    std::function<void(DatabaseClient&)> call;
    int errorNumber;
    std::string text;
  } cases[] = {
      {"unknown table", [](DatabaseClient& db) { db.GetRecordCount("autor"); }, 1,
       "unknown table \"autor\""},
      {"unknown field of the current table",
       [](DatabaseClient& db) {
         db.ChooseTable("author");
         db.SetString("nmae", "x");
       },
       1, "unknown field \"nmae\" in table \"author\""},
      {"unknown field of a table given by index",
       [](DatabaseClient& db) { db.GetFieldTypeAt(0, "agee"); }, 1,
       "unknown field \"agee\" in table \"author\""},
      {"unknown field of a table given by name",
       [](DatabaseClient& db) { db.GetInt("author", 0, "agee"); }, 1,
       "unknown field \"agee\" in table \"author\""},
      {"unknown child table", [](DatabaseClient& db) { db.GetChildCount("author", 0, "bok"); }, 1,
       "unknown table \"bok\""},
      {"table index without a name", [](DatabaseClient& db) { db.GetTableName(9); }, 2,
       "The index does not correspond to any name (table 9): the database has 2 table slots"},
      {"record beyond the table", [](DatabaseClient& db) { db.GetIntAt(0, 5, 1); }, 14,
       "index out of range (table \"author\", record 5, field \"age\"): the table has 1 record "
       "slot"},
      {"deleted record",
       [](DatabaseClient& db) {
         // A deleted slot is still addressable, and the message says "deleted record 0" instead of
         // giving the slot count.
         db.DeleteRecord("author", 0);
         db.GetString("author", 0, "name");
       },
       14, "index out of range (table \"author\", deleted record 0, field \"name\")"},
      {"value of the wrong type",
       [](DatabaseClient& db) {
         db.ChooseTable("author");
         db.SetInt("name", 3);
       },
       9, "this is not an int field (table \"author\", field \"name\")"},
      {"child position", [](DatabaseClient& db) { db.GetChild("author", 0, "book", 4); }, 13,
       "index out of range when retrieving the list of children (table \"author\", record 0, "
       "child table \"book\", position 4)"},
      {"refused delete of a table", [](DatabaseClient& db) { db.DeleteTable(7); }, 14,
       "index out of range (table 7): the database has 2 table slots"},
      {"record refused for its relation value",
       [](DatabaseClient& db) {
         db.ChooseTable("book");
         // Author has no record 5, so AddRecord refuses the pending book record.
         db.SetRelation("author", 5);
         db.AddRecord(-1);
       },
       14,
       "index out of range (table \"book\"): field \"author\" holds 5, which is no record of "
       "table \"author\""},
      {"search from before the first record",
       [](DatabaseClient& db) { db.findInt("author", "age", 1, -1); }, 14,
       "index out of range (table \"author\", field \"age\", from -1)"},
      {"missing file", [this](DatabaseClient& db) { db.Load(dir.file("missing.xml")); }, 101,
       dir.file("missing.xml") + ": unable to open file: No such file or directory"},
      {"directory", [this](DatabaseClient& db) { db.Load(dir.path()); }, 101,
       dir.path() + ": the file is a directory"},
      {"empty file",
       [this](DatabaseClient& db) {
         // An existing but empty file is reported differently from a missing file.
         writeFileBytes(dir.file("empty.xml"), "");
         db.Load(dir.file("empty.xml"));
       },
       101, dir.file("empty.xml") + ": the file is empty"},
      {"save refused for a name",
       [this](DatabaseClient& db) {
         db.CreateTemporaryTable();
         // A name with "/" is accepted when the field is defined and only refused when Save writes
         // it out.
         db.AddField("a/b", kIntField);
         db.CreateTable("odd");
         db.Save(dir.file("odd.xml"));
       },
       16,
       "the field name \"a/b\" in table \"odd\" cannot be written: names are ASCII letters, "
       "digits, \"_\", \"-\", \".\" and bytes from 0x80 up"},
  };
  // Each case builds its own database, so one case's deletes and added tables cannot affect the
  // next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DatabaseClient db("library", 1);
    defineLibrary(db);
    try {
      c.call(db);
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(e.errorNumber(), c.errorNumber);
      EXPECT_EQ(e.what(), c.text);
      EXPECT_EQ(db.lastErrorText(), c.text);  // the object's GetLastErrorText
      // What a caller always had stays: "error" for the first interface, the text for the second.
      EXPECT_EQ(e.text(), std::string(c.label).rfind("search", 0) == 0 ? c.text : "error");
      EXPECT_EQ(e.description(), "an exception has been raised in the COM object");
    }
    // Any successful call resets the object's last error text to empty.
    db.GetTableCount();
    EXPECT_EQ(db.lastErrorText(), "");  // a success clears it
  }
}

// A creation that fails says which registry file was read and which library was tried.
TEST_F(ErrorTextTest, CreationFailuresNameTheRegistryAndTheLibrary) {
  ComInitializer com;
  // This registry file is never written, so the class cannot be found in it.
  const std::string registry = dir.file("elsewhere.reg");
  setenv("VELMORA_REGISTRY", registry.c_str(), 1);
  try {
    DatabaseClient db("x", 1);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.text(), "Couldn't create instance");
    EXPECT_EQ(e.description(), "Class not registered");
    // what() on a creation failure is the same sentence that lastCreationFailure() records.
    EXPECT_EQ(std::string(e.what()), lastCreationFailure());
    EXPECT_NE(lastCreationFailure().find("is not registered in " + registry), std::string::npos)
        << e.what();
  }
  // The package removed after registration: the registered library is gone.
  setenv("VELMORA_REGISTRY", dir.file("registry.reg").c_str(), 1);
  // The class's InprocServer32 default value is rewritten to a library path that does not exist,
  // so creation fails with CO_E_DLLNOTFOUND.
  ASSERT_TRUE(registrySetDefaultValue(
      "CLSID\\" + guidToString(CLSID_VelmoraDatabase) + "\\InprocServer32", dir.file("gone.so")));
  try {
    DatabaseClient db("x", 1);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.getCode(), CO_E_DLLNOTFOUND);
    EXPECT_NE(std::string(e.what()).find("the library " + dir.file("gone.so") +
                                         " does not exist (registered for class "),
              std::string::npos)
        << e.what();
    // The message also names the registry file that supplied the library path.
    EXPECT_NE(std::string(e.what()).find(dir.file("registry.reg")), std::string::npos);
  }
}
