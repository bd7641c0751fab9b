/*
 * Joins the writer and the loaders into the database's file operations. Saving goes through
 * DatabaseWriter; loading reads into tables whose records are set aside and put back on any
 * failure; opening first reads the file's schema, or infers tables from the records, to build an
 * empty database to load into. checkDatabaseFile reads a file strictly through a StrictCheck
 * observer, turns each finding's offset into a line and column, then lexes the bytes again through
 * a PortabilityScan for warnings. salvageDatabase keeps only whole records whose numbers parse and
 * whose relations reach records that are kept. The rest edits databases in memory: lookups
 * returning -1, cascade counts, copying, setting fields from text, ordering tables and rebuilding
 * to a new schema.
 */
#include "xml/Persistence.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "engine/Database.h"
#include "engine/DeferredLinks.h"
#include "engine/Errors.h"
#include "engine/FieldValue.h"
#include "engine/Table.h"
#include "engine/TableDefinition.h"
#include "xml/DatabaseWriter.h"
#include "xml/InputFile.h"
#include "xml/SchemaReader.h"
#include "xml/TextCodec.h"
#include "xml/XmlStreamLoader.h"

namespace velmora {

namespace {

std::string describeReadError(const std::string& fileName, const ReadError& error) {
  if (error.line == 0) return fileName + ": " + error.message;
  return fileName + ":" + std::to_string(error.line) + ":" + std::to_string(error.column) + ": " +
         error.message;
}

// Runs read; a 101 it throws, or another code the reader has a place and reason for, leaves
// them in failure.
template <typename Reader, typename Read>
auto readReporting(Reader& reader, const std::string& fileName, std::string* failure, Read&& read) {
  try {
    // read's result is returned as it is; only the exception path is handled here.
    return read();
  } catch (const Win::Exception& e) {
    // failure is set only for a read failure (101) or when the reader recorded a reason; other
    // codes leave it untouched, and every exception is rethrown.
    if (failure != nullptr &&
        (e.getCode() == kCannotOpenForReading.code || !reader.getReadError().message.empty())) {
      *failure = describeReadError(fileName, reader.getReadError());
    }
    throw;
  }
}

}  // namespace

bool saveDatabase(const Database& database, const std::string& fileName, FileEnv& env,
                  std::string* failure) {
  // Every refusal throws, so once save returns the result is true.
  DatabaseWriter(database, env).save(fileName, failure);
  return true;
}

bool saveDatabaseWithSchema(const Database& database, const std::string& fileName, FileEnv& env,
                            std::string* failure) {
  DatabaseWriter(database, env, true).save(fileName, failure);
  return true;
}

// The file is read into emptied tables while their records are held aside: they come back
// unless the whole file was read and applied.
bool loadDatabase(Database& database, const std::string& fileName, FileEnv& env,
                  std::string* failure) {
  // The held records come back through restore, which is called on both the exception path and the
  // false path below.
  RecordsAside aside(database);
  XmlStreamLoader loader(database, env);
  bool loaded;
  try {
    loaded = readReporting(loader, fileName, failure, [&] { return loader.loadFile(fileName); });
  } catch (...) {
    aside.restore();
    throw;
  }
  // false means the document was read but is no database; the tables get their records back.
  if (loaded) return true;
  aside.restore();
  // A document that is no database says what it is.
  if (failure != nullptr) *failure = describeReadError(fileName, loader.getReadError());
  return false;
}

std::unique_ptr<Database> openDatabase(const std::string& fileName, FileEnv& env,
                                       std::string* failure) {
  SchemaReader reader;
  const FileSchema schema =
      readReporting(reader, fileName, failure, [&] { return reader.readFile(fileName, env); });
  // This database only gives loadDatabase somewhere to read into when the file is no database or
  // has no schema.
  auto database = std::make_unique<Database>(schema.databaseName, 1);
  if (!schema.isDatabase) {
    // Still read to the end, so a file that is no document fails as Load says it does.
    loadDatabase(*database, fileName, env, failure);
    // loadDatabase throws for a file that is no document; one that is a document but no database
    // returns false with failure set, and nothing is returned.
    return nullptr;
  }
  if (!schema.hasSchema) {
    // The schema reader stops after info: the rest must still read, so that an unreadable file
    // fails as Load says it does (101, with its place) rather than as one without a schema.
    try {
      loadDatabase(*database, fileName, env, failure);
    } catch (const Win::Exception& e) {
      // Only a read failure (101) leaves as itself; any other load failure gives way to the
      // missing-schema code below.
      if (e.getCode() == kCannotOpenForReading.code) throw;
    }
    throwError(kNoSchema);
  }
  // The placeholder is replaced by a database holding the schema's tables and fields.
  database = buildDatabase(schema);
  if (!loadDatabase(*database, fileName, env, failure)) return nullptr;
  return database;
}

bool saveDatabase(const Database& database, const std::string& fileName,
                  const WriteOptions& options, FileEnv& env, std::string* failure) {
  DatabaseWriter(database, env, options).save(fileName, failure);
  return true;
}

// Tables are added in schema order and fields in their listed order; a relation field gets its
// target by name, whether or not such a table is described.
std::unique_ptr<Database> buildDatabase(const FileSchema& schema) {
  auto database = std::make_unique<Database>(schema.databaseName, 1);
  for (const SchemaTable& described : schema.tables) {
    auto definition = std::make_unique<TableDefinition>();
    for (const SchemaField& field : described.fields) {
      if (field.type == FieldType::Relation) {
        definition->addRelationField(field.name, field.target);
      } else {
        definition->addField(field.name, field.type);
      }
    }
    database->addDescribedTable(described.name, std::make_unique<Table>(std::move(definition)));
  }
  return database;
}

namespace {

// Collects the tables and fields the records use.
class TableInference final : public LoadObserver {
 public:
  explicit TableInference(std::vector<SchemaTable>& into) : tables(into) {}
  // A table met with no fields still gets an entry, so an empty table is inferred too.
  void table(std::string_view name, long long) override { find(name); }
  void record(std::string_view, long long) override {}
  void field(std::string_view table, std::string_view name, std::string_view, long long,
             long long) override {
    SchemaTable& described = find(table);
    for (const SchemaField& known : described.fields) {
      if (known.name == name) return;
    }
    // Inferred fields are all String, in the order they first appear in the file.
    described.fields.push_back({std::string(name), FieldType::String, {}});
  }
  void afterRoot(long long) override {}
  void leftOpen(std::string_view, long long) override {}

 private:
  SchemaTable& find(std::string_view name) {
    // Consecutive fields usually belong to one table, so the last index found is tried before any
    // scan.
    if (last < tables.size() && tables[last].name == name) return tables[last];
    for (last = 0; last < tables.size(); ++last) {
      if (tables[last].name == name) return tables[last];
    }
    // After the failed scan, last equals the old size, which is the new table's index, so the
    // cache points at it.
    tables.push_back({std::string(name), {}});
    return tables.back();
  }
  std::vector<SchemaTable>& tables;
  size_t last = 0;
};

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// The strict reading's findings, each at an offset in the file.
class StrictCheck final : public LoadObserver {
 public:
  struct Finding {
    long long offset;
    std::string message;
  };

  // most caps how many findings are kept; found still counts all of them.
  StrictCheck(const FileSchema& described, size_t most) : schema(described), limit(most) {
    for (size_t t = 0; t < schema.tables.size(); ++t) {
      tableIndex.emplace(schema.tables[t].name, t);
    }
    counts.assign(schema.tables.size(), 0);
  }

  void table(std::string_view name, long long offset) override {
    portableName(name, offset);
    if (lookUp(name) < 0) find(offset, "unknown table " + quoted(name));
  }
  void record(std::string_view table, long long) override {
    const long long t = lookUp(table);
    // Counts record elements per described table; finish checks relation values against these
    // counts.
    if (t >= 0) ++counts[static_cast<size_t>(t)];
  }
  void field(std::string_view table, std::string_view name, std::string_view raw,
             long long fieldOffset, long long valueOffset) override {
    portableName(name, fieldOffset);
    const long long t = lookUp(table);
    if (t < 0) return;  // reported with the table
    const SchemaTable& described = schema.tables[static_cast<size_t>(t)];
    const auto known = std::find_if(described.fields.begin(), described.fields.end(),
                                    [&](const SchemaField& f) { return f.name == name; });
    if (known == described.fields.end()) {
      find(fieldOffset, "unknown field " + quoted(name) + " in table " + quoted(table));
      return;
    }
    // Any text is a valid String value, so only numeric fields are decoded and parsed.
    if (known->type == FieldType::String) return;
    decoded.clear();
    decodeMarkup(raw, decoded);
    int value = 0;
    // Entities are decoded before parsing, so a value written with character references is read as
    // the loader reads it.
    if (!parseFieldNumber(decoded, value)) {
      find(valueOffset, "field " + quoted(name) + " of table " + quoted(table) + ": " +
                            quoted(decoded) + " is not a 32-bit integer");
    } else if (known->type == FieldType::Relation) {
      // A relation is checked only in finish, because its target's record count is complete only
      // at the end of the file.
      relations.push_back({&*known, static_cast<size_t>(t), value, valueOffset});
    }
  }
  void afterRoot(long long offset) override { find(offset, "content after the database element"); }
  void leftOpen(std::string_view name, long long offset) override {
    find(offset, "<" + std::string(name) + "> is not closed");
  }

  // Every finding: the ones met in order, then the relations checked against the counts.
  std::vector<Finding> finish(long long& total) {
    // From here find keeps relation findings past the limit, so that sorting, not the order found,
    // decides which ones survive.
    finishing = true;
    for (const Relation& relation : relations) {
      const auto target = tableIndex.find(relation.field->target);
      const long long count = target == tableIndex.end() ? 0 : counts[target->second];
      // A value counts when it lies in [0, count): with 3 records in the target, 0 to 2 pass and 3
      // is reported.
      if (relation.value >= 0 && relation.value < count) continue;
      find(relation.offset, "relation " + quoted(relation.field->name) + " of table " +
                                quoted(schema.tables[relation.table].name) + ": record " +
                                std::to_string(relation.value) + " does not exist in " +
                                quoted(relation.field->target) + " (" + std::to_string(count) +
                                " records)");
    }
    // The sort is stable, so findings at one offset keep the order in which they were found.
    std::stable_sort(findings.begin(), findings.end(),
                     [](const Finding& a, const Finding& b) { return a.offset < b.offset; });
    // The cut comes after the sort, so the findings kept are the earliest in the file.
    if (findings.size() > limit) findings.resize(limit);
    // total counts every finding, including those dropped by the limit.
    total = found;
    return std::move(findings);
  }
  const std::vector<long long>& recordCounts() const { return counts; }
  // The first name XML does not allow, which other tools refuse: -1 for none.
  long long badNameOffset = -1;
  std::string badName;

 private:
  void portableName(std::string_view name, long long offset) {
    // Only the first such name is remembered; an empty name has no first byte to test.
    if (badNameOffset >= 0 || name.empty()) return;
    // XML names cannot begin with a hyphen, a dot or a digit, although the reader accepts them.
    if (name[0] == '-' || name[0] == '.' || (name[0] >= '0' && name[0] <= '9')) {
      badNameOffset = offset;
      badName = name;
    }
  }
  struct Relation {
    const SchemaField* field;
    size_t table;
    long long value;
    long long offset;
  };
  long long lookUp(std::string_view name) {
    // Repeated lookups of the same table skip the hash map.
    if (last >= 0 && schema.tables[static_cast<size_t>(last)].name == name) return last;
    const auto at = tableIndex.find(std::string(name));
    last = at == tableIndex.end() ? -1 : static_cast<long long>(at->second);
    return last;
  }
  void find(long long offset, std::string message) {
    ++found;
    // Those met in order beyond the limit lie after the ones kept; relations, checked at the
    // end, may lie anywhere and are all sorted in.
    if (findings.size() < limit || finishing) findings.push_back({offset, std::move(message)});
  }

  const FileSchema& schema;
  size_t limit;
  std::unordered_map<std::string, size_t> tableIndex;
  std::vector<long long> counts;
  long long last = -1;
  std::string decoded;
  std::vector<Relation> relations;
  std::vector<Finding> findings;
  long long found = 0;
  bool finishing = false;
};

// Line and column of each offset (ascending), reading the file once.
std::vector<TextPosition> positionsInFile(const std::string& fileName, FileEnv& env,
                                          const std::vector<long long>& offsets) {
  // offsets must ascend: position only moves forward, and each read is sized to stop exactly at
  // the next offset.
  std::vector<TextPosition> positions;
  InputFile file(env, fileName);
  TextPosition position;
  long long done = 0;
  std::string chunk;
  for (const long long offset : offsets) {
    while (done < offset) {
      chunk.resize(static_cast<size_t>(std::min<long long>(offset - done, 1 << 16)));
      const size_t count = file.read(chunk.data(), chunk.size());
      // A file that shrank ends the reading early; this offset and every later one get the
      // position of its end.
      if (count == 0) break;
      position.advance(chunk.data(), count);
      done += static_cast<long long>(count);
    }
    positions.push_back(position);
  }
  return positions;
}

// Notes the first control byte XML does not allow and the first bytes that are not UTF-8, as
// the file is read.
class PortabilityScan final : public ByteSource {
 public:
  explicit PortabilityScan(ByteSource& source) : inner(source) {}
  // Passes the inner source's bytes on unchanged and only notes offsets, counted in raw bytes
  // across every read.
  size_t read(char* into, size_t capacity) override {
    const size_t count = inner.read(into, capacity);
    for (size_t i = 0; i < count; ++i, ++offset) {
      const unsigned char c = static_cast<unsigned char>(into[i]);
      // Bytes below 0x20 other than tab, line feed and carriage return are control bytes; only the
      // first is kept.
      if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && controlAt < 0) controlAt = offset;
      // An expected continuation byte is consumed and the sequence goes on.
      if (continuations > 0 && (c & 0xC0) == 0x80) {
        --continuations;
        continue;
      }
      // A sequence cut short by a byte that is no continuation is reported at its lead byte.
      if (continuations > 0 && notUtf8At < 0) notUtf8At = sequenceAt;
      // Continuations expected after a lead byte: C2 to DF take one, E0 to EF take two, the rest
      // three; 0xE2, for example, expects two.
      continuations = c < 0x80 ? 0 : c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : 3;
      sequenceAt = offset;
      // Bytes 80 to C1 cannot begin a sequence and bytes above F4 never appear in UTF-8, so either
      // is reported at its own offset.
      if ((c >= 0x80 && c < 0xC2) || c > 0xF4) {
        if (notUtf8At < 0) notUtf8At = offset;
        continuations = 0;
      }
    }
    // At the end of the input, a sequence still waiting for continuations is reported at its lead
    // byte.
    if (count == 0 && continuations > 0 && notUtf8At < 0) notUtf8At = sequenceAt;
    return count;
  }

  long long controlAt = -1;
  long long notUtf8At = -1;

 private:
  ByteSource& inner;
  long long offset = 0;
  long long sequenceAt = 0;
  int continuations = 0;
};

// The problem a failed read is: its place and reason.
FileProblem problemOf(const ReadError& error) {
  // A read error without a message still gets a reason a person can read.
  return {error.line, error.column, error.message.empty() ? "cannot be read" : error.message};
}

// The records read whole, with their values as the file holds them (decoded).
class Salvager final : public LoadObserver {
 public:
  struct Pending {
    long long offset;
    size_t table;
    std::vector<std::pair<std::string, std::string>> values;
    std::string problem;  // why it cannot be kept, found while reading it
  };

  Salvager(FileSchema& described, bool inferring) : schema(described), infer(inferring) {}

  void table(std::string_view name, long long offset) override {
    // When inferring, an unknown table joins the schema with no fields; otherwise it is noted as a
    // finding and its records are not collected.
    if (indexOf(name) < 0 && infer) {
      schema.tables.push_back({std::string(name), {}});
    } else if (indexOf(name) < 0) {
      unknownTables.push_back({offset, "unknown table " + quoted(name)});
    }
  }
  void record(std::string_view table, long long offset) override {
    const long long t = indexOf(table);
    // A record of an unknown table stays closed, so its fields are ignored until the next record.
    open = t >= 0;
    if (open) current = {offset, static_cast<size_t>(t), {}, {}};
  }
  void recordEnd() override {
    // Once an element has been left open, reading has ended early, and the record in progress is
    // not whole, so it is dropped.
    if (open && !ended) records.push_back(std::move(current));
    open = false;
  }
  void field(std::string_view, std::string_view name, std::string_view raw, long long,
             long long) override {
    if (!open) return;
    SchemaTable& described = schema.tables[current.table];
    const bool known = std::any_of(described.fields.begin(), described.fields.end(),
                                   [&](const SchemaField& f) { return f.name == name; });
    if (!known && infer) {
      // Inferred fields are String, so any text they hold is kept.
      described.fields.push_back({std::string(name), FieldType::String, {}});
    } else if (!known && current.problem.empty()) {
      // Only the first unknown field names the problem, but every value is still collected.
      current.problem = "unknown field " + quoted(name);
    }
    std::string value;
    decodeMarkup(raw, value);
    current.values.emplace_back(std::string(name), std::move(value));
  }
  void afterRoot(long long) override {}
  void leftOpen(std::string_view name, long long offset) override {
    ended = true;
    // leftOpen marks the file as cut; cut keeps the place of the open element for the report.
    cut = {offset, "reading stopped: the file ends inside <" + std::string(name) + ">"};
  }

  FileSchema& schema;
  std::vector<Pending> records;
  std::vector<StrictCheck::Finding> unknownTables;
  // An offset of -1 means no element was left open.
  StrictCheck::Finding cut{-1, {}};  // an element left open at the end

 private:
  long long indexOf(std::string_view name) const {
    for (size_t t = 0; t < schema.tables.size(); ++t) {
      if (schema.tables[t].name == name) return static_cast<long long>(t);
    }
    return -1;
  }
  bool infer;
  bool open = false;
  bool ended = false;
  Pending current;
};

}  // namespace

std::vector<SchemaTable> inferTables(const std::string& fileName, FileEnv& env,
                                     std::string* failure) {
  std::vector<SchemaTable> tables;
  TableInference inference(tables);
  // The database is only a target for the loader; the observer collects the tables, and any
  // failure applying the records is ignored.
  Database empty("", 1);
  XmlStreamLoader loader(empty, env);
  loader.observe(&inference);
  try {
    readReporting(loader, fileName, failure, [&] { return loader.loadFile(fileName); });
  } catch (const Win::Exception& e) {
    // The tables are not there to apply to: only a file that cannot be read fails.
    if (e.getCode() == kCannotOpenForReading.code) throw;
  }
  return tables;
}

std::unique_ptr<Database> openAnyDatabase(const std::string& fileName, FileSchema& described,
                                          FileEnv& env, std::string* failure) {
  SchemaReader reader;
  described =
      readReporting(reader, fileName, failure, [&] { return reader.readFile(fileName, env); });
  // As in openDatabase, loading is run so that a file that is no document fails as load does.
  if (!described.isDatabase) {
    auto database = std::make_unique<Database>("", 1);
    loadDatabase(*database, fileName, env, failure);  // a file that is no document fails as such
    return nullptr;
  }
  // Without a schema, every table and field is inferred from the records, all fields typed String.
  if (!described.hasSchema) described.tables = inferTables(fileName, env, failure);
  auto database = buildDatabase(described);
  if (!loadDatabase(*database, fileName, env, failure)) return nullptr;
  return database;
}

FileCheck checkDatabaseFile(const std::string& fileName, size_t maxProblems, FileEnv& env) {
  FileCheck check;
  // A problem that ends the check early is the only one reported, and it is counted as one.
  const auto stopped = [&](FileProblem problem) {
    check.problems.push_back(std::move(problem));
    check.problemCount = 1;
    return check;
  };
  SchemaReader reader;
  try {
    check.schema = reader.readFile(fileName, env);
  } catch (const Win::Exception&) {
    // A file the schema reader cannot read is reported at the reader's place, if it has one.
    return stopped(problemOf(reader.getReadError()));
  }
  if (!check.schema.isDatabase) {
    FileProblem problem = problemOf(reader.getReadError());
    problem.message = "not a database file: " + problem.message;
    return stopped(std::move(problem));
  }
  if (!check.schema.hasSchema) {
    try {
      // Inference failures are dropped: the strict reading below reaches the same place and
      // reports it.
      check.schema.tables = inferTables(fileName, env);
    } catch (const Win::Exception&) {
      // reported by the strict reading below
    }
  }
  std::unique_ptr<Database> database;
  try {
    // A schema that cannot become a database ends the check with its message and no place in the
    // file.
    database = buildDatabase(check.schema);
  } catch (const Win::Exception& e) {
    return stopped({0, 0, e.getMessage()});
  }
  StrictCheck strict(check.schema, maxProblems);
  XmlStreamLoader loader(*database, env);
  loader.observe(&strict);
  try {
    // Errors other than a read failure only stop applying; the observer has already recorded what
    // it met before them.
    loader.loadFile(fileName);
  } catch (const Win::Exception& e) {
    if (e.getCode() == kCannotOpenForReading.code) {
      return stopped(problemOf(loader.getReadError()));
    }
    // What applying refused, the strict reading has found with its place.
  }
  // finish returns the findings sorted and capped, and writes the total into problemCount.
  const std::vector<StrictCheck::Finding> findings = strict.finish(check.problemCount);
  check.records = strict.recordCounts();
  std::vector<long long> offsets;
  for (const StrictCheck::Finding& finding : findings) offsets.push_back(finding.offset);
  // One pass over the file serves every finding, because finish returned them sorted by offset.
  const std::vector<TextPosition> positions = positionsInFile(fileName, env, offsets);
  for (size_t i = 0; i < findings.size(); ++i) {
    check.problems.push_back(
        {positions[i].getLine(), positions[i].getColumn(), findings[i].message});
  }
  // What other XML tools refuse, by its place in the file's own bytes.
  InputFile input(env, fileName);
  PortabilityScan bytes(input);
  XmlLexer lexer(bytes, XmlLexer::kDefaultBufferSize);
  try {
    do {
      // Lexing is only a way to make every byte pass through the scan; tokens are ignored, and
      // lexing errors were already reported by the load.
      lexer.next();
    } while (lexer.getKind() != TokenKind::End);
  } catch (const Win::Exception&) {  // read by the load above
  }
  // A name's offset is one the lexer counted, so after widening it is traced as the lexer counts
  // offsets; byte offsets from the scan are always raw.
  const bool widened = lexer.getWidenedFrom() >= 0;
  const auto warn = [&](long long offset, long long widenedFrom, std::string message) {
    // Each warning rereads the file from the start, and there are at most three of them.
    const TextPosition position = positionInFile(input, offset, widenedFrom);
    check.warnings.push_back({position.getLine(), position.getColumn(), std::move(message)});
  };
  if (strict.badNameOffset >= 0) {
    warn(strict.badNameOffset, widened ? 0 : -1,
         "the name " + quoted(strict.badName) + " begins with \"" + strict.badName[0] +
             "\", which other XML tools refuse");
  }
  if (bytes.controlAt >= 0)
    warn(bytes.controlAt, -1, "a control byte, which other XML tools refuse");
  if (bytes.notUtf8At >= 0 && !widened) {
    warn(bytes.notUtf8At, -1,
         "bytes that are not UTF-8 and no declared encoding: other XML tools refuse them");
  }
  return check;
}

std::unique_ptr<Database> salvageDatabase(const std::string& fileName, FileSchema& described,
                                          std::vector<FileProblem>& skipped, FileEnv& env) {
  std::vector<StrictCheck::Finding> findings;
  SchemaReader reader;
  // described is reset first, so a failure below leaves no stale schema in the caller's copy.
  described = FileSchema();
  try {
    described = reader.readFile(fileName, env);
  } catch (const Win::Exception& e) {
    // Only a read failure with a place in the file is salvaged; any other failure, or a file that
    // cannot be read at all, goes out.
    if (e.getCode() != kCannotOpenForReading.code || reader.getReadError().line == 0) throw;
    // Cut or damaged before the records: nothing of them can be read.
    skipped.push_back(problemOf(reader.getReadError()));
    described.databaseName.clear();
    // Nothing before the records survived, so the result is an empty database without a name.
    return std::make_unique<Database>("", 1);
  }
  // A document that is no database has nothing to salvage.
  if (!described.isDatabase) return nullptr;
  // Fields are inferred only when the file carries no schema.
  Salvager salvager(described, !described.hasSchema);
  Database empty("", 1);
  XmlStreamLoader loader(empty, env);
  loader.observe(&salvager);
  ReadError stop;
  try {
    loader.loadFile(fileName);
  } catch (const Win::Exception& e) {
    if (e.getCode() == kCannotOpenForReading.code) {
      if (loader.getReadError().line == 0) throw;  // the file itself cannot be read
      // The stopping place is kept so it can be reported after everything read before it.
      stop = loader.getReadError();
    }
  }
  // Which records stay: of the right types, their relations naming records that stay; a record
  // left out may take others with it, so this runs until nothing changes.
  std::vector<std::vector<long long>> newIndex(described.tables.size());
  std::vector<std::vector<size_t>> recordsOf(described.tables.size());
  for (size_t k = 0; k < salvager.records.size(); ++k) {
    // recordsOf lists each table's records in file order, which becomes their slot order.
    recordsOf[salvager.records[k].table].push_back(k);
  }
  std::vector<std::vector<int>> values(salvager.records.size());
  for (size_t k = 0; k < salvager.records.size(); ++k) {
    Salvager::Pending& record = salvager.records[k];
    const SchemaTable& table = described.tables[record.table];
    // Every field starts at 0; String fields keep that 0 and never read it.
    values[k].assign(table.fields.size(), 0);
    for (const auto& [name, text] : record.values) {
      // A record's numbers stop being parsed at its first problem, so each record reports one
      // problem only.
      for (size_t f = 0; f < table.fields.size() && record.problem.empty(); ++f) {
        if (table.fields[f].name != name || table.fields[f].type == FieldType::String) continue;
        if (!parseFieldNumber(text, values[k][f])) {
          record.problem =
              "field " + quoted(name) + ": " + quoted(text) + " is not a 32-bit integer";
        }
      }
    }
  }
  std::vector<bool> kept(salvager.records.size());
  // At first every record without a problem is kept; the loop below may only drop records.
  for (size_t k = 0; k < kept.size(); ++k) kept[k] = salvager.records[k].problem.empty();
  const auto tableIndex = [&](const std::string& name) -> long long {
    for (size_t t = 0; t < described.tables.size(); ++t) {
      if (described.tables[t].name == name) return static_cast<long long>(t);
    }
    return -1;
  };
  // Repeats until stable: if A's record points to B's record 0 and that record is dropped, A's
  // record goes too, and records pointing at A's are dropped on the next round.
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t t = 0; t < described.tables.size(); ++t) {
      newIndex[t].clear();
      for (const size_t k : recordsOf[t]) {
        // Maps each record to its position among the table's kept records: kept, dropped, kept
        // gives 0, -1, 1.
        newIndex[t].push_back(kept[k] ? static_cast<long long>(newIndex[t].size()) : -1);
      }
    }
    for (size_t k = 0; k < kept.size(); ++k) {
      if (!kept[k]) continue;
      Salvager::Pending& record = salvager.records[k];
      const SchemaTable& table = described.tables[record.table];
      for (size_t f = 0; f < table.fields.size(); ++f) {
        if (table.fields[f].type != FieldType::Relation) continue;
        const long long target = tableIndex(table.fields[f].target);
        const int value = values[k][f];
        // A relation holds only when its target table exists and the value names a record there
        // that is still kept.
        if (target >= 0 && value >= 0 && static_cast<size_t>(value) < newIndex[target].size() &&
            newIndex[target][value] >= 0) {
          continue;
        }
        record.problem = "relation " + quoted(table.fields[f].name) + ": record " +
                         std::to_string(value) + " of " + quoted(table.fields[f].target) +
                         " is not there";
        kept[k] = false;
        changed = true;
        // One failing relation is enough to drop the record, so its other relations are not
        // checked.
        break;
      }
    }
  }
  auto database = buildDatabase(described);
  DeferredLinks deferred;
  for (size_t k = 0; k < kept.size(); ++k) {
    const Salvager::Pending& record = salvager.records[k];
    if (!kept[k]) {
      findings.push_back({record.offset, "record skipped: " + record.problem});
      continue;
    }
    const SchemaTable& described_ = described.tables[record.table];
    Table& table = database->tableByName(described_.name);
    // Values go into the table's temporary record; deferred.append then takes that record in.
    table.createTemporaryRecord();
    for (const auto& [name, text] : record.values) {
      // fieldIndex finds each name: inferred fields were added to the schema, and a record with an
      // unknown field was dropped above.
      const int f = table.getDefinition().fieldIndex(name);
      switch (described_.fields[static_cast<size_t>(f)].type) {
        case FieldType::String:
          table.setString(f, text);
          break;
        case FieldType::Int:
          table.setInt(f, values[k][static_cast<size_t>(f)]);
          break;
        case FieldType::Long:
          table.setLong(f, values[k][static_cast<size_t>(f)]);
          break;
        default: {
          const long long target = tableIndex(described_.fields[static_cast<size_t>(f)].target);
          // The file's record number becomes the target's new slot, counted among kept records
          // only.
          table.setRelation(f,
                            static_cast<int>(newIndex[target][values[k][static_cast<size_t>(f)]]));
          break;
        }
      }
    }
    deferred.append(table);
  }
  // Links are made only after every kept record is in its table, so relations can point at records
  // appended later.
  deferred.linkAll();
  for (StrictCheck::Finding& finding : salvager.unknownTables)
    findings.push_back(std::move(finding));
  // A cut is reported only when reading did not stop on a read error, which is reported on its own
  // below.
  if (salvager.cut.offset >= 0 && stop.message.empty()) findings.push_back(salvager.cut);
  std::stable_sort(findings.begin(), findings.end(),
                   [](const StrictCheck::Finding& a, const StrictCheck::Finding& b) {
                     return a.offset < b.offset;
                   });
  std::vector<long long> offsets;
  for (const StrictCheck::Finding& finding : findings) offsets.push_back(finding.offset);
  const std::vector<TextPosition> positions = positionsInFile(fileName, env, offsets);
  for (size_t i = 0; i < findings.size(); ++i) {
    skipped.push_back({positions[i].getLine(), positions[i].getColumn(), findings[i].message});
  }
  if (!stop.message.empty()) {
    // The stopping place goes last, with the reader's own line and column rather than an offset.
    skipped.push_back({stop.line, stop.column, "reading stopped: " + stop.message});
  }
  return database;
}

// ---- Changing a database in memory

int findTable(const Database& database, std::string_view name) {
  try {
    // An unknown name becomes -1 instead of an exception.
    return database.tableIndex(name);
  } catch (const Win::Exception&) {
    return -1;
  }
}

int findField(const TableDefinition& definition, std::string_view name) {
  try {
    return definition.fieldIndex(name);
  } catch (const Win::Exception&) {
    return -1;
  }
}

std::vector<long long> countRecords(const Database& database) {
  std::vector<long long> counts(static_cast<size_t>(database.getTableCount()), 0);
  for (int t = 0; t < database.getTableCount(); ++t) {
    if (!database.tableExists(t)) continue;
    const Table& table = database.tableByIndex(t);
    // Deleted tables and deleted records count 0; the vector is indexed by table index.
    for (int r = 0; r < table.getRecordCount(); ++r) counts[t] += table.recordExists(r) ? 1 : 0;
  }
  return counts;
}

// Every table is counted before and after, so records the deletions remove from other tables
// appear under those tables' indices.
std::vector<long long> deleteRecordsCascading(Table& table, const std::vector<int>& records) {
  std::vector<long long> gone = countRecords(*table.getOwnerDatabase());
  for (const int record : records) {
    // Indices that name no live record are skipped, so a repeated index deletes once.
    if (table.recordExists(record)) table.deleteRecord(record);
  }
  const std::vector<long long> after = countRecords(*table.getOwnerDatabase());
  for (size_t t = 0; t < gone.size(); ++t) gone[t] -= after[t];
  return gone;
}

void copyToTemporary(Table& table, int record) {
  const TableDefinition& definition = table.getDefinition();
  // Each field's value is copied from the given record into the temporary record; a type holding
  // no values is left unset.
  table.createTemporaryRecord();
  for (int f = 0; f < definition.getFieldCount(); ++f) {
    switch (definition.fieldType(f)) {
      case FieldType::Int:
        table.setInt(f, table.getInt(record, f));
        break;
      case FieldType::String:
        table.setString(f, std::string(table.getString(record, f)));
        break;
      case FieldType::Long:
        table.setLong(f, table.getLong(record, f));
        break;
      case FieldType::Relation:
        table.setRelation(f, table.getRelation(record, f));
        break;
      default:
        break;
    }
  }
}

int getNumber(const Table& table, int record, int field) {
  const int type = table.getDefinition().fieldType(field);
  // Only Int and Long are tested; every other type is read as a relation.
  return type == FieldType::Int    ? table.getInt(record, field)
         : type == FieldType::Long ? table.getLong(record, field)
                                   : table.getRelation(record, field);
}

bool parseNumberText(std::string_view text, int& value) {
  // Spaces and tabs are trimmed and a leading plus is dropped, so " +42 " parses as 42, but "+-5"
  // keeps its plus and fails.
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  if (text.size() > 1 && text[0] == '+' && text[1] != '-') text.remove_prefix(1);
  return parseFieldNumber(text, value);
}

bool setFieldFromText(const Database& database, Table& table, int slot, int field,
                      std::string_view text, std::string& failure) {
  const TableDefinition& definition = table.getDefinition();
  const int type = definition.fieldType(field);
  const std::string name = "field " + quoted(definition.fieldName(field));
  int value = 0;
  // A zero byte is refused for every type, including strings, before anything is parsed.
  if (text.find('\0') != std::string_view::npos) {
    failure = name + ": a value cannot hold a zero byte";  // the saved file would end there
  } else if (type == FieldType::String) {
    table.setString(field, text);
    return true;
  } else if (!parseNumberText(text, value)) {
    failure = name + ": " + quoted(text) + " is not a 32-bit integer";
  } else if (type == FieldType::Int) {
    table.setInt(field, value);
    return true;
  } else if (type == FieldType::Long) {
    table.setLong(field, value);
    return true;
  } else if (type != FieldType::Relation) {
    failure = name + " has a type that holds no value";
  } else {
    const std::string& targetName = definition.relationTarget(field);
    const int target = findTable(database, targetName);
    // A relation to the record's own slot is accepted even though that slot may not exist yet.
    const bool itself = target == table.getIndex() && value == slot;  // the record's own slot
    // Otherwise the target must be a known, live table in which the value names an existing
    // record.
    if (itself || (target >= 0 && database.tableExists(target) && value >= 0 &&
                   value < database.tableByIndex(target).getRecordCount() &&
                   database.tableByIndex(target).recordExists(value))) {
      table.setRelation(field, value);
      return true;
    }
    failure = name + ": record " + std::to_string(value) + " does not exist in table " +
              quoted(targetName);
  }
  return false;
}

// Orders live tables so that each comes after the tables its relations target; a self-relation, an
// unknown target or a deleted target never blocks. With A relating to B, the first pass places
// only B and the next places A, giving B then A.
std::vector<int> tablesByRelations(const Database& database) {
  std::vector<int> order;
  std::vector<bool> placed(static_cast<size_t>(database.getTableCount()), false);
  for (bool progress = true; progress;) {
    progress = false;
    for (int t = 0; t < database.getTableCount(); ++t) {
      if (!database.tableExists(t) || placed[t]) continue;
      const TableDefinition& definition = database.tableByIndex(t).getDefinition();
      bool ready = true;
      for (int f = 0; f < definition.getFieldCount() && ready; ++f) {
        if (definition.fieldType(f) != FieldType::Relation) continue;
        const int target = findTable(database, definition.relationTarget(f));
        ready = target < 0 || target == t || !database.tableExists(target) || placed[target];
      }
      if (ready) {
        placed[t] = progress = true;
        order.push_back(t);
      }
    }
    // No table became ready, so a cycle remains; taking the lowest-index table left lets the rest
    // proceed.
    if (!progress) {  // a cycle: the first table left goes next
      for (int t = 0; t < database.getTableCount(); ++t) {
        if (database.tableExists(t) && !placed[t]) {
          placed[t] = progress = true;
          order.push_back(t);
          break;
        }
      }
    }
  }
  return order;
}

std::unique_ptr<Database> rebuildDatabase(const Database& from, const FileSchema& schema,
                                          const std::string& reshaped,
                                          const std::vector<int>& sources, std::string& failure) {
  // Each described table is read from the table of the same name in from, and its live records are
  // copied in slot order.
  auto to = buildDatabase(schema);
  DeferredLinks deferred;
  for (const SchemaTable& described : schema.tables) {
    const Table& old = from.tableByName(described.name);
    const int oldCount = old.getDefinition().getFieldCount();
    Table& fresh = to->tableByName(described.name);
    for (int r = 0; r < old.getRecordCount(); ++r) {
      if (!old.recordExists(r)) continue;
      fresh.createTemporaryRecord();
      for (size_t f = 0; f < described.fields.size(); ++f) {
        const int index = static_cast<int>(f);
        // Tables other than reshaped keep their fields by index; the reshaped one takes
        // sources[f], and -1 or a missing entry leaves the new field unset.
        const int source = described.name != reshaped ? (index < oldCount ? index : -1)
                           : f < sources.size()       ? sources[f]
                                                      : -1;
        if (source < 0) continue;
        const SchemaField& field = described.fields[f];
        const bool oldText = old.getDefinition().fieldType(source) == FieldType::String;
        if (field.type == FieldType::String) {
          // A number written into a String field becomes its decimal text.
          fresh.setString(index, oldText ? std::string(old.getString(r, source))
                                         : std::to_string(getNumber(old, r, source)));
          continue;
        }
        const auto where = [&] {
          return "table " + quoted(described.name) + ", record " + std::to_string(r) + ", field " +
                 quoted(field.name) + ": ";
        };
        int value = 0;
        if (!oldText) {
          value = getNumber(old, r, source);
        } else if (const std::string_view text = old.getString(r, source);
                   !text.empty() && !parseFieldNumber(text, value)) {
          failure = where() + quoted(text) + " is not a 32-bit integer";
          return nullptr;
        }
        if (field.type == FieldType::Int) {
          fresh.setInt(index, value);
        } else if (field.type == FieldType::Long) {
          fresh.setLong(index, value);
        } else {
          const int target = findTable(from, field.target);
          // As when setting a field from text, a relation to the record's own slot is accepted.
          const bool itself = field.target == described.name && value == r;
          // The value is checked against the target's slot count, not against whether that slot
          // holds a live record.
          if (!itself &&
              (target < 0 || value < 0 || value >= from.tableByIndex(target).getRecordCount())) {
            failure = where() + "record " + std::to_string(value) + " does not exist in table " +
                      quoted(field.target);
            return nullptr;
          }
          fresh.setRelation(index, value);
        }
      }
      try {
        // A record deferred.append refuses ends the rebuild with its table and record named.
        deferred.append(fresh);
      } catch (const Win::Exception& e) {
        failure = "table " + quoted(described.name) + ", record " + std::to_string(r) + ": " +
                  e.getMessage();
        return nullptr;
      }
    }
  }
  // Links are made once every table has all its records.
  deferred.linkAll();
  return to;
}

}  // namespace velmora
