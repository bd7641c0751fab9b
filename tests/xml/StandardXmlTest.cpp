// The reader and the writer against a standard XML parser (libxml2, a test-only dependency):
// documents of the format as other tools write them load the values that parser reads, and the
// files Velmora writes parse there with the values they hold.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/TempDir.h"
#include "tests/xml/XmlTestSupport.h"
#include "xml/Persistence.h"
#include "xml/XmlStreamLoader.h"

using namespace velmora;

namespace {

using Random = std::mt19937;

// What a document holds: per table its name, field names and records (field, value) in order.
struct Record {
  // Name and text pairs in document order; a name may appear more than once.
  std::vector<std::pair<std::string, std::string>> fields;
};
struct TableContent {
  std::string name;
  std::vector<std::string> fieldNames;
  std::vector<Record> records;
};
using Content = std::vector<TableContent>;

// libxml2 gives null for a missing name or content, which reads here as "".
std::string text(const xmlChar* bytes) {
  return bytes == nullptr ? "" : reinterpret_cast<const char*>(bytes);
}

bool isElement(const xmlNode* node) { return node->type == XML_ELEMENT_NODE; }

// libxml2's reading of a database document, walked by the format's rules: the root's second
// element is data, its elements tables, their "record" elements records, whose elements are
// fields; a field's value is its first child that is not a comment or an instruction, when that
// is a text. Empty when the document is no database.
Content libxml2Reading(xmlDoc* document) {
  Content content;
  const xmlNode* root = xmlDocGetRootElement(document);
  // A missing root, or one with any other name, yields no tables.
  if (root == nullptr || text(root->name) != "database") return content;
  int position = 0;
  for (const xmlNode* child = root->children; child != nullptr; child = child->next) {
    // position counts element children only, and the post-increment makes the second element
    // (position 1) the only one walked as data, whatever its name.
    if (!isElement(child) || position++ != 1) continue;
    for (const xmlNode* table = child->children; table != nullptr; table = table->next) {
      if (!isElement(table)) continue;
      TableContent loaded{text(table->name), {}, {}};
      for (const xmlNode* record = table->children; record != nullptr; record = record->next) {
        // Elements of a table that are not named "record" are skipped.
        if (!isElement(record) || text(record->name) != "record") continue;
        Record values;
        for (const xmlNode* field = record->children; field != nullptr; field = field->next) {
          if (!isElement(field)) continue;
          const xmlNode* first = field->children;
          // Comments and processing instructions ahead of the value are skipped.
          while (first != nullptr &&
                 (first->type == XML_COMMENT_NODE || first->type == XML_PI_NODE)) {
            first = first->next;
          }
          values.fields.emplace_back(
              text(field->name),
              first != nullptr && first->type == XML_TEXT_NODE ? text(first->content) : "");
        }
        loaded.records.push_back(std::move(values));
      }
      content.push_back(std::move(loaded));
    }
  }
  return content;
}

// A record's values in field order as the loader stores them: the later of two wins, a field
// not given is empty.
std::vector<std::string> inFieldOrder(const TableContent& table, const Record& record) {
  // One slot per defined field: a name the table lacks is ignored, and a repeated name keeps its
  // last value through the overwrite.
  std::vector<std::string> values(table.fieldNames.size());
  for (const auto& [name, value] : record.fields) {
    for (size_t f = 0; f < table.fieldNames.size(); ++f) {
      if (table.fieldNames[f] == name) values[f] = value;
    }
  }
  return values;
}

struct XmlDocument {
  explicit XmlDocument(const std::string& bytes)
      : document(xmlReadMemory(
            bytes.data(), static_cast<int>(bytes.size()), "generated.xml", nullptr,
            XML_PARSE_NOCDATA | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING)) {}
  // The document is owned by this object and freed when it goes out of scope.
  ~XmlDocument() { xmlFreeDoc(document); }
  xmlDoc* document;
};

// A linear search by table name, used to keep the tables of one document uniquely named.
bool named(const Content& content, const std::string& name) {
  for (const TableContent& table : content) {
    if (table.name == name) return true;
  }
  return false;
}

// ---- generated documents

// Names from the whole alphabet of the format that XML also allows.
const char* const kTableNames[] = {"employee",
                                   ("b\xc3\xbc"
                                    "cher"),
                                   "a-b",
                                   "x.y",
                                   "t_1",
                                   "\xe4\xb9\xa6"};
// "record" as a field name checks that a field may share the record element's name.
const char* const kFieldNames[] = {"name", "t\xc3\xadtulo", "f-1", "g.2", "h_3", "record"};

class Generator {
 public:
  // Each seed gives the same document on every run.
  explicit Generator(unsigned seed) : random(seed) {}

  // A document and what it holds.
  std::string document(Content& content) {
    // One document in four is ISO-8859-1; from then on fitsLatin1 filters names and value pieces
    // for that document.
    latin1 = chance(4);
    content.clear();
    std::string out;
    // Only UTF-8 documents may get this three-byte prefix.
    if (!latin1 && chance(3)) out += "\xef\xbb\xbf";
    // An ISO-8859-1 document always gets a declaration, since XML reads a document without an
    // encoding declaration as UTF-8.
    if (latin1 || chance(2)) {
      const char quote = chance(2) ? '"' : '\'';
      out += std::string("<?xml version=") + quote + "1.0" + quote;
      if (latin1) {
        out += std::string(" encoding=") + quote + (chance(2) ? "ISO-8859-1" : "latin1") + quote;
      } else if (chance(2)) {
        out += std::string(" encoding=") + quote + "UTF-8" + quote;
      }
      if (chance(3)) out += std::string(" standalone=") + quote + "yes" + quote;
      out += "?>";
    }
    between(out, 0);
    if (chance(3)) {
      out += chance(2) ? "<!DOCTYPE database>" : "<!DOCTYPE database SYSTEM \"velmora[1].dtd\">";
      between(out, 0);
    }
    out += "<database" + attributes(true) + ">";
    between(out, 1);
    std::string name;
    // Only the raw text is used, as the database name; its decoded value is not checked.
    value(&name);
    out += "<info" + attributes(false) + "><name>" + name + "</name></info>";
    between(out, 1);
    out += "<data" + attributes(false) + ">";
    const int tables = below(4);
    for (int t = 0; t < tables; ++t) {
      TableContent table;
      do {
        table.name = pick(kTableNames);
      } while (!fitsLatin1(table.name) || named(content, table.name));
      for (const char* field : kFieldNames) {
        if (fitsLatin1(field) && chance(2)) table.fieldNames.push_back(field);
      }
      between(out, 2);
      out += "<" + table.name + attributes(false) + ">";
      for (int r = below(4); r > 0; --r) {
        Record record;
        between(out, 3);
        out += "<record" + attributes(false) + ">";
        // Fields come in shuffled order and one in four is left out, so a match must go by name,
        // and a missing field stays empty.
        std::vector<std::string> order = table.fieldNames;
        std::shuffle(order.begin(), order.end(), random);
        for (const std::string& field : order) {
          if (chance(4)) continue;  // left out: empty
          between(out, 4);
          std::string raw;
          std::string decoded = value(&raw);
          out += "<" + field + attributes(false);
          // An empty value is written either self-closed or as an open and close pair, chosen at
          // random.
          out += raw.empty() && chance(2) ? "/>" : ">" + raw + "</" + field + ">";
          record.fields.emplace_back(field, decoded);
        }
        between(out, 4);
        out += "</record>";
        table.records.push_back(std::move(record));
      }
      between(out, 3);
      out += "</" + table.name + ">";
      content.push_back(std::move(table));
    }
    between(out, 2);
    out += "</data>";
    between(out, 1);
    out += "</database>";
    between(out, 0);
    // Conversion comes last, so the whole document is built in UTF-8 first.
    return latin1 ? toLatin1(out) : out;
  }

 private:
  // n must be positive; the result lies from 0 to n - 1.
  int below(int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); }
  bool chance(int n) { return below(n) == 0; }
  template <size_t N>
  const char* pick(const char* const (&from)[N]) {
    return from[below(static_cast<int>(N))];
  }
  // Only characters up to U+00FF in an ISO-8859-1 document.
  bool fitsLatin1(const std::string& utf8) const {
    if (!latin1) return true;
    for (const char c : utf8) {
      // A lead byte above 0xC3 starts a character beyond U+00FF, while 0xC2 and 0xC3 start the
      // two-byte characters that ISO-8859-1 covers.
      if (static_cast<unsigned char>(c) > 0xC3) return false;
    }
    return true;
  }
  static std::string toLatin1(const std::string& utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(utf8[i]);
      if (c < 0x80) {
        out += static_cast<char>(c);
      } else {
        out +=
            static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
      }
    }
    return out;
  }

  // Whitespace, comments and processing instructions where markup may stand.
  void between(std::string& out, int depth) {
    for (int n = below(3); n > 0; --n) {
      switch (below(4)) {
        case 0:
          // The comment body holds markup characters but never "--", so it stays a well-formed
          // comment.
          out += "<!--" + std::string(chance(2) ? " note <x> & " : "") + "-->";
          break;
        case 1:
          out += chance(2) ? "<?velmora keep <this> ?>" : "<?pi?>";
          break;
        default:
          // A newline and two spaces of indentation per depth level.
          out += "\n" + std::string(static_cast<size_t>(depth) * 2, ' ');
          break;
      }
    }
  }

  // Attributes whose values hold markup characters; on the root the usual schema ones.
  std::string attributes(bool root) {
    std::string out;
    if (root && chance(2)) {
      out +=
          " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
          " xsi:noNamespaceSchemaLocation=\"velmora.xsd\"";
    }
    // One element in three gets one or two attributes, named a2 then a1 as n counts down, so names
    // never repeat.
    for (int n = below(3) == 0 ? 1 + below(2) : 0; n > 0; --n) {
      // Values hold >, /, quotes and a reference, which the loader must pass over inside the tag.
      out += " a" + std::to_string(n) + (chance(2) ? "=\"x > y / 'z' &amp;\"" : " = '\"/>\"'");
    }
    return out;
  }

  // A value as written (raw) and as a standard parser reads it: text, references of every
  // kind, CDATA sections.
  std::string value(std::string* raw = nullptr) {
    std::string written;
    std::string decoded;
    // &#13; yields a carriage return that a parser keeps; the CDATA pieces keep < and &amp;
    // literal, one ends its content with "]]" before the closing "]]>", and the other is empty.
    static const struct {
      const char* written;
      const char* decoded;
    } kPieces[] = {
        {"a", "a"},
        {" ", " "},
        {"\t", "\t"},
        {"\n", "\n"},
        {"z>\"'", "z>\"'"},
        {"]]", "]]"},
        {"\xc3\xa9", "\xc3\xa9"},
        {"\xe2\x82\xac", "\xe2\x82\xac"},
        {"&amp;", "&"},
        {"&lt;", "<"},
        {"&gt;", ">"},
        {"&quot;", "\""},
        {"&apos;", "'"},
        {"&#233;", "\xc3\xa9"},
        {"&#x20AC;", "\xe2\x82\xac"},
        {"&#13;", "\r"},
        {"&#x1F600;", "\xf0\x9f\x98\x80"},
        {"&#65;", "A"},
        {"<![CDATA[<b>&amp;]]]]>", "<b>&amp;]]"},
        {"<![CDATA[]]>", ""},
    };
    // Up to five pieces; a piece that does not fit the encoding is skipped whole, so the written
    // and decoded texts stay paired.
    for (int n = below(6); n > 0; --n) {
      const auto& piece = kPieces[below(sizeof kPieces / sizeof kPieces[0])];
      if (!fitsLatin1(piece.written)) continue;
      written += piece.written;
      decoded += piece.decoded;
    }
    if (raw != nullptr) *raw = written;
    return decoded;
  }

  Random random;
  bool latin1 = false;
};

TEST(StandardXmlTest, GeneratedDocumentsLoadTheValuesLibxml2Reads) {
  int compared = 0;
  // 400 seeds, each with a fresh generator, so each document is reproducible from its seed in the
  // trace.
  for (unsigned seed = 0; seed < 400; ++seed) {
    Generator generator(seed);
    Content expected;
    const std::string bytes = generator.document(expected);
    SCOPED_TRACE("seed " + std::to_string(seed) + ": " + bytes);
    const XmlDocument parsed(bytes);
    // The generator must only produce documents libxml2 accepts; the last libxml2 error is printed
    // when it does not.
    ASSERT_NE(parsed.document, nullptr) << "libxml2 refuses the generated document: "
                                        << (xmlGetLastError() ? xmlGetLastError()->message : "");
    const Content standard = libxml2Reading(parsed.document);
    ASSERT_EQ(standard.size(), expected.size());

    Database database("d", 1);
    for (const TableContent& table : expected) {
      auto definition = std::make_unique<TableDefinition>();
      for (const std::string& field : table.fieldNames) {
        definition->addField(field, FieldType::String);
      }
      // Every field is a String, so every value is compared as text.
      database.addTable(table.name, std::make_unique<Table>(std::move(definition)));
    }
    // Each document loads twice: a 7-byte window makes most tags, references and sections cross a
    // window boundary, and the default size covers the usual case.
    for (const size_t window : {size_t{7}, XmlLexer::kDefaultBufferSize}) {
      XmlStreamLoader loader(database, defaultFileEnv(), window);
      // Clearing records, not tables, lets the same definitions serve both loads and keeps the
      // earlier load's records out.
      database.clearAllRecords();
      ASSERT_TRUE(loader.load(bytes.data(), bytes.data() + bytes.size()))
          << loader.getReadError().message;
      for (size_t t = 0; t < standard.size(); ++t) {
        const TableContent& table = expected[t];
        const Table& loaded = database.tableByName(table.name);
        ASSERT_EQ(standard[t].name, table.name);
        ASSERT_EQ(loaded.getRecordCount(), static_cast<int>(standard[t].records.size()));
        for (size_t r = 0; r < standard[t].records.size(); ++r) {
          const std::vector<std::string> values = inFieldOrder(table, standard[t].records[r]);
          // Checks the generator's own expectation against libxml2, so a mismatch here lies in the
          // generator rather than the loader.
          EXPECT_EQ(values, inFieldOrder(table, table.records[r])) << "the generator's own";
          for (size_t f = 0; f < values.size(); ++f) {
            // Field index f is the definition's order, which was built from fieldNames above.
            EXPECT_EQ(loaded.getString(static_cast<int>(r), static_cast<int>(f)), values[f])
                << table.name << " record " << r << " field " << table.fieldNames[f];
            ++compared;
          }
        }
      }
    }
  }
  // The compared-value count goes into the test report, and the bound below fails the test if
  // generation ever compares too little.
  RecordProperty("values", compared);
  EXPECT_GT(compared, 1000);
}

// Values of every character XML allows in a document written as it stands (a carriage return
// is one a standard parser reads as a line feed, so it is left out), names of the whole
// alphabet: what libxml2 reads from the saved file is what was stored.
TEST(StandardXmlTest, SavedFilesParseInLibxml2WithTheValuesStored) {
  TempDir dir;
  Random random(2026);
  // The same draw as Generator::below: a value from 0 to n - 1.
  const auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  // A carriage return is left out, as the test's comment says; markup, reference-like text,
  // comment and CDATA markers, and multi-byte sequences are all in.
  const char* const kCharacters[] = {"a",
                                     " ",
                                     "\t",
                                     "\n",
                                     "<",
                                     "&",
                                     ">",
                                     "]]>",
                                     "\"",
                                     "'",
                                     "&amp;x",
                                     "\xc3\xa9",
                                     "\xe4\xb9\xa6",
                                     "\xf0\x9f\x98\x80",
                                     "\x7f",
                                     "\xef\xbf\xbd",
                                     "-->",
                                     "<![CDATA["};
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // The database name either holds markup characters or is empty.
    Database database(below(2) == 0 ? "my <db> & co" : "", 1);
    Content stored;
    for (int t = below(4); t > 0; --t) {
      TableContent table{kTableNames[below(6)], {}, {}};
      // A repeated draw skips that table, so a round may hold fewer tables than it drew.
      if (named(stored, table.name)) continue;
      for (const char* field : kFieldNames) {
        if (below(2) == 0) table.fieldNames.push_back(field);
      }
      auto definition = std::make_unique<TableDefinition>();
      for (const std::string& field : table.fieldNames) {
        definition->addField(field, FieldType::String);
      }
      Table& added = database.tableByIndex(
          database.addTable(table.name, std::make_unique<Table>(std::move(definition))));
      for (int r = below(4); r > 0; --r) {
        Record record;
        added.createTemporaryRecord();
        for (size_t f = 0; f < table.fieldNames.size(); ++f) {
          std::string value;
          // 18 is the number of entries in kCharacters.
          for (int n = below(6); n > 0; --n) value += kCharacters[below(18)];
          added.setString(static_cast<int>(f), value);
          record.fields.emplace_back(table.fieldNames[f], value);
        }
        added.addRecord(-1);
        table.records.push_back(std::move(record));
      }
      stored.push_back(std::move(table));
    }
    const std::string path = dir.file("saved.xml");
    // Even rounds save plainly and odd rounds with the schema; in both, the data element must come
    // second under the root for libxml2Reading to find it.
    ASSERT_TRUE(round % 2 == 0 ? saveDatabase(database, path)
                               : saveDatabaseWithSchema(database, path));
    const XmlDocument parsed(readFileBytes(path));
    ASSERT_NE(parsed.document, nullptr) << readFileBytes(path);
    const Content standard = libxml2Reading(parsed.document);
    ASSERT_EQ(standard.size(), stored.size());
    for (size_t t = 0; t < stored.size(); ++t) {
      EXPECT_EQ(standard[t].name, stored[t].name);
      ASSERT_EQ(standard[t].records.size(), stored[t].records.size());
      for (size_t r = 0; r < stored[t].records.size(); ++r) {
        // Both sides are put in field order, so a field read back as "" compares equal to an empty
        // stored value.
        EXPECT_EQ(inFieldOrder(stored[t], standard[t].records[r]),
                  inFieldOrder(stored[t], stored[t].records[r]));
      }
    }
  }
}

}  // namespace
