/*
 * Tests loading a database from XML files with loadDatabase. Each fixture test writes a document
 * into a temporary directory and loads it into a database whose employee table starts with one
 * seeded record, then reads the records back as a string. After a successful load only the
 * document's records remain. A false result, or a failure code (101 for files that cannot be read
 * or do not parse, 1 for unknown tables or fields, 14 for relations to missing records), leaves
 * the earlier records as they were. The file also checks how parseDecimal clamps numbers and that
 * failed loads leave no file descriptor open.
 */
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "tests/support/TempDir.h"
#include "tests/support/WinCode.h"
#include "tests/support/xmltree/XmlLoader.h"
#include "tests/xml/XmlTestSupport.h"
#include "xml/Persistence.h"
#include "xml/TextCodec.h"

using namespace velmora;

namespace {

class XmlLoaderTest : public TempDirTest {
 protected:
  // The seeded record lets each test tell whether a load touched the table, because only a load
  // that goes through replaces it.
  XmlLoaderTest() : employees(addEmployeeTable(database)) {
    addEmployee(employees, "old", "record", 99);  // every load must clear it first
  }

  // Every call overwrites the same in.xml, and loadDatabase's result or failure reaches the caller
  // unchanged.
  bool load(const std::string& text) {
    writeFileBytes(dir.file("in.xml"), text);
    return loadDatabase(database, dir.file("in.xml"));
  }

  // The loaded employees as "name,surname,age;" each.
  std::string loaded() const {
    std::string out;
    // Records come out in table order, and fields the document leaves unset read as an empty
    // string or 0, as in ",,7;".
    for (int r = 0; r < employees.getRecordCount(); ++r) {
      out += std::string(employees.getString(r, "name")) + "," +
             std::string(employees.getString(r, "surname")) + "," +
             std::to_string(employees.getInt(r, "age")) + ";";
    }
    return out;
  }

  // The database is declared before employees, so it is built first and the constructor can add
  // the table to it. Swapping these two members would hand addEmployeeTable a database that is not
  // yet constructed.
  Database database{"mine", 1};
  Table& employees;
};

TEST_F(XmlLoaderTest, LoadsDocumentsByTheirElements) {
  // The cases wrap their records in the database, info, data and employee elements that a loadable
  // document needs.
  const std::string open = "<database><info/><data><employee>";
  const std::string close = "</employee></data></database>";
  const struct {
    std::string document;
    std::string records;
  } cases[] = {
      {open + "<record><age>7</age></record>" + close, ",,7;"},
      // Text between fields ends the record's field list.
      {open + "<record><age>7</age>junk<name>x</name></record>" + close, ",,7;"},
      // An attribute and a text child of the table element are ignored; the age is extracted
      // from " 12 ", "abc" gives 0, no content gives 0.
      {"<database><info/><data><employee id=\"4\">x<record><age> 12 </age></record>"
       "<record><age>abc</age></record><record><age/></record>" +
           close,
       ",,12;,,0;,,0;"},
      {open +
           "<!--note--><record><age>1</age></record><!--note--><record><age>2</age>"
           "</record>" +
           close,
       ",,1;,,2;"},
      // Fields in any order; the later of two wins; elements other than record are skipped.
      {open + "<record><age>1</age><name>a</name><name>b</name></record><other/>" + close, "b,,1;"},
      // The information block is not read; a second child other than data loads nothing.
      {"<database><junk/><data><employee><record/></employee></data></database>", ",,0;"},
      {"<database><info/><other><employee><record/></employee></other></database>", ""},
      // Texts keep leading whitespace and decode references and CDATA sections.
      {open + "<record><name>  a &amp;amp; &lt;b&gt;</name><surname> </surname></record>" + close,
       "  a &amp; <b>, ,0;"},
      {"<?xml version='1.0' encoding='ISO-8859-1'?><!DOCTYPE database SYSTEM \"a[b].dtd\">"
       "<?pi x?><database xmlns:xsi=\"x>y\"><info/><data><employee><record><name>caf\xe9 "
       "&#233;&#xE9;&quot;&apos;<![CDATA[<&amp;]]>&x;</name></record>" +
           close,
       "caf\xc3\xa9 \xc3\xa9\xc3\xa9\"'<&amp;&x;,,0;"},
  };
  // All cases load into the same database, so an expected string that holds only the case's own
  // records shows that each load first empties the table.
  for (const auto& c : cases) {
    EXPECT_TRUE(load(c.document)) << c.document;
    EXPECT_EQ(loaded(), c.records) << c.document;
  }
}

TEST_F(XmlLoaderTest, ReadableIndentedFormLoadsLikeTheOneLineForm) {
  EXPECT_TRUE(
      load("<!--this is a database created with velmora-->\n"
           "<!--you can download this program from https://velmora.example.org/download-->\n"
           "<database>\n  <info>\n    <name>my database</name>\n    <version>1</version>\n"
           "  </info>\n  <data>\n    <employee>\n      <record>\n        <name>john</name>\n"
           "        <surname>doe</surname>\n        <age>12</age>\n      </record>\n"
           "    </employee>\n  </data>\n</database>\n"));
  EXPECT_EQ(loaded(), "john,doe,12;");
  EXPECT_EQ(database.getName(), "mine");
}

TEST_F(XmlLoaderTest, DocumentWithoutDatabaseElementGivesFalse) {
  const char* const cases[] = {
      "<info><name>x</name></info>",
      "\xef\xbb\xbfx<database><info/><data/></database>",
      "<database><info/></database>",
      "<database>text<data/></database>",
      "<database/>",
      "<!--only a comment-->",
      "  \n",
  };
  // These documents give false rather than a failure code, and the seeded record shows nothing was
  // cleared.
  for (const char* document : cases) {
    EXPECT_FALSE(load(document)) << document;
    EXPECT_EQ(loaded(), "old,record,99;") << document;
  }
}

TEST_F(XmlLoaderTest, UnreadableFilesFailWith101KeepingEveryRecord) {
  const std::string good = "<database><info/><data><employee><record><age>1</age></record>";
  const std::string cases[] = {
      "",
      good + "</employee></data></database>junk",
      good + "</employee><!--cut",
      good + "<age>7",
      good,  // cut after a record: elements left open
      good + "<age",
      good + "</data>",
      good + "</employee></data></database></database>",
      good + std::string("<age>1\0</age>", 13),  // a zero byte inside a text
  };
  for (const std::string& text : cases) {
    // Comparing the descriptor count before and after shows that the failed load closed the file
    // it opened.
    const int before = countOpenDescriptors();
    SCOPED_TRACE(text);
    EXPECT_WIN_CODE(load(text), 101);
    EXPECT_EQ(loaded(), "old,record,99;");
    EXPECT_EQ(countOpenDescriptors(), before);
  }

  // A missing file and a directory path both fail with the same code as a malformed document.
  EXPECT_WIN_CODE(loadDatabase(database, dir.file("missing.xml")), 101);
  EXPECT_WIN_CODE(loadDatabase(database, dir.path()), 101);

  writeFileBytes(dir.file("held.xml"), good + "</employee></data></database>");
  // A second descriptor holds an exclusive flock on the file, so the load fails while the lock is
  // held and succeeds once that descriptor is closed.
  const int other = open(dir.file("held.xml").c_str(), O_RDONLY);
  ASSERT_GE(other, 0);
  ASSERT_EQ(flock(other, LOCK_EX), 0);
  EXPECT_WIN_CODE(loadDatabase(database, dir.file("held.xml")), 101);
  close(other);
  EXPECT_TRUE(loadDatabase(database, dir.file("held.xml")));
  EXPECT_EQ(loaded(), ",,1;");
}

TEST_F(XmlLoaderTest, UnknownTablesAndFieldsFailWithCode1KeepingEveryRecord) {
  const std::string head = "<database><info/><data><employee><record><age>1</age></record>";
  const struct {
    std::string document;
    std::string failure;
  } cases[] = {
      {head + "</employee><nosuch><record/></nosuch></data></database>",
       ":1:74: unknown table \"nosuch\""},
      {head + "<record><bogus>2</bogus></record></employee></data></database>",
       ":1:71: unknown field \"bogus\" in table \"employee\""},
      {head + "<record><age>2</age>\n<bogus/></record></employee></data></database>",
       ":2:1: unknown field \"bogus\" in table \"employee\""},
      {head + "<record><age>2</age><bogus><x/></bogus></record></employee></data></database>",
       ":1:83: unknown field \"bogus\" in table \"employee\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.document);
    writeFileBytes(dir.file("in.xml"), c.document);
    std::string failure;
    // The fourth argument receives "file:line:column: message", where the position is the start of
    // the offending tag. For the first case the head is 62 bytes and "</employee>" adds 11, so
    // "<nosuch>" begins at offset 73, which is column 74.
    EXPECT_WIN_CODE(loadDatabase(database, dir.file("in.xml"), defaultFileEnv(), &failure), 1);
    EXPECT_EQ(loaded(), "old,record,99;");
    EXPECT_EQ(failure, dir.file("in.xml") + c.failure);
  }
  // A table element without element children never looks its table up.
  EXPECT_TRUE(load("<database><info/><data><nosuch>x</nosuch></data></database>"));
}

TEST(XmlLoaderDecimalTest, ExtractsAndClampsTo32Bits) {
  const struct {
    const char* text;
    int value;
  } cases[] = {
      {"12", 12},
      {" \t\n-3", -3},
      {"+7", 7},
      {"12abc", 12},
      {"abc", 0},
      {"", 0},
      {"-", 0},
      {"- 5", 0},
      {"007", 7},
      {"-2147483648", INT_MIN},
      {"2147483647", INT_MAX},
      {"2147483648", INT_MAX},
      {"-2147483649", INT_MIN},
      {"99999999999999999999999", INT_MAX},
      {"-99999999999999999999999", INT_MIN},
  };
  // Leading whitespace and one sign are accepted, digits must follow the sign directly ("- 5"
  // gives 0), reading stops at the first non-digit, and values beyond 32 bits clamp to INT_MIN or
  // INT_MAX.
  for (const auto& c : cases) EXPECT_EQ(parseDecimal(c.text), c.value) << c.text;
}

TEST_F(XmlLoaderTest, LargeNumbersLoadAsTheNearest32BitValue) {
  // Table n has an Int field, a Long field and a Relation field that points back into n itself.
  addTable(database, "n",
           {{"i", FieldType::Int}, {"l", FieldType::Long}, {"r", FieldType::Relation, "n"}});
  ASSERT_TRUE(
      load("<database><info/><data><n><record><i>5000000000</i>"
           "<l>-5000000000</l><r>0</r></record></n></data></database>"));
  const Table& numbers = database.tableByName("n");
  ASSERT_EQ(numbers.getRecordCount(), 1);
  EXPECT_EQ(numbers.getInt(0, "i"), INT_MAX);
  // A Long field is clamped to 32 bits as well, so -5000000000 loads as INT_MIN and not as its
  // 64-bit value.
  EXPECT_EQ(numbers.getLong(0, "l"), INT_MIN);
  // A relation is checked once every record is in: there is no record 2147483647.
  writeFileBytes(dir.file("in.xml"),
                 "<database><info/><data><n><record><r>5000000000</r></record></n></data>"
                 "</database>");
  std::string failure;
  // The relation value 5000000000 clamps to 2147483647, and the file holds only record 0, so the
  // check after loading fails with code 14 and names that record.
  EXPECT_WIN_CODE(loadDatabase(database, dir.file("in.xml"), defaultFileEnv(), &failure), 14);
  EXPECT_EQ(failure, dir.file("in.xml") +
                         ": record 0 of table \"n\" names record 2147483647 of table \"n\" in "
                         "\"r\", which the file does not hold");
  // The failed relation check keeps the record from the earlier successful load.
  EXPECT_EQ(numbers.getInt(0, "i"), INT_MAX);
}

}  // namespace
