// The commands of the velmora tool over the in-memory database.
#include "tools/velmora/Commands.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <functional>
#include <map>
#include <memory>
#include <string_view>

#include "velmora/Version.h"

#ifdef VELMORA_WITH_SQLITE
#include <sqlite3.h>
#endif

#include "engine/Errors.h"
#include "engine/FieldValue.h"
#include "file/FileEnv.h"
#include "tools/velmora/Csv.h"
#include "tools/velmora/DatabaseFile.h"
#include "tools/velmora/TextOutput.h"

namespace velmora {

namespace {

// One command of the tool: name is what runCommandLine matches against the first argument, and
// synopsis and summary build both the overall usage and the per-command usage.
struct CommandSpec {
  const char* name;
  const char* synopsis;  // after "velmora NAME "
  const char* summary;
};

// Listing order is the order mainUsage prints. runCommand dispatches on the name string, so a new
// entry also needs a branch there; otherwise it falls through to the format handling at the end.
constexpr CommandSpec kCommands[] = {
    {"info", "FILE", "the database name, format version, schema presence and record counts"},
    {"schema", "FILE\n       velmora schema --write FILE [TABLE FIELD:TYPE[:TARGET]...]",
     "each table's fields with types and relation targets; --write gives the file its schema "
     "(TABLE's fields typed as given, every other field as it is or inferred, a String), after "
     "checking every record against it"},
    {"alter", "FILE TABLE (--add FIELD:TYPE[:TARGET]... | --rename OLD NEW)",
     "add fields (existing records take the type's default: 0 or empty) or rename one"},
    {"check", "[--max N] FILE",
     "read FILE strictly and report its problems with their positions (the first N, 20 unless "
     "told)"},
    {"export",
     "[--format csv|json|jsonl|table] [--where FIELD=VALUE] FILE TABLE\n"
     "       velmora export [--format json | --dir DIR] FILE",
     "write TABLE's records (those whose FIELD holds VALUE) to stdout; without TABLE every "
     "table: a JSON object of tables, or one CSV file per table into DIR; sqlite writes the "
     "dump's tables into a new SQLite database OUT.db"},
    {"dump", "FILE",
     "write an SQL script creating and filling a table per table (an \"id\" key holding the "
     "record index, REFERENCES for relations) in one transaction"},
    {"recover", "FILE OUT",
     "write to OUT every record of a damaged or cut FILE that can still be read, and report "
     "on stderr, with positions, what was skipped"},
    {"delete", "FILE TABLE (--where FIELD=VALUE | INDEX...)",
     "delete records, and with them the records of other tables that relate to them"},
    {"update", "FILE TABLE --where FIELD=VALUE --set FIELD=VALUE...",
     "set fields of the records whose FIELD holds VALUE"},
    {"import", "FILE TABLE CSVFILE", "append the rows of CSVFILE (- for stdin) to TABLE"},
    {"create", "[--name NAME] FILE TABLE [FIELD:TYPE[:TARGET]...]",
     "add a table (TYPE Int, String, Long or Relation; a Relation names its TARGET table, which "
     "may be TABLE itself); --name names the database"},
    {"format", "[--indent] FILE [OUT]",
     "rewrite FILE (or write OUT) in the one-line or indented form"},
};

std::string mainUsage() {
  std::string text =
      "usage: velmora COMMAND [OPTIONS] ARGUMENTS\n       velmora --help | --version\n\n";
  text += "Commands:\n";
  for (const CommandSpec& command : kCommands) {
    text += "  " + std::string(command.name) + " " + command.synopsis + "\n      " +
            command.summary + "\n";
  }
  text +=
      "\n'velmora COMMAND --help' describes one command. Exit status: 0 success, 1 the file or\n"
      "data is bad or the operation failed, 2 usage.\n";
  return text;
}

std::string commandUsage(const CommandSpec& command) {
  return "usage: velmora " + std::string(command.name) + " " + command.synopsis + "\n  " +
         command.summary + "\n";
}

// Thrown for bad command-line syntax; runCommandLine turns it into exit status 2 with the
// command's usage, while CommandError means bad data or a failed operation (status 1).
struct UsageError {
  std::string message;
};

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// to_chars writes without allocating; 16 bytes is more than any 32-bit int needs (-2147483648 is
// 11 characters).
void appendNumber(int value, std::string& out) {
  char digits[16];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

// Returns 0 when stat fails, the same total the import passes for standard input, so the progress
// line just has no known size.
long long fileSize(const std::string& path) {
  struct stat status {};
  return defaultFileEnv().stat(path.c_str(), &status) == 0 ? static_cast<long long>(status.st_size)
                                                           : 0;
}

// A table name alone is not enough: an index whose table does not exist is reported as missing
// too.
Table& tableNamed(const LoadedDatabase& loaded, const std::string& path, const std::string& name) {
  const int index = velmora::findTable(*loaded.database, name);
  if (index < 0 || !loaded.database->tableExists(index)) {
    throw CommandError(path + ": no table " + quoted(name));
  }
  return loaded.database->tableByIndex(index);
}

// One line a problem: "PATH:LINE:COLUMN: message", or "PATH: message" where it has no place.
std::string listProblems(const std::string& path, const std::vector<FileProblem>& problems) {
  std::string out;
  for (const FileProblem& problem : problems) {
    out += path;
    if (problem.line > 0)
      out += ":" + std::to_string(problem.line) + ":" + std::to_string(problem.column);
    out += ": " + problem.message + "\n";
  }
  return out;
}

// errno is read right after the failed flush, before any other call can change it.
void flushOutput(BufferedOutput& output) {
  if (!output.flush())
    throw CommandError("velmora: writing the output failed: " + std::string(strerror(errno)));
}

// ---- info, schema, check

int info(const std::vector<std::string>& arguments) {
  // countRecords is indexed by table index, not schema order, so each schema table is mapped
  // through tableIndex before its count is printed.
  const LoadedDatabase loaded = DatabaseFile::read(arguments[0]);
  const FileSchema& schema = loaded.schema;
  printf("database: %s\nformat version: %s\nschema: %s\ntables: %zu\n", schema.databaseName.c_str(),
         schema.version.c_str(), schema.hasSchema ? "yes" : "no (fields inferred from the records)",
         schema.tables.size());
  const std::vector<long long> counts = countRecords(*loaded.database);
  for (const SchemaTable& table : schema.tables) {
    const long long count = counts[loaded.database->tableIndex(table.name)];
    printf("  %s: %lld record%s\n", table.name.c_str(), count, count == 1 ? "" : "s");
  }
  return kExitOk;
}

int schema(const std::vector<std::string>& arguments) {
  const LoadedDatabase loaded = DatabaseFile::read(arguments[0]);
  std::string out;
  for (const SchemaTable& table : loaded.schema.tables) {
    out += "table " + table.name + "\n";
    for (const SchemaField& field : table.fields) {
      out += "  " + field.name + " ";
      // A file without a schema has only field names taken from its records, so no type or
      // relation target is printed for them.
      if (!loaded.schema.hasSchema) {
        out += "(inferred)\n";
        continue;
      }
      out += fieldTypeName(field.type);
      if (field.type == FieldType::Relation) out += " -> " + field.target;
      out += "\n";
    }
  }
  fputs(out.c_str(), stdout);
  return kExitOk;
}

// Warnings go to stderr but never change the exit status; only problems do. check.problems holds
// at most most entries while problemCount counts them all, so the extra line appears only when
// some were cut off.
int check(const std::vector<std::string>& arguments, long long most) {
  const std::string& path = arguments[0];
  DatabaseFile::requireReadable(path);
  const FileCheck check = checkDatabaseFile(path, static_cast<size_t>(most));
  for (const FileProblem& warning : check.warnings) {
    fprintf(stderr, "velmora: warning: %s:%lld:%lld: %s\n", path.c_str(), warning.line,
            warning.column, warning.message.c_str());
  }
  if (check.problemCount == 0) {
    long long records = 0;
    for (const long long count : check.records) records += count;
    printf("%s: ok, %zu tables, %lld records\n", path.c_str(), check.schema.tables.size(), records);
    return kExitOk;
  }
  std::string out = listProblems(path, check.problems);
  if (check.problemCount > static_cast<long long>(check.problems.size())) {
    out += path + ": " + std::to_string(check.problemCount) + " problems, the first " +
           std::to_string(check.problems.size()) + " shown (--max N shows more)\n";
  }
  fputs(out.c_str(), stderr);
  return kExitFailed;
}

// ---- export

enum class Format { Csv, Json, JsonLines, Table };

// A --where FIELD=VALUE: the field and the value it must hold (a number field's value parsed).
struct Condition {
  // field is -1 until parseCondition finds it; type holds a FieldType value, and number is
  // meaningful only when the field is not a String.
  int field = -1;
  int type = 0;
  std::string text;
  int number = 0;
};

Condition parseCondition(const Table& table, const std::string& path, const std::string& where) {
  const size_t equals = where.find('=');
  if (equals == std::string::npos) throw UsageError{"--where needs FIELD=VALUE"};
  Condition condition;
  const std::string name = where.substr(0, equals);
  condition.field = findField(table.getDefinition(), name);
  if (condition.field < 0) throw CommandError(path + ": no field " + quoted(name));
  condition.type = table.getDefinition().fieldType(condition.field);
  condition.text = where.substr(equals + 1);
  // Every non-String field, Long included, is compared through a value parsed here as a 32-bit
  // number, so "--where size=x" fails before any record is read.
  if (condition.type != FieldType::String && !parseNumberText(condition.text, condition.number)) {
    throw CommandError(path + ": field " + quoted(name) + ": " + quoted(condition.text) +
                       " is not a 32-bit integer");
  }
  return condition;
}

// The records of table the condition selects, in order, found through the table's field index;
// every record without a condition.
std::vector<int> selectRecords(const Table& table, const Condition* condition) {
  // With a condition, each search starts at r and returns the next matching index, or a negative
  // one when none is left. Example: matches at 2 and 5: r=0 jumps to 2, ++r=3 jumps to 5, ++r=6
  // finds none and the loop stops.
  std::vector<int> selected;
  for (int r = 0; r < table.getRecordCount(); ++r) {
    if (condition != nullptr) {
      r = condition->type == FieldType::String
              ? table.findString(condition->field, condition->text, r)
              : table.findNumber(condition->field, condition->number, r);
      if (r < 0) break;
    }
    // Slots of deleted records are skipped, so record indexes in the result can have gaps.
    if (table.recordExists(r)) selected.push_back(r);
  }
  return selected;
}

// Appends the records of table in the format, calling flush after each one; returns the count of
// bytes JSON had to replace (see appendJsonString).
long long appendRecords(const Table& table, const std::vector<int>& records, Format format,
                        bool typed, std::string& out, const std::function<void()>& flush) {
  // JSON keys are encoded once per table, each with its colon, and reused for every record.
  const TableDefinition& definition = table.getDefinition();
  const int fieldCount = definition.getFieldCount();
  std::vector<std::string> jsonKeys;
  std::vector<int> types;
  for (int f = 0; f < fieldCount; ++f) {
    std::string key;
    appendJsonString(definition.fieldName(f), key);
    key.push_back(':');
    jsonKeys.push_back(std::move(key));
    types.push_back(definition.fieldType(f));
  }
  long long replaced = 0;
  // A field of a number type: JSON quotes it (quote) when the file has no schema to say so.
  const auto appendNumberField = [&](int r, int f, bool quote) {
    // Numbers are quoted only in JSON and only when the file carries no schema, since their type
    // is then just inferred; CSV and table output pass quote=false.
    if (quote && !typed) out.push_back('"');
    appendNumber(getNumber(table, r, f), out);
    if (quote && !typed) out.push_back('"');
  };

  // Table format collects every cell first, header row included, and lays out the text only after
  // the last record.
  std::vector<std::vector<std::string>> rows;
  if (format == Format::Csv) {
    for (int f = 0; f < fieldCount; ++f) {
      if (f > 0) out.push_back(',');
      appendCsvField(definition.fieldName(f), out);
    }
    // CSV rows end in CR LF, the header row included.
    out.append("\r\n");
  } else if (format == Format::Json) {
    out.push_back('[');
  } else if (format == Format::Table) {
    rows.emplace_back();
    for (int f = 0; f < fieldCount; ++f) rows.back().push_back(definition.fieldName(f));
  }
  bool firstRecord = true;
  for (const int r : records) {
    switch (format) {
      case Format::Csv:
        for (int f = 0; f < fieldCount; ++f) {
          if (f > 0) out.push_back(',');
          if (types[f] == FieldType::String) {
            appendCsvField(table.getString(r, f), out);
          } else {
            appendNumberField(r, f, false);
          }
        }
        out.append("\r\n");
        break;
      case Format::Json:
      case Format::JsonLines:
        // The first record is preceded by a newline and later ones by a comma and newline; with no
        // records nothing is written and the closing below makes "[]".
        if (format == Format::Json) out.append(firstRecord ? "\n" : ",\n");
        out.push_back('{');
        for (int f = 0; f < fieldCount; ++f) {
          if (f > 0) out.push_back(',');
          out.append(jsonKeys[f]);
          if (types[f] == FieldType::String) {
            replaced += appendJsonString(table.getString(r, f), out);
          } else {
            appendNumberField(r, f, true);
          }
        }
        out.push_back('}');
        if (format == Format::JsonLines) out.push_back('\n');
        break;
      case Format::Table:
        rows.emplace_back();
        for (int f = 0; f < fieldCount; ++f) {
          if (types[f] == FieldType::String) {
            rows.back().emplace_back(table.getString(r, f));
          } else {
            // The number is appended to out, copied into the cell, and out is cut back to mark, so
            // nothing of it stays in the output text.
            const size_t mark = out.size();
            appendNumberField(r, f, false);
            rows.back().push_back(out.substr(mark));
            out.resize(mark);
          }
        }
        break;
    }
    firstRecord = false;
    // Called once per record, after the record's text is complete, so a caller can write out and
    // report progress between records.
    flush();
  }
  if (format == Format::Json) out.append(firstRecord ? "]" : "\n]");
  if (format == Format::Table) appendTextTable(rows, out);
  return replaced;
}

// replaced comes only from JSON output: CSV and table cells are written byte for byte.
void warnReplaced(const std::string& path, const std::string& table, long long replaced) {
  if (replaced == 0) return;
  fprintf(stderr,
          "velmora: warning: %s: %lld byte%s of table %s not valid UTF-8, written as U+FFFD\n",
          path.c_str(), replaced, replaced == 1 ? " is" : "s are", quoted(table).c_str());
}

// Writes bytes to path through the library's file layer, replacing it whole.
void writeWholeFile(const std::string& path, std::string_view bytes) {
  // atomicReplace gets a callback that writes all bytes to the descriptor it is given; on failure
  // FileFailure describes which step failed.
  FileEnv& env = defaultFileEnv();
  FileFailure failure;
  if (!atomicReplace(
          env, path,
          [&](int descriptor) { return writeAll(env, descriptor, bytes.data(), bytes.size()); },
          failure)) {
    throw CommandError(path + ": " + failure.describe());
  }
}

int exportRecords(const std::vector<std::string>& arguments, Format format,
                  const std::string* where, const std::string* directory) {
  const std::string& path = arguments[0];
  const LoadedDatabase loaded = DatabaseFile::read(path);
  const bool typed = loaded.schema.hasSchema;
  // With no TABLE argument the whole database is written: --where is refused, CSV needs --dir, and
  // only csv or json are accepted.
  if (arguments.size() == 1) {  // every table
    if (where != nullptr) throw UsageError{"--where needs a TABLE"};
    if (format == Format::Csv && directory == nullptr)
      throw UsageError{"CSV of every table needs --dir DIR"};
    if (format != Format::Csv && format != Format::Json)
      throw UsageError{"every table: csv or json"};
    std::string out;
    if (format == Format::Json) out.push_back('{');
    bool first = true;
    for (const SchemaTable& described : loaded.schema.tables) {
      const Table& table = tableNamed(loaded, path, described.name);
      const std::vector<int> records = selectRecords(table, nullptr);
      if (format == Format::Csv) {
        std::string bytes;
        // Each table's CSV is built whole in memory with a no-op flush, then written as its own
        // file named after the table.
        appendRecords(table, records, format, typed, bytes, [] {});
        writeWholeFile(*directory + "/" + described.name + ".csv", bytes);
        continue;
      }
      out.append(first ? "\n" : ",\n");
      first = false;
      appendJsonString(described.name, out);
      out.push_back(':');
      // In the JSON object each table name is a key whose value is that table's array of records.
      warnReplaced(path, described.name, appendRecords(table, records, format, typed, out, [] {}));
    }
    if (format == Format::Json) {
      out.append(first ? "}\n" : "\n}\n");
      BufferedOutput output(stdout);
      // Swapping hands the whole built text to the output buffer without copying it.
      output.text().swap(out);
      flushOutput(output);
    }
    return kExitOk;
  }
  if (directory != nullptr) throw UsageError{"--dir is for every table, without TABLE"};
  const Table& table = tableNamed(loaded, path, arguments[1]);
  Condition condition;
  if (where != nullptr) condition = parseCondition(table, path, *where);
  const std::vector<int> records = selectRecords(table, where != nullptr ? &condition : nullptr);
  BufferedOutput output(stdout);
  // The progress line gets the file's size and is advanced by records done out of records
  // selected.
  ProgressLine progress("exporting", loaded.fileBytes);
  long long done = 0;
  const long long replaced = appendRecords(table, records, format, typed, output.text(), [&] {
    output.maybeFlush();
    progress.update(++done, static_cast<long long>(records.size()));
  });
  // Only the json array needs a final newline; jsonl already ends each record with one, and CSV
  // rows end in CR LF.
  if (format == Format::Json) output.text().push_back('\n');
  flushOutput(output);
  warnReplaced(path, arguments[1], replaced);
  return kExitOk;
}

// ---- import

// The CSV input: a file, or standard input for "-", read through the file layer.
class CsvInput {
 public:
  // For "-" the descriptor stays STDIN_FILENO and nothing is opened; otherwise file owns the
  // opened descriptor and closes it.
  explicit CsvInput(const std::string& path) : name(path), file(defaultFileEnv()) {
    if (path == "-") return;
    file.reset(defaultFileEnv().open(path.c_str(), O_RDONLY | O_CLOEXEC, 0));
    if (!file.isOpen()) throw CommandError(path + ": " + strerror(errno));
    descriptor = file.get();
  }
  // Reads the next piece into buffer; empty at the end.
  std::string_view read(std::string& buffer) {
    // The buffer is sized to 1 MiB before each read; the returned view points into it and is valid
    // only until the next read.
    buffer.resize(size_t{1} << 20);
    for (;;) {
      const ssize_t got = defaultFileEnv().read(descriptor, buffer.data(), buffer.size());
      if (got >= 0) return std::string_view(buffer.data(), static_cast<size_t>(got));
      // A read interrupted by a signal is retried; any other error stops the import with the
      // input's name.
      if (errno != EINTR) throw CommandError(name + ": " + strerror(errno));
    }
  }

 private:
  std::string name;
  FileDescriptor file;
  int descriptor = STDIN_FILENO;
};

int importRows(const std::vector<std::string>& arguments) {
  const std::string& path = arguments[0];
  const std::string& csvPath = arguments[2];
  const LoadedDatabase loaded = DatabaseFile::read(path);
  // Without a schema the field types are unknown, so values could not be converted from text.
  if (!loaded.schema.hasSchema) {
    throw CommandError(path +
                       ": the file carries no schema, so its field types are unknown; "
                       "import needs a file written by velmora create or import");
  }
  Table& table = tableNamed(loaded, path, arguments[1]);
  const TableDefinition& definition = table.getDefinition();
  const std::string shownCsv = csvPath == "-" ? "<stdin>" : csvPath;
  // failAt always throws, so code after a call to it on the same path does not run; messages carry
  // the CSV line.
  const auto failAt = [&](long line, const std::string& message) {
    throw CommandError(shownCsv + ":" + std::to_string(line) + ": " + message);
  };
  std::string failure;

  CsvInput input(csvPath);
  ProgressLine progress("importing", csvPath == "-" ? 0 : fileSize(csvPath));
  CsvReader reader;
  CsvReader::Record record;
  std::vector<int> columns;  // the field of each CSV column
  bool haveHeader = false;
  long long imported = 0;
  long long bytesRead = 0;
  std::string buffer;
  bool ended = false;
  // The first bytes are held back until at least three have arrived or the input ends, so a UTF-8
  // byte-order mark split across reads is still recognised and dropped.
  std::string head;  // the input's first bytes, until a byte-order mark can be told
  bool headDone = false;
  while (!ended) {
    std::string_view piece = input.read(buffer);
    bytesRead += static_cast<long long>(piece.size());
    if (!headDone) {
      head.append(piece);
      // A short first read is kept and the loop reads again; an empty read passes through, so
      // empty input still reaches finish.
      if (head.size() < 3 && !piece.empty()) continue;
      headDone = true;
      if (head.compare(0, 3, "\xEF\xBB\xBF") == 0) head.erase(0, 3);
      reader.feed(head);
    } else if (!piece.empty()) {
      reader.feed(piece);
    }
    // An empty read is the end: finish is called once, after the last feed, and the loop below
    // still collects whatever records it produces.
    if (piece.empty()) {
      ended = true;
      reader.finish();
    }
    while (reader.next(record)) {
      // Blank lines are ignored anywhere, before the header too.
      if (record.blank()) continue;
      if (!haveHeader) {
        haveHeader = true;
        // The first non-blank record is the header: each column maps to a field of the table, and
        // an unknown or repeated name stops the import.
        for (size_t c = 0; c < record.size(); ++c) {
          const std::string_view name = record[c];
          const int field = findField(definition, name);
          if (field < 0)
            failAt(record.line,
                   "unknown field " + quoted(name) + " in table " + quoted(arguments[1]));
          for (const int seen : columns) {
            if (seen == field) failAt(record.line, "field " + quoted(name) + " named twice");
          }
          columns.push_back(field);
        }
        continue;
      }
      // Every data row must have exactly as many fields as the header.
      if (record.size() != columns.size()) {
        failAt(record.line, std::to_string(record.size()) + " fields where the header has " +
                                std::to_string(columns.size()));
      }
      try {
        // Each row fills a temporary record, setting fields at the index getRecordCount(), and
        // addRecord(-1) appends it. Any failure throws before DatabaseFile::write, so the file on
        // disk is left unchanged.
        table.createTemporaryRecord();
        for (size_t c = 0; c < columns.size(); ++c) {
          if (!setFieldFromText(*loaded.database, table, table.getRecordCount(), columns[c],
                                record[c], failure))
            failAt(record.line, failure);
        }
        table.addRecord(-1);
      } catch (const Win::Exception& e) {
        failAt(record.line, e.getMessage());
      }
      ++imported;
    }
    // Reader errors are checked after every piece, so one is reported at its CSV line before more
    // input is read.
    if (!reader.error().empty()) failAt(reader.errorLine(), reader.error());
    progress.update(bytesRead, 0);
  }
  // Input with no header row, empty input included, is an error even though no row failed.
  if (!haveHeader) throw CommandError(shownCsv + ": no header row");
  // Written with a schema and unindented, matching the flags formatFile passes as has-schema and
  // indent.
  DatabaseFile::write(path, *loaded.database, WriteOptions{true, false});
  printf("%s: %lld record%s imported into %s\n", path.c_str(), imported, imported == 1 ? "" : "s",
         arguments[1].c_str());
  return kExitOk;
}

// ---- create

// The library's one name rule: a name it writes reads back as itself.
std::string nameProblem(const std::string& what, const std::string& name) {
  // An empty result means the name is acceptable; callers throw the returned text otherwise.
  if (isWritableName(name)) return "";
  return what + " name " + quoted(name) + " cannot be stored: " + kNameNotWritable.message +
         " (names are ASCII letters, digits, \"_\", \"-\", \".\" and bytes from 0x80 up)";
}

// FIELD:TYPE[:TARGET] as a field of a schema; throws UsageError for a bad name or type.
SchemaField parseFieldSpec(const std::string& fieldText) {
  // Example: "boss:Relation:employee" gives name boss, type Relation, target employee; "age:Int"
  // gives an empty target. Everything after the second colon, further colons included, becomes the
  // target.
  const size_t colon = fieldText.find(':');
  if (colon == std::string::npos)
    throw UsageError{"field " + quoted(fieldText) + " needs a type: FIELD:TYPE[:TARGET]"};
  SchemaField field;
  field.name = fieldText.substr(0, colon);
  const size_t second = fieldText.find(':', colon + 1);
  const std::string typeText = fieldText.substr(
      colon + 1, second == std::string::npos ? std::string::npos : second - colon - 1);
  field.target = second == std::string::npos ? "" : fieldText.substr(second + 1);
  if (const std::string problem = nameProblem("field", field.name); !problem.empty())
    throw UsageError{problem};
  field.type = fieldTypeNamed(typeText);
  // A negative result from fieldTypeNamed means the type text names no type.
  if (field.type < 0)
    throw UsageError{"field " + quoted(field.name) + ": unknown type " + quoted(typeText) +
                     " (Int, String, Long or Relation)"};
  // A target is required exactly for Relation fields: "a:Int:x" and "boss:Relation" are both
  // refused.
  if ((field.type == FieldType::Relation) != (second != std::string::npos)) {
    throw UsageError{
        "field " + quoted(field.name) +
        ": a Relation field, and only one, names its target table (FIELD:Relation:TARGET)"};
  }
  return field;
}

// The fields of arguments from first on, each named once.
std::vector<SchemaField> parseFieldSpecs(const std::vector<std::string>& arguments, size_t first) {
  // Each new field is compared with all earlier ones, so a repeated name fails at its second
  // occurrence.
  std::vector<SchemaField> fields;
  for (size_t a = first; a < arguments.size(); ++a) {
    fields.push_back(parseFieldSpec(arguments[a]));
    for (size_t f = 0; f + 1 < fields.size(); ++f) {
      if (fields[f].name == fields.back().name)
        throw UsageError{"field " + quoted(fields.back().name) + " named twice"};
    }
  }
  return fields;
}

// Refuses a relation field whose target is neither table nor a table of database.
void requireTarget(const Database& database, const std::string& path, const std::string& table,
                   const SchemaField& field) {
  // A relation to the table being defined is accepted even though that table is not yet in the
  // database.
  const int target = findTable(database, field.target);
  if (field.type == FieldType::Relation && field.target != table &&
      (target < 0 || !database.tableExists(target))) {
    throw CommandError(path + ": relation target " + quoted(field.target) +
                       " is not a table of the file");
  }
}

int createTable(const std::vector<std::string>& arguments, const std::string* databaseName) {
  const std::string& path = arguments[0];
  const std::string& tableName = arguments[1];
  if (const std::string problem = nameProblem("table", tableName); !problem.empty())
    throw UsageError{problem};
  // Field specs are parsed before the file is touched, so a usage error leaves the file as it was.
  auto definition = std::make_unique<TableDefinition>();
  const std::vector<SchemaField> fields = parseFieldSpecs(arguments, 2);
  for (const SchemaField& field : fields) {
    if (field.type == FieldType::Relation) {
      definition->addRelationField(field.name, field.target);
    } else {
      definition->addField(field.name, field.type);
    }
  }

  LoadedDatabase loaded;
  struct stat status {};
  // An existing file is read and must carry a schema; a missing one (ENOENT) starts a new database
  // named "velmora"; any other stat error fails.
  if (defaultFileEnv().stat(path.c_str(), &status) == 0) {
    loaded = DatabaseFile::read(path);
    if (!loaded.schema.hasSchema) {
      throw CommandError(path +
                         ": the file carries no schema; tables can only be added to files that do");
    }
  } else if (errno == ENOENT) {
    loaded.database = std::make_unique<Database>("velmora", 1);
  } else {
    throw CommandError(path + ": " + strerror(errno));
  }
  Database& database = *loaded.database;
  if (findTable(database, tableName) >= 0)
    throw CommandError(path + ": table " + quoted(tableName) + " already exists");
  // --name is applied only after the duplicate-table check has passed and before the new table is
  // added.
  if (databaseName != nullptr) database.createDatabase(*databaseName, 1);
  for (const SchemaField& field : fields) requireTarget(database, path, tableName, field);
  // The new Table takes ownership of the definition built above; relation targets were checked
  // first, so a bad target adds nothing.
  database.addTable(tableName, std::make_unique<Table>(std::move(definition)));
  DatabaseFile::write(path, database, WriteOptions{true, false});
  return kExitOk;
}

// ---- delete, update

int deleteRecords(const std::vector<std::string>& arguments, const std::string* where) {
  const std::string& path = arguments[0];
  const LoadedDatabase loaded = DatabaseFile::read(path);
  Table& table = tableNamed(loaded, path, arguments[1]);
  std::vector<int> doomed;
  if (where != nullptr) {
    if (arguments.size() > 2) throw UsageError{"either --where or record indexes"};
    const Condition condition = parseCondition(table, path, *where);
    doomed = selectRecords(table, &condition);
  } else {
    if (arguments.size() < 3) throw UsageError{"which records: --where FIELD=VALUE or INDEX..."};
    for (size_t a = 2; a < arguments.size(); ++a) {
      int index = 0;
      if (!parseNumberText(arguments[a], index))
        throw UsageError{quoted(arguments[a]) + " is not a record index"};
      // The index must lie within the slots and name an existing record; the count in the message
      // is existing records, not slots.
      if (index < 0 || index >= table.getRecordCount() || !table.recordExists(index)) {
        throw CommandError(
            path + ": table " + quoted(arguments[1]) + " has no record " + std::to_string(index) +
            " (" + std::to_string(countRecords(*loaded.database)[table.getIndex()]) + " records)");
      }
      doomed.push_back(index);
    }
  }
  // The result is indexed by table index, so the report lists every table that lost records,
  // related ones included.
  const std::vector<long long> gone = deleteRecordsCascading(table, doomed);
  long long total = 0;
  std::string report;
  for (size_t t = 0; t < gone.size(); ++t) {
    if (gone[t] == 0) continue;
    total += gone[t];
    report += "  " + loaded.database->tableName(static_cast<int>(t)) + ": " +
              std::to_string(gone[t]) + "\n";
  }
  // The file is rewritten only when something was deleted.
  if (total > 0) {
    DatabaseFile::write(path, *loaded.database, WriteOptions{loaded.schema.hasSchema, false});
  }
  printf("%s: %lld record%s deleted\n%s", path.c_str(), total, total == 1 ? "" : "s",
         report.c_str());
  return kExitOk;
}

int updateRecords(const std::vector<std::string>& arguments, const std::string& where,
                  const std::vector<std::string>& sets) {
  const std::string& path = arguments[0];
  const LoadedDatabase loaded = DatabaseFile::read(path);
  Table& table = tableNamed(loaded, path, arguments[1]);
  const Condition condition = parseCondition(table, path, where);
  // All --set fields are resolved before any record changes, so an unknown field fails with the
  // database untouched.
  std::vector<std::pair<int, std::string>> changes;
  for (const std::string& set : sets) {
    const size_t equals = set.find('=');
    if (equals == std::string::npos) throw UsageError{"--set needs FIELD=VALUE"};
    const int field = findField(table.getDefinition(), set.substr(0, equals));
    if (field < 0) throw CommandError(path + ": no field " + quoted(set.substr(0, equals)));
    changes.emplace_back(field, set.substr(equals + 1));
  }
  const std::vector<int> records = selectRecords(table, &condition);
  for (const int record : records) {
    // The record is copied into the temporary record, changed, and added back at its own index,
    // replacing it in place. A failure partway through throws before the write below, so the file
    // is not changed.
    copyToTemporary(table, record);
    for (const auto& [field, value] : changes) {
      std::string failure;
      if (!setFieldFromText(*loaded.database, table, record, field, value, failure))
        throw CommandError(path + ": " + failure);
    }
    table.addRecord(record);
  }
  if (!records.empty()) {
    DatabaseFile::write(path, *loaded.database, WriteOptions{loaded.schema.hasSchema, false});
  }
  printf("%s: %zu record%s updated\n", path.c_str(), records.size(),
         records.size() == 1 ? "" : "s");
  return kExitOk;
}

// ---- dump

std::string sqlName(std::string_view name) {
  // Embedded double quotes are doubled: a"b becomes "a""b".
  std::string out = "\"";
  for (const char c : name) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  return out + "\"";
}

// Appends a string literal; bytes that are not valid UTF-8 become U+FFFD (counted).
long long appendSqlString(std::string_view text, std::string& out) {
  // utf8SequenceLength returns 0 for a byte that does not start a valid sequence; that single byte
  // is replaced and counted, and scanning resumes at the next one. Single quotes are doubled: it's
  // becomes 'it''s'.
  long long replaced = 0;
  out.push_back('\'');
  for (size_t at = 0; at < text.size();) {
    const int length = utf8SequenceLength(text.substr(at));
    if (length == 0) {
      out.append("\xEF\xBF\xBD");
      ++replaced;
      ++at;
      continue;
    }
    for (int k = 0; k < length; ++k) {
      if (text[at] == '\'') out.push_back('\'');
      out.push_back(text[at++]);
    }
  }
  out.push_back('\'');
  return replaced;
}

// Runs the script into a new SQLite database at out, replacing it only once complete.
void writeSqlite(const std::string& out, const std::string& script);

// The SQL script on stdout, or run into a SQLite database at sqliteOut.
int dumpSql(const std::vector<std::string>& arguments, const std::string* sqliteOut) {
  const std::string& path = arguments[0];
  const LoadedDatabase loaded = DatabaseFile::read(path);
  const Database& database = *loaded.database;
  // Tables whose targets come first, so that every REFERENCES names a table already created; a
  // relation that would close a cycle, or names no table, is written without REFERENCES.
  const std::vector<int> order = tablesByRelations(database);
  BufferedOutput output(stdout);
  std::string& out = output.text();
  out += "BEGIN TRANSACTION;\n";
  // Marks tables whose CREATE TABLE has already been emitted, so a REFERENCES clause only names a
  // table defined earlier.
  std::vector<bool> created(static_cast<size_t>(database.getTableCount()), false);
  std::vector<std::string> keys(created.size());
  for (const int t : order) {
    const TableDefinition& definition = database.tableByIndex(t).getDefinition();
    // The record index goes into "id", or "id_", "id__"... when a field has the name.
    std::string key = "id";
    for (bool taken = true; taken;) {
      taken = false;
      for (int f = 0; f < definition.getFieldCount(); ++f) {
        std::string lower = definition.fieldName(f);
        for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (lower == key) taken = true;
      }
      if (taken) key += "_";
    }
    keys[t] = key;
  }
  for (const int t : order) {
    const TableDefinition& definition = database.tableByIndex(t).getDefinition();
    out += "CREATE TABLE " + sqlName(database.tableName(t)) + " (" + sqlName(keys[t]) +
           " INTEGER PRIMARY KEY";
    for (int f = 0; f < definition.getFieldCount(); ++f) {
      const int type = definition.fieldType(f);
      out += ", " + sqlName(definition.fieldName(f)) +
             (type == FieldType::String ? " TEXT" : " INTEGER");
      if (type != FieldType::Relation) continue;
      const int target = findTable(database, definition.relationTarget(f));
      // A reference is written only to the table itself or to a table already created. DEFERRABLE
      // INITIALLY DEFERRED postpones the check to COMMIT, so a row may reference a row inserted
      // later.
      if (target >= 0 && database.tableExists(target) && (target == t || created[target])) {
        out += " REFERENCES " + sqlName(database.tableName(target)) + "(" + sqlName(keys[target]) +
               ") DEFERRABLE INITIALLY DEFERRED";
      }
    }
    out += ");\n";
    created[t] = true;
  }
  long long replaced = 0;
  for (const int t : order) {
    const Table& table = database.tableByIndex(t);
    const TableDefinition& definition = table.getDefinition();
    const std::string insert = "INSERT INTO " + sqlName(database.tableName(t)) + " VALUES (";
    for (int r = 0; r < table.getRecordCount(); ++r) {
      if (!table.recordExists(r)) continue;
      out += insert;
      appendNumber(r, out);  // a file just read has no deleted slots: r is its file index
      for (int f = 0; f < definition.getFieldCount(); ++f) {
        out.push_back(',');
        const int type = definition.fieldType(f);
        if (type == FieldType::String) {
          replaced += appendSqlString(table.getString(r, f), out);
        } else if (type >= FieldType::Int && type <= FieldType::Relation) {
          appendNumber(getNumber(table, r, f), out);
        } else {
          out += "NULL";
        }
      }
      out += ");\n";
      // When the script goes to SQLite it is kept whole in memory, since it is run in a single
      // call.
      if (sqliteOut == nullptr) output.maybeFlush();
    }
  }
  out += "COMMIT;\n";
  if (sqliteOut != nullptr) {
    writeSqlite(*sqliteOut, out);
    // The script was consumed by SQLite; clearing it makes the flush below write nothing to
    // stdout.
    out.clear();
  }
  flushOutput(output);
  if (replaced > 0) {
    fprintf(stderr, "velmora: warning: %s: %lld byte%s not valid UTF-8, written as U+FFFD\n",
            path.c_str(), replaced, replaced == 1 ? " is" : "s are");
  }
  return kExitOk;
}

#ifdef VELMORA_WITH_SQLITE
void writeSqlite(const std::string& out, const std::string& script) {
  // A leftover temporary file from an earlier run is removed first. OUT is replaced only by the
  // rename after the script succeeded, and on any failure the temporary file is removed.
  const std::string temporary = out + ".velmora-new";
  defaultFileEnv().remove(temporary.c_str());
  sqlite3* db = nullptr;
  std::string failure;
  if (sqlite3_open_v2(temporary.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                      nullptr) != SQLITE_OK) {
    failure = db != nullptr ? sqlite3_errmsg(db) : "cannot open";
  } else {
    char* message = nullptr;
    if (sqlite3_exec(db, script.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
      failure = message != nullptr ? message : "the script failed";
      sqlite3_free(message);
    }
  }
  // The database is closed on every path, including after a failed open where SQLite may still
  // have returned a handle.
  if (sqlite3_close(db) != SQLITE_OK && failure.empty()) failure = "cannot close";
  if (failure.empty() && defaultFileEnv().rename(temporary.c_str(), out.c_str()) != 0) {
    failure = strerror(errno);
  }
  if (!failure.empty()) {
    defaultFileEnv().remove(temporary.c_str());
    throw CommandError(out + ": " + failure);
  }
}
#else
void writeSqlite(const std::string& out, const std::string&) {
  throw CommandError(out + ": this velmora was built without SQLite");
}
#endif

// ---- alter, schema --write

// Writes path anew with schema and the records of loaded (see rebuildDatabase).
int writeRebuilt(const std::string& path, const LoadedDatabase& loaded, const FileSchema& schema,
                 const std::string& reshaped, const std::vector<int>& sources) {
  // A null result means the records do not fit the new schema; failure says why and the file is
  // not written.
  std::string failure;
  const auto database = rebuildDatabase(*loaded.database, schema, reshaped, sources, failure);
  if (database == nullptr) throw CommandError(path + ": " + failure);
  DatabaseFile::write(path, *database, WriteOptions{true, false});
  return kExitOk;
}

// Looks tables up by name in the schema itself, not the database, since the schema is what gets
// edited.
size_t schemaTable(const FileSchema& schema, const std::string& path, const std::string& name) {
  for (size_t t = 0; t < schema.tables.size(); ++t) {
    if (schema.tables[t].name == name) return t;
  }
  throw CommandError(path + ": no table " + quoted(name));
}

int alterTable(const std::vector<std::string>& arguments, const std::vector<std::string>* adds,
               bool rename) {
  const std::string& path = arguments[0];
  LoadedDatabase loaded = DatabaseFile::read(path);
  if (!loaded.schema.hasSchema) {
    throw CommandError(path +
                       ": the file carries no schema; give it one first (velmora schema "
                       "--write)");
  }
  // The copy is edited while loaded keeps the old schema, and writeRebuilt moves the records from
  // the old shape to the new one.
  FileSchema schema = loaded.schema;
  const size_t t = schemaTable(schema, path, arguments[1]);
  SchemaTable& table = schema.tables[t];
  const auto known = [&](const std::string& name) {
    for (const SchemaField& field : table.fields) {
      if (field.name == name) return true;
    }
    return false;
  };
  if (rename) {
    if (arguments.size() != 4) throw UsageError{"--rename takes OLD NEW"};
    if (const std::string problem = nameProblem("field", arguments[3]); !problem.empty())
      throw UsageError{problem};
    if (known(arguments[3]))
      throw CommandError(path + ": field " + quoted(arguments[3]) + " already exists");
    bool found = false;
    // Only the schema copy is renamed; the new name was already checked as writable and free.
    for (SchemaField& field : table.fields) {
      if (field.name == arguments[2]) {
        field.name = arguments[3];
        found = true;
      }
    }
    if (!found) throw CommandError(path + ": no field " + quoted(arguments[2]));
  } else {
    if (arguments.size() != 2) throw UsageError{"wrong number of arguments"};
    for (const SchemaField& field : parseFieldSpecs(*adds, 0)) {
      if (known(field.name))
        throw CommandError(path + ": field " + quoted(field.name) + " already exists");
      requireTarget(*loaded.database, path, table.name, field);
      table.fields.push_back(field);  // past the old fields: the type's default
    }
  }
  // alter passes no reshaped table and no sources.
  return writeRebuilt(path, loaded, schema, "", {});
}

int writeSchema(const std::vector<std::string>& arguments) {
  const std::string& path = arguments[0];
  LoadedDatabase loaded = DatabaseFile::read(path);
  FileSchema schema = loaded.schema;
  std::vector<int> sources;
  // With TABLE, sources gives, for each new field, the index of the old field of that name, or a
  // negative value for a field the records do not have.
  if (arguments.size() > 1) {
    const size_t t = schemaTable(schema, path, arguments[1]);
    std::vector<SchemaField> fields = parseFieldSpecs(arguments, 2);
    const Table& old = loaded.database->tableByName(arguments[1]);
    for (const SchemaField& field : fields) {
      requireTarget(*loaded.database, path, arguments[1], field);
      sources.push_back(findField(old.getDefinition(), field.name));
    }
    // Every field the records have must be described: the schema may not drop values.
    for (const SchemaField& had : schema.tables[t].fields) {
      if (std::none_of(fields.begin(), fields.end(),
                       [&](const SchemaField& f) { return f.name == had.name; })) {
        throw CommandError(path + ": table " + quoted(arguments[1]) + " has field " +
                           quoted(had.name) + ", which the schema given leaves out");
      }
    }
    schema.tables[t].fields = std::move(fields);
  }
  // The file gets a schema in every case; with no TABLE (--infer) every table keeps its fields as
  // they are.
  schema.hasSchema = true;
  return writeRebuilt(path, loaded, schema, arguments.size() > 1 ? arguments[1] : "", sources);
}

// ---- recover

int recoverFile(const std::vector<std::string>& arguments) {
  const std::string& path = arguments[0];
  DatabaseFile::requireReadable(path);
  FileSchema described;
  std::vector<FileProblem> skipped;
  std::unique_ptr<Database> database;
  try {
    // Engine exceptions from salvage become CommandError so they report with the file's path; a
    // null database means the file is not a database file at all.
    database = salvageDatabase(path, described, skipped);
  } catch (const Win::Exception& e) {
    throw CommandError(path + ": " + e.getMessage());
  }
  if (database == nullptr) {
    throw CommandError(path + ": not a database file (the first element is not <database>)");
  }
  // The skipped problems are listed before OUT is written, so they reach stderr even when the
  // write fails.
  fputs(listProblems(path, skipped).c_str(), stderr);
  DatabaseFile::write(arguments[1], *database, WriteOptions{described.hasSchema, false});
  long long kept = 0;
  for (const long long count : countRecords(*database)) kept += count;
  long long records = 0;
  // Only problems whose message starts with "record skipped" count as skipped records; other
  // problems are listed but not counted.
  for (const FileProblem& problem : skipped) {
    records += problem.message.rfind("record skipped", 0) == 0 ? 1 : 0;
  }
  printf("%s: %lld record%s recovered, %lld skipped\n", arguments[1].c_str(), kept,
         kept == 1 ? "" : "s", records);
  return kExitOk;
}

// ---- format

int formatFile(const std::vector<std::string>& arguments, bool indent) {
  const LoadedDatabase loaded = DatabaseFile::read(arguments[0]);
  // Without OUT the file is rewritten in place.
  const std::string& out = arguments.size() > 1 ? arguments[1] : arguments[0];
  DatabaseFile::write(out, *loaded.database, WriteOptions{loaded.schema.hasSchema, indent});
  return kExitOk;
}

// ---- dispatch

struct Parsed {
  std::vector<std::string> positional;
  // "--indent" -> {""}, "--format" -> {"csv"}; an option given again adds a value
  std::map<std::string, std::vector<std::string>> options;
  // Returns the last value given, so a repeated single-value option means its last occurrence
  // wins; nullptr when the option is absent.
  const std::string* option(const std::string& name) const {
    const auto found = options.find(name);
    return found == options.end() ? nullptr : &found->second.back();
  }
  bool help = false;
};

// Options of one command: name and whether it takes a value.
Parsed parseArguments(const std::vector<std::string>& arguments,
                      const std::map<std::string, bool>& known) {
  // Starts at 1, skipping the command name. "-" is a positional argument, and after "--"
  // everything is. "--where=age=3" splits at the first '=' into "--where" and "age=3", the same as
  // "--where age=3".
  Parsed parsed;
  bool optionsEnded = false;
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (optionsEnded || argument == "-" || argument.rfind("-", 0) != 0) {
      parsed.positional.push_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    if (argument == "--help" || argument == "-h") {
      parsed.help = true;
      continue;
    }
    const size_t equals = argument.find('=');
    const std::string name = argument.substr(0, equals);
    const auto found = known.find(name);
    if (found == known.end()) throw UsageError{"unknown option " + quoted(argument)};
    if (!found->second) {
      if (equals != std::string::npos) throw UsageError{"option " + name + " takes no value"};
      parsed.options[name].push_back("");
    } else if (equals != std::string::npos) {
      parsed.options[name].push_back(argument.substr(equals + 1));
    } else if (i + 1 < arguments.size()) {
      parsed.options[name].push_back(arguments[++i]);
    } else {
      throw UsageError{"option " + name + " needs a value"};
    }
  }
  return parsed;
}

int runCommand(const CommandSpec& command, const std::vector<std::string>& arguments) {
  const std::string name = command.name;
  // Commands missing from this map accept no options at all.
  static const std::map<std::string, std::map<std::string, bool>> kOptions = {
      {"export", {{"--format", true}, {"--where", true}, {"--dir", true}}},
      {"check", {{"--max", true}}},
      {"format", {{"--indent", false}}},
      {"delete", {{"--where", true}}},
      {"update", {{"--where", true}, {"--set", true}}},
      {"create", {{"--name", true}}},
      {"schema", {{"--write", false}, {"--infer", false}}},
      {"alter", {{"--add", true}, {"--rename", true}}},
  };
  const auto known = kOptions.find(name);
  const Parsed parsed = parseArguments(
      arguments, known == kOptions.end() ? std::map<std::string, bool>() : known->second);
  if (parsed.help) {
    fputs(commandUsage(command).c_str(), stdout);
    return kExitOk;
  }
  const size_t count = parsed.positional.size();
  // Checks the positional count against an inclusive range; kAny leaves no upper limit.
  const auto need = [&](size_t least, size_t most) {
    if (count < least || count > most) throw UsageError{"wrong number of arguments"};
  };
  constexpr size_t kAny = static_cast<size_t>(-1);
  // --infer is checked before --write, so it wins when both are given; it takes only FILE.
  if (name == "schema" && parsed.option("--infer") != nullptr) {
    need(1, 1);  // the inferred String fields, as they are
    return writeSchema(parsed.positional);
  }
  if (name == "schema" && parsed.option("--write") != nullptr) {
    need(1, kAny);
    // Two arguments means TABLE without fields, which would drop all of its fields' types.
    if (count == 2) throw UsageError{"TABLE needs its fields: FIELD:TYPE[:TARGET]..."};
    return writeSchema(parsed.positional);
  }
  if (name == "alter") {
    const auto adds = parsed.options.find("--add");
    const bool rename = parsed.option("--rename") != nullptr;
    // Exactly one of --add and --rename: neither and both are refused.
    if ((adds == parsed.options.end()) == !rename) throw UsageError{"either --add or --rename"};
    std::vector<std::string> positional = parsed.positional;
    // The --rename value is OLD and NEW stays positional. Example: "alter f emp --rename old new"
    // becomes f, emp, old, new, the four arguments alterTable checks for.
    if (rename)
      positional.insert(positional.begin() + std::min<size_t>(2, count),
                        *parsed.option("--rename"));
    return alterTable(positional, rename ? nullptr : &adds->second, rename);
  }
  if (name == "info" || name == "schema" || name == "check" || name == "dump") {
    need(1, 1);
    if (name == "info") return info(parsed.positional);
    if (name == "schema") return schema(parsed.positional);
    if (name == "dump") return dumpSql(parsed.positional, nullptr);
    // The default limit is 20 problems; --max must parse as a 32-bit number of at least 1.
    int most = 20;
    if (parsed.option("--max") != nullptr &&
        (!parseNumberText(*parsed.option("--max"), most) || most < 1)) {
      throw UsageError{"--max needs a positive number"};
    }
    return check(parsed.positional, most);
  }
  if (name == "export") {
    need(1, 2);
    const std::string* option = parsed.option("--format");
    const std::string format = option == nullptr ? "csv" : *option;
    // For sqlite the second positional argument is the output database path, not a TABLE.
    if (format == "sqlite") {
      need(2, 2);
      return dumpSql({parsed.positional[0]}, &parsed.positional[1]);
    }
    static const std::map<std::string, Format> kFormats = {{"csv", Format::Csv},
                                                           {"json", Format::Json},
                                                           {"jsonl", Format::JsonLines},
                                                           {"table", Format::Table}};
    const auto found = kFormats.find(format);
    if (found == kFormats.end()) throw UsageError{"unknown format " + quoted(format)};
    return exportRecords(parsed.positional, found->second, parsed.option("--where"),
                         parsed.option("--dir"));
  }
  if (name == "recover") {
    need(2, 2);
    return recoverFile(parsed.positional);
  }
  if (name == "import") {
    need(3, 3);
    return importRows(parsed.positional);
  }
  if (name == "create") {
    need(2, kAny);
    return createTable(parsed.positional, parsed.option("--name"));
  }
  if (name == "delete") {
    need(2, kAny);
    return deleteRecords(parsed.positional, parsed.option("--where"));
  }
  if (name == "update") {
    need(2, 2);
    const auto sets = parsed.options.find("--set");
    if (parsed.option("--where") == nullptr || sets == parsed.options.end()) {
      throw UsageError{"update needs --where FIELD=VALUE and at least one --set FIELD=VALUE"};
    }
    return updateRecords(parsed.positional, *parsed.option("--where"), sets->second);
  }
  // Only "format" is left at this point, taking FILE and an optional OUT.
  need(1, 2);
  return formatFile(parsed.positional, parsed.option("--indent") != nullptr);
}

}  // namespace

int runCommandLine(const std::vector<std::string>& arguments) {
  if (arguments.empty()) {
    fputs(mainUsage().c_str(), stderr);
    return kExitUsage;
  }
  const std::string& first = arguments[0];
  if (first == "--help" || first == "-h") {
    fputs(mainUsage().c_str(), stdout);
    return kExitOk;
  }
  if (first == "--version") {
    printf("velmora %s\n", VELMORA_VERSION);
    return kExitOk;
  }
  const CommandSpec* command = nullptr;
  for (const CommandSpec& candidate : kCommands) {
    // Command names are unique, so the linear scan finds at most one match.
    if (first == candidate.name) command = &candidate;
  }
  if (command == nullptr) {
    fprintf(stderr, "velmora: unknown command %s\n%s", quoted(first).c_str(), mainUsage().c_str());
    return kExitUsage;
  }
  try {
    return runCommand(*command, arguments);
  } catch (const UsageError& e) {
    fprintf(stderr, "velmora %s: %s\n%s", command->name, e.message.c_str(),
            commandUsage(*command).c_str());
    return kExitUsage;
  } catch (const CommandError& e) {
    // Standard output is flushed first, so any partial output appears before the error line.
    fflush(stdout);
    fprintf(stderr, "%s\n", e.what());
    return kExitFailed;
  } catch (const Win::Exception& e) {
    fprintf(stderr, "velmora %s: %s\n", command->name, e.getMessage().c_str());
    return kExitFailed;
  } catch (const std::bad_alloc&) {
    fprintf(stderr, "velmora %s: out of memory\n", command->name);
    return kExitFailed;
  }
}

}  // namespace velmora
