// Database: the named set of table slots with its table-name index.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/NameIndex.h"
#include "engine/OwnedArray.h"
#include "engine/Table.h"

namespace velmora {

// Owns its tables and their names. Table slots are never
// reused: deleting a table empties its slot and keeps its name in the index. Not thread-safe.
class Database {
 public:
  // The flag is set to 1 whatever the argument.
  Database(const std::string& databaseName, int databaseFlag);
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Renames the database and stores the flag; tables and records stay.
  void createDatabase(std::string_view databaseName, int databaseFlag);
  const std::string& getName() const { return name; }
  int getFlag() const { return flag; }

  // Every table loses its records; tables, definitions and temporary records stay.
  void clearAllRecords();

  bool tableExists(int table) const { return tables.exists(table); }
  int tableIndex(std::string_view tableName) const { return tableNames.indexOf(tableName); }
  // Code 2 without a name; also answers for a deleted table's slot.
  const std::string& tableName(int table) const { return tableNames.nameOf(table); }
  // Code 14 outside the slots or for an emptied slot.
  Table& tableByIndex(int table) const;
  // Code 1 for an unknown name, then as tableByIndex.
  Table& tableByName(std::string_view tableName) const {
    return tableByIndex(tableIndex(tableName));
  }
  // Destroys the table and empties its slot, taking its registrations out of the tables its
  // relation fields name. Codes, nothing changed: 14 outside the slots or for an emptied slot,
  // 17 when a Relation field of another live table names it (one of its own may).
  void deleteTable(int table);
  int getTableCount() const { return tables.getCount(); }
  // Changes whenever a table is added or deleted, so what a name resolved to may have changed;
  // never 0. The reference lives as long as the database.
  const unsigned long long& getTableGeneration() const { return tableGeneration; }

  // Stores the table at the end, names it and registers it as a child of every table its
  // relation fields name. Returns the new index. Codes, nothing stored: 1 (a target name
  // unknown), 14 (a target deleted); for want of memory too.
  int addTable(std::string_view tableName, std::unique_ptr<Table> table);
  // The same check alone, for a definition about to become the table tableName.
  void checkTargets(std::string_view tableName, const TableDefinition& definition) const;
  // As addTable for the tables of a file's schema, which may name tables described after
  // them: a target not there yet is no failure, and a table added this way registers the
  // earlier ones that name it. A field whose target never comes stays unregistered, so a
  // record of its table cannot be added (code 1).
  int addDescribedTable(std::string_view tableName, std::unique_ptr<Table> table);

 private:
  // Where each relation field of definition points once it is the table tableName at slot
  // (stored, for itself): null where the name is unknown (keepUnknown) or raises 1 or 14.
  std::vector<Table*> resolveTargets(std::string_view tableName, const TableDefinition& definition,
                                     const Table* stored, bool keepUnknown) const;
  int store(std::string_view tableName, std::unique_ptr<Table> table, bool described);

  std::string name;
  int flag;
  OwnedArray<Table> tables;
  NameIndex tableNames;
  unsigned long long tableGeneration = 1;
};

// Every table's records and child lists, held aside from the moment it is made, the tables
// left empty; restore puts them back (what the tables held meanwhile destroyed), and without
// restore they are destroyed with it. What a load that must change nothing when it fails holds
// on to. No table may be added or deleted while it exists. Borrows the database.
class RecordsAside {
 public:
  // Fails only for want of memory, with nothing changed.
  explicit RecordsAside(Database& database);
  ~RecordsAside();
  RecordsAside(const RecordsAside&) = delete;
  RecordsAside& operator=(const RecordsAside&) = delete;

  void restore() noexcept;

 private:
  std::vector<std::pair<Table*, Table::HeldRecords>> held;
  bool restored = false;
};

}  // namespace velmora
