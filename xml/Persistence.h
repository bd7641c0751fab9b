// Saving a database to its XML file and loading one back: the Workspace's way to the files.
#pragma once

#include <stddef.h>

#include <memory>
#include <string>
#include <vector>

#include "file/FileEnv.h"
#include "xml/DatabaseWriter.h"
#include "xml/NameRule.h"
#include "xml/SchemaReader.h"

namespace velmora {

class Database;

// Each function below takes an optional failure text: when it fails with 101 or 102 (or refuses
// a name or a schema with 16), the text says for a person what went wrong: "FILE:LINE:COLUMN:
// message" for input that cannot be read or applied (FILE as given, LINE and COLUMN 1-based,
// COLUMN in bytes; "FILE: message" when the failure has no place in the file), "FILE: cannot
// <step> <path>: <system's reason>" for a failed save. A load or open that gives false (the
// document is no database) also says what the document is ("FILE:1:1: the first element is
// <x>, not <database>"). Left alone otherwise.

// Writes the database's document to fileName (see DatabaseWriter), replacing the file durably;
// the database is not changed. Returns true. Codes: 16, 2, 1, 14 for a database that cannot be
// written (nothing is touched), 102 when any file step fails (the old file stays whole).
bool saveDatabase(const Database& database, const std::string& fileName,
                  FileEnv& env = defaultFileEnv(), std::string* failure = nullptr);

// As saveDatabase, with the table definitions in info (see DatabaseWriter); code 16 also for a
// definition a schema cannot carry.
bool saveDatabaseWithSchema(const Database& database, const std::string& fileName,
                            FileEnv& env = defaultFileEnv(), std::string* failure = nullptr);

// Replaces every table's records by those of fileName, all or nothing: the file is read into
// the emptied tables (see XmlStreamLoader) while their records are held aside, and these come
// back, with every temporary record, unless the whole file was read and applied. The peak
// memory grows by the new records. False when the document is not a database. Codes: 101 for
// a file that cannot be opened or read as a document; otherwise the codes of adding the records
// and linking them (relations may name records later in the file).
bool loadDatabase(Database& database, const std::string& fileName, FileEnv& env = defaultFileEnv(),
                  std::string* failure = nullptr);

// A new database built from a file saveDatabaseWithSchema wrote: its name, its tables from the
// schema in the file's order (a relation naming a table that is not there yet is kept, as
// creating such a table keeps it), then its records. nullptr when the document is not a database
// or the loader refuses it as one. Codes in order: 101 when the file cannot be read up to the end
// of info or its schema cannot describe a database (see SchemaReader); 15 when info carries no
// schema; then loadDatabase's codes. Touches no existing database.
std::unique_ptr<Database> openDatabase(const std::string& fileName, FileEnv& env = defaultFileEnv(),
                                       std::string* failure = nullptr);

// ---- The whole file, as the velmora tool sees it

// As saveDatabase, laid out and described as options say (see WriteOptions).
bool saveDatabase(const Database& database, const std::string& fileName,
                  const WriteOptions& options, FileEnv& env = defaultFileEnv(),
                  std::string* failure = nullptr);

// A new database named as schema says, with its tables in order: the one way a description
// becomes tables. A relation naming a table that is not there (yet) is kept, as creating such a
// table keeps it.
std::unique_ptr<Database> buildDatabase(const FileSchema& schema);

// The tables the records of a file without a schema use: each element child of data, in the
// order first met, with the field names of its records in the order first met, all String. Reads
// the whole file; 101 (with failure) as loadDatabase gives it.
std::vector<SchemaTable> inferTables(const std::string& fileName, FileEnv& env = defaultFileEnv(),
                                     std::string* failure = nullptr);

// A database file opened whether or not it carries a schema: described holds what the file
// says, its tables inferred (hasSchema false) when it carries none. nullptr when the document is
// not a database. Codes as openDatabase, without 15.
std::unique_ptr<Database> openAnyDatabase(const std::string& fileName, FileSchema& described,
                                          FileEnv& env = defaultFileEnv(),
                                          std::string* failure = nullptr);

// One thing a strict reading finds: LINE and COLUMN as in a read failure (0 without a place).
struct FileProblem {
  long long line = 0;
  long long column = 0;
  std::string message;
};

struct FileCheck {
  FileSchema schema;                  // as openAnyDatabase describes it
  std::vector<long long> records;     // the record elements of each of schema's tables
  std::vector<FileProblem> problems;  // the first ones in file order, at most as many as asked
  long long problemCount = 0;         // all of them
  // What the load reads but other XML tools refuse, the first of each kind: a table or field
  // name beginning with a digit, "-" or ".", a control byte, bytes that are not UTF-8 in a file
  // declaring no other encoding.
  std::vector<FileProblem> warnings;
};

// Reads a file as a database strictly, reporting where the load is lenient as well as what it
// cannot read: an element left open at the end, an element after the database element, and with
// a schema a table or field it does not describe, a number field's value that is not exactly a
// 32-bit integer (parseFieldNumber) and a relation value beyond its target's records. A file the
// load cannot read (or one that is not a database) is one problem, found where reading stopped.
// Never throws a Win::Exception for the file's content.
FileCheck checkDatabaseFile(const std::string& fileName, size_t maxProblems,
                            FileEnv& env = defaultFileEnv());

// Every record of a damaged or cut file that can still be read, in a new database: those whose
// end tag was read before reading stopped (at the end of the file, or where it could not be read
// on), of tables and with fields the file's schema describes (all of them, as String, without a
// schema), with values of their fields' types, and with relations naming records that were kept
// too (relation values renumbered to them). described is the file's description (hasSchema false
// when its info cannot be read, or carries none); skipped lists, in file order, each record left
// out and where reading stopped, if it did. nullptr when the document is not a database.
std::unique_ptr<Database> salvageDatabase(const std::string& fileName, FileSchema& described,
                                          std::vector<FileProblem>& skipped,
                                          FileEnv& env = defaultFileEnv());

// ---- Changing a database in memory, as the velmora tool does between reading and saving

class Table;
class TableDefinition;

// The index of the table or field named, or -1 when there is none (where Database::tableIndex
// and TableDefinition::fieldIndex throw code 1).
int findTable(const Database& database, std::string_view name);
int findField(const TableDefinition& definition, std::string_view name);

// Per table index of database, the records the table holds (0 for an empty table slot).
std::vector<long long> countRecords(const Database& database);

// Deletes each of records that is still there (an earlier one may have taken it along) with the
// records relating to it (Table::deleteRecord); returns, per table index of table's database, how
// many records went. table belongs to a database.
std::vector<long long> deleteRecordsCascading(Table& table, const std::vector<int>& records);

// Makes table's temporary record a copy of its existing record, field by field.
void copyToTemporary(Table& table, int record);

// The value of a number field (Int, Long or Relation) of an existing record. Codes: the getters'.
int getNumber(const Table& table, int record, int field);

// A number as CSV files and people write it: parseFieldNumber's form, with blanks (spaces, tabs)
// around it and a leading "+" allowed.
bool parseNumberText(std::string_view text, int& value);

// Sets field of table's temporary record, which is to take slot, from text: a String as it is
// (without a zero byte, which a document cannot hold), a number as parseNumberText reads it, a
// relation only to an existing record of its target in database, or to slot itself in table.
// False, setting nothing, for text the field cannot take, failure then saying why ("field "F":
// reason"). Codes: the setters'.
bool setFieldFromText(const Database& database, Table& table, int slot, int field,
                      std::string_view text, std::string& failure);

// The indexes of database's tables, each after the tables its relations name (the table itself
// and a name that is no table do not count), in index order where that leaves a choice; where the
// relations close a cycle, the first table not yet placed goes next.
std::vector<int> tablesByRelations(const Database& database);

// A new database built from schema (see buildDatabase) holding the records of from, each of whose
// tables schema describes under the same name. Field f of a table takes the value of field f of
// the table in from (its type's default where that has fewer fields); in the table named
// reshaped, field f takes field sources[f] instead (-1: the default). A number becomes a String
// in decimal; a String becomes a number only when it is one exactly (parseFieldNumber), empty
// giving 0; a relation value must be a slot of its target in from, or the record itself. nullptr
// when a value does not fit, failure then saying where: "table "T", record R, field "F": why", or
// "table "T", record R: message" when the engine refuses the record. Codes: buildDatabase's;
// 1 when from has no table of a name schema gives. from is not changed.
std::unique_ptr<Database> rebuildDatabase(const Database& from, const FileSchema& schema,
                                          const std::string& reshaped,
                                          const std::vector<int>& sources, std::string& failure);

}  // namespace velmora
