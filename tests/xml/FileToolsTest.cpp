// The entry points the velmora tool reaches files through: the indented save, inferring the
// tables of a file without a schema, the strict check, and the changes it makes in memory.
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/Database.h"
#include "engine/FieldValue.h"
#include "tests/support/TempDir.h"
#include "tests/support/WinCode.h"
#include "xml/Persistence.h"

using namespace velmora;

namespace {

class FileToolsTest : public TempDirTest {
 protected:
  // Every call overwrites the same in.xml and returns its path, so each input replaces the one
  // before.
  std::string write(const std::string& text) {
    writeFileBytes(dir.file("in.xml"), text);
    return dir.file("in.xml");
  }
};

// Tables are built empty in schema order, dept as table 0 and person as table 1; person's third
// field relates to dept.
std::unique_ptr<Database> staff() {
  FileSchema schema;
  schema.databaseName = "staff";
  schema.tables = {{"dept", {{"title", FieldType::String, {}}}},
                   {"person",
                    {{"name", FieldType::String, {}},
                     {"age", FieldType::Int, {}},
                     {"dept", FieldType::Relation, "dept"}}}};
  return buildDatabase(schema);
}

TEST_F(FileToolsTest, IndentedDocumentLoadsBackToTheOneLineForm) {
  auto database = staff();
  Table& dept = database->tableByName("dept");
  dept.createTemporaryRecord();
  dept.setString(0, "sales");
  dept.addRecord(-1);
  Table& person = database->tableByName("person");
  person.createTemporaryRecord();
  person.setString(0, "");
  person.setInt(1, -3);
  person.setRelation(2, 0);
  person.addRecord(-1);
  const std::string path = dir.file("i.xml");
  // The first WriteOptions member sets whether the schema is written and the second sets the
  // indentation, as the loop below also uses them. An empty string is written as an empty element.
  saveDatabase(*database, path, WriteOptions{false, true});
  EXPECT_EQ(readFileBytes(path),
            "<!--this is a database created with velmora-->\n"
            "<!--you can download this program from https://velmora.example.org/download-->\n"
            "<database>\n  <info>\n    <name>staff</name>\n    <version>1</version>\n  </info>\n"
            "  <data>\n    <dept>\n      <record>\n        <title>sales</title>\n      </record>\n"
            "    </dept>\n    <person>\n      <record>\n        <name/>\n        <age>-3</age>\n"
            "        <dept>0</dept>\n      </record>\n    </person>\n  </data>\n</database>\n");

  // Random values, with and without the schema: loading the indented form and saving it plainly
  // gives the bytes of the plain save.
  std::mt19937 random(7);
  // Whitespace, markup characters and non-ASCII bytes check that the indented form neither adds
  // nor loses characters inside values.
  const std::string alphabet = " \t\r\n<>&;ax\xC3\xA9";
  for (int round = 0; round < 10; ++round) {
    // Records accumulate across rounds, five more each time, all related to dept 0.
    for (int r = 0; r < 5; ++r) {
      person.createTemporaryRecord();
      std::string name;
      for (int length = static_cast<int>(random() % 6); length > 0; --length) {
        name.push_back(alphabet[random() % alphabet.size()]);
      }
      person.setString(0, name);
      person.setInt(1, static_cast<int>(random()));
      person.setRelation(2, 0);
      person.addRecord(-1);
    }
    const bool schema = round % 2 == 0;
    saveDatabase(*database, dir.file("plain.xml"), WriteOptions{schema, false});
    saveDatabase(*database, path, WriteOptions{schema, true});
    FileSchema described;
    auto loaded = openAnyDatabase(path, described);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(described.hasSchema, schema);
    saveDatabase(*loaded, dir.file("again.xml"), WriteOptions{schema, false});
    // Equal bytes show that loading the indented file gave back exactly what the plain save wrote,
    // with either schema option.
    ASSERT_EQ(readFileBytes(dir.file("again.xml")), readFileBytes(dir.file("plain.xml")));
  }
}

TEST_F(FileToolsTest, InfersTablesAndFieldsInTheOrderFirstMet) {
  const std::string path = write(
      "<database><info/><data><a><record><x>1</x><y/></record><record><z>2</z><x>3</x>"
      "</record></a><b/><a><record><w/></record></a><c><other/><record/></c></data></database>");
  // Table a appears twice and is merged, its fields in the order first met across records: x and
  // y, then z, then w. Table b has no records, and c has only an empty record beside a non-record
  // element, so both get no fields. Every field is inferred as String.
  const std::vector<SchemaTable> tables = inferTables(path);
  ASSERT_EQ(tables.size(), 3u);
  const std::vector<std::string> names = {"a", "b", "c"};
  const std::vector<std::vector<std::string>> fields = {{"x", "y", "z", "w"}, {}, {}};
  for (size_t t = 0; t < tables.size(); ++t) {
    EXPECT_EQ(tables[t].name, names[t]);
    std::vector<std::string> got;
    for (const SchemaField& field : tables[t].fields) {
      EXPECT_EQ(field.type, FieldType::String);
      got.push_back(field.name);
    }
    EXPECT_EQ(got, fields[t]) << names[t];
  }
  FileSchema described;
  auto database = openAnyDatabase(path, described);
  ASSERT_NE(database, nullptr);
  // Opening without a schema uses the inferred tables: a gets all three records, and record 1's x
  // reads "3".
  EXPECT_EQ(database->tableByName("a").getRecordCount(), 3);
  EXPECT_EQ(database->tableByName("a").getString(1, "x"), "3");
  // A file that cannot be read fails as loading it does.
  EXPECT_WIN_CODE(inferTables(write("<database><info/><data><a></b>")), 101);
}

TEST_F(FileToolsTest, StrictCheckFindsEveryProblemInFileOrder) {
  const std::string head =
      "<database><info><name>n</name><version>1</version><schema><table><name>t</name>"
      "<field><name>n</name><type>Int</type></field><field><name>r</name><type>Relation</type>"
      "<target>t</target></field></table></schema></info><data>\n";
  // In the first case, the smallest 32-bit value and a relation to the only record pass. The
  // second case refuses a leading space and a plus sign, fails a relation to record 2 when only
  // two records exist, and keeps its problems in file order across lines.
  const struct {
    std::string data;
    std::vector<std::string> problems;  // "LINE:COLUMN: message"
  } cases[] = {
      {"<t><record><n>-2147483648</n><r>0</r></record></t></data></database>", {}},
      {"<t><record><n> 1</n><r>2</r></record>\n<record><n>+2</n><q/></record></t>"
       "<u/></data></database><v/>",
       {"2:16: field \"n\" of table \"t\": \" 1\" is not a 32-bit integer",
        "2:24: relation \"r\" of table \"t\": record 2 does not exist in \"t\" (2 records)",
        "3:12: field \"n\" of table \"t\": \"+2\" is not a 32-bit integer",
        "3:18: unknown field \"q\" in table \"t\"", "3:35: unknown table \"u\"",
        "3:57: content after the database element"}},
      {"<t><record><n>2147483648</n></record></t></data></database>",
       {"2:15: field \"n\" of table \"t\": \"2147483648\" is not a 32-bit integer"}},
      {"<t><record><n>1</m>", {"2:16: mismatched end tag </m>, expected </n>"}},
  };
  for (const auto& test : cases) {
    const FileCheck check = checkDatabaseFile(write(head + test.data), 20);
    std::vector<std::string> got;
    for (const FileProblem& problem : check.problems) {
      got.push_back(std::to_string(problem.line) + ":" + std::to_string(problem.column) + ": " +
                    problem.message);
    }
    std::vector<std::string> expected = test.problems;
    EXPECT_EQ(got, expected) << test.data;
    // Below the limit of 20, the count equals the length of the list.
    EXPECT_EQ(check.problemCount, static_cast<long long>(expected.size()));
  }
  // The limit keeps the first problems in file order, and counts them all.
  std::string many;
  // Thirty records, each relating to a record from 100 upward that does not exist, give thirty
  // problems on one line.
  for (int r = 0; r < 30; ++r) many += "<record><r>" + std::to_string(100 + r) + "</r></record>";
  const FileCheck check =
      checkDatabaseFile(write(head + "<t>" + many + "</t></data></database>"), 3);
  ASSERT_EQ(check.problems.size(), 3u);
  EXPECT_EQ(check.problemCount, 30);
  // All problems are on one line, so rising columns show file order.
  EXPECT_LT(check.problems[0].column, check.problems[1].column);
  EXPECT_NE(check.problems[0].message.find("record 100 "), std::string::npos);
}

TEST_F(FileToolsTest, SalvageKeepsExactlyTheRecordsBeforeEveryCut) {
  auto database = staff();
  Table& dept = database->tableByName("dept");
  Table& person = database->tableByName("person");
  for (int r = 0; r < 3; ++r) {
    dept.createTemporaryRecord();
    // The second title holds an ampersand, so the saved file contains an escaped character that a
    // cut can split.
    dept.setString(0, r == 1 ? "a&b" : "");
    dept.addRecord(-1);
  }
  for (int r = 0; r < 3; ++r) {
    person.createTemporaryRecord();
    person.setString(0, "p" + std::to_string(r));
    // Person r relates to dept 2 - r, which the check after salvage compares.
    person.setRelation(2, 2 - r);
    person.addRecord(-1);
  }
  const std::string path = dir.file("whole.xml");
  saveDatabase(*database, path, WriteOptions{true, false});
  const std::string whole = readFileBytes(path);
  // Where each table's records end in the file.
  std::vector<std::vector<size_t>> ends(2);
  for (size_t t = 0; t < 2; ++t) {
    const std::string name = t == 0 ? "<dept>" : "<person>";
    const size_t start = whole.find(name, whole.find("<data>"));
    const size_t stop = whole.find("</" + name.substr(1), start);
    // 9 is the length of "</record>", so each entry is the offset just past a record's closing
    // tag.
    for (size_t at = whole.find("</record>", start); at < stop;
         at = whole.find("</record>", at + 1))
      ends[t].push_back(at + 9);
  }
  // Every prefix is tried, from just past "</info>" (7 characters) to the whole file. The schema
  // is therefore always complete, and salvage must return a database.
  for (size_t cut = whole.find("</info>") + 7; cut <= whole.size(); ++cut) {
    writeFileBytes(dir.file("cut.xml"), whole.substr(0, cut));
    FileSchema described;
    std::vector<FileProblem> skipped;
    const auto salvaged = salvageDatabase(dir.file("cut.xml"), described, skipped);
    ASSERT_NE(salvaged, nullptr) << cut;
    for (size_t t = 0; t < 2; ++t) {
      size_t before = 0;
      // A record survives exactly when its closing tag ends within the prefix.
      for (const size_t end : ends[t]) before += end <= cut ? 1 : 0;
      const Table& table = salvaged->tableByName(t == 0 ? "dept" : "person");
      ASSERT_EQ(table.getRecordCount(), static_cast<int>(before)) << cut;
      for (int r = 0; r < table.getRecordCount() && t == 1; ++r) {
        EXPECT_EQ(table.getString(r, 0), "p" + std::to_string(r));
        EXPECT_EQ(table.getRelation(r, 2), 2 - r);
      }
    }
    // Only the uncut file reports no skipped problems.
    EXPECT_EQ(skipped.empty(), cut == whole.size()) << cut;
  }
}

// staff() with depts "d0", "d1" and persons (name, age, dept) ("p0", 10, 0), ("p1", 11, 1),
// ("p2", 12, 0).
std::unique_ptr<Database> staffWithRecords() {
  // Three persons but only two depts: r % 2 relates persons 0 and 2 to dept 0 and person 1 to dept
  // 1.
  auto database = staff();
  Table& dept = database->tableByName("dept");
  Table& person = database->tableByName("person");
  for (int r = 0; r < 3; ++r) {
    if (r < 2) {
      dept.createTemporaryRecord();
      dept.setString(0, "d" + std::to_string(r));
      dept.addRecord(-1);
    }
    person.createTemporaryRecord();
    person.setString(0, "p" + std::to_string(r));
    person.setInt(1, 10 + r);
    person.setRelation(2, r % 2);
    person.addRecord(-1);
  }
  return database;
}

TEST(RecordEditsTest, FieldsFromTextTakeWhatTheirTypeHolds) {
  auto database = staffWithRecords();
  Table& person = database->tableByName("person");
  // The string field keeps spaces and a plus sign as text, while the Int field accepts them around
  // a number. 2147483648 overflows, empty text is no number, and relation 2 fails with only two
  // depts.
  const struct {
    int field;
    std::string text;
    std::string failure;  // empty: taken
  } cases[] = {
      {0, " +7 ", ""},
      {0, std::string("a\0b", 3), "field \"name\": a value cannot hold a zero byte"},
      {1, " +7\t", ""},
      {1, "-2147483648", ""},
      {1, "+-7", "field \"age\": \"+-7\" is not a 32-bit integer"},
      {1, "2147483648", "field \"age\": \"2147483648\" is not a 32-bit integer"},
      {1, "", "field \"age\": \"\" is not a 32-bit integer"},
      {2, "1", ""},
      {2, "2", "field \"dept\": record 2 does not exist in table \"dept\""},
  };
  for (const auto& test : cases) {
    // Each case starts from a fresh temporary record.
    person.createTemporaryRecord();
    std::string failure;
    EXPECT_EQ(setFieldFromText(*database, person, 3, test.field, test.text, failure),
              test.failure.empty())
        << test.text;
    EXPECT_EQ(failure, test.failure) << test.text;
  }
  int value = 0;
  // Whitespace and leading zeros are skipped, so the text parses to -12.
  EXPECT_TRUE(parseNumberText("\t-0012 ", value));
  EXPECT_EQ(value, -12);
}

TEST(RecordEditsTest, DeletingTakesTheRelatedRecordsAndCountsThemPerTable) {
  auto database = staffWithRecords();
  EXPECT_EQ(findTable(*database, "person"), 1);
  EXPECT_EQ(findTable(*database, "nobody"), -1);
  EXPECT_EQ(findField(database->tableByName("person").getDefinition(), "nothing"), -1);
  Table& person = database->tableByName("person");
  // The copy of person 2 is added as record 3, with its name, age 12 and dept 0.
  copyToTemporary(person, 2);
  EXPECT_EQ(person.addRecord(-1), 3);
  EXPECT_EQ(person.getString(3, 0), "p2");
  EXPECT_EQ(getNumber(person, 3, 1), 12);
  EXPECT_EQ(getNumber(person, 3, 2), 0);
  // Dept 0 takes persons 0, 2 and the copy along; naming it twice deletes it once.
  EXPECT_EQ(deleteRecordsCascading(database->tableByName("dept"), {0, 0}),
            (std::vector<long long>{1, 3}));
  // The deletion answered 1 dept and 3 persons; what remains is dept d1 and person p1, one per
  // table.
  EXPECT_EQ(countRecords(*database), (std::vector<long long>{1, 1}));
}

TEST(RecordEditsTest, TablesByRelationsPutTargetsFirstAndBreakCycles) {
  FileSchema schema;
  const auto relation = [](const std::string& target) {
    return std::vector<SchemaField>{{"r", FieldType::Relation, target}};
  };
  schema.tables = {{"a", relation("b")},   {"b", relation("c")}, {"c", {}},
                   {"d", relation("d")},   {"e", relation("f")}, {"f", relation("e")},
                   {"g", relation("none")}};
  // c has no relation, d relates only to itself and g to a table that does not exist, so they come
  // first in index order. b follows c, and a follows b. e and f name each other and close the
  // order in index order.
  EXPECT_EQ(tablesByRelations(*buildDatabase(schema)), (std::vector<int>{2, 3, 6, 1, 0, 4, 5}));
}

TEST(RecordEditsTest, RebuildConvertsEveryValueOrNamesTheRecordThatDoesNotFit) {
  const auto from = staffWithRecords();
  FileSchema schema;
  schema.tables = {{"dept", {{"title", FieldType::String, {}}, {"size", FieldType::Int, {}}}},
                   {"person",
                    {{"age", FieldType::String, {}},
                     {"dept", FieldType::Relation, "dept"},
                     {"name", FieldType::Long, {}}}}};
  std::string failure;
  // Names are no numbers: the first record says so.
  EXPECT_EQ(rebuildDatabase(*from, schema, "person", {1, 2, 0}, failure), nullptr);
  EXPECT_EQ(failure, "table \"person\", record 0, field \"name\": \"p0\" is not a 32-bit integer");
  // Here the old age, 10, feeds the relation, and no dept 10 exists.
  EXPECT_EQ(rebuildDatabase(*from, schema, "person", {1, 1, -1}, failure), nullptr);
  EXPECT_EQ(failure,
            "table \"person\", record 0, field \"dept\": record 10 does not exist in "
            "table \"dept\"");
  // Ages become strings, relations stay, and the unmapped name field holds 0.
  const auto to = rebuildDatabase(*from, schema, "person", {1, 2, -1}, failure);
  ASSERT_NE(to, nullptr);
  const Table& dept = to->tableByName("dept");
  const Table& person = to->tableByName("person");
  EXPECT_EQ(dept.getString(1, 0), "d1");
  EXPECT_EQ(dept.getInt(1, 1), 0);  // past the old fields
  for (int r = 0; r < 3; ++r) {
    EXPECT_EQ(person.getString(r, 0), std::to_string(10 + r));
    EXPECT_EQ(person.getRelation(r, 1), r % 2);
    EXPECT_EQ(person.getLong(r, 2), 0);
  }
  // Persons 0 and 2 point to dept 0.
  EXPECT_EQ(to->tableByName("dept").getChildCount(0, "person"), 2);  // linked anew
}

}  // namespace
