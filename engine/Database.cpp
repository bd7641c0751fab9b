#include "engine/Database.h"

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "engine/FieldValue.h"

namespace velmora {

Database::Database(const std::string& databaseName, int /*databaseFlag*/)
    : name(databaseName), flag(1), tables(2) {}

void Database::createDatabase(std::string_view databaseName, int databaseFlag) {
  name = databaseName;
  flag = databaseFlag;
}

void Database::clearAllRecords() {
  for (int t = 0; t < tables.getCount(); ++t) {
    if (Table* table = tables.at(t)) table->clearRecords();
  }
}

Table& Database::tableByIndex(int table) const {
  Table* found = tables.at(table);
  if (found == nullptr) throwError(kIndexOutOfRange);  // a deleted table's slot
  return *found;
}

void Database::deleteTable(int table) {
  Table& doomed = tableByIndex(table);
  const RelationLinks& links = doomed.getRelationLinks();
  // Deleted tables take their registrations with them, so every one left is a live table's.
  for (int k = 0; k < links.getChildTableCount(); ++k) {
    if (links.childTableAt(k) != table) throwError(kTableIsRelationTarget);
  }
  for (int t = 0; t < tables.getCount(); ++t) {
    Table* other = tables.at(t);
    if (other != nullptr && t != table) other->getRelationLinks().removeChildTable(table);
  }
  tables.set(table, nullptr);
  ++tableGeneration;
}

std::vector<Table*> Database::resolveTargets(std::string_view tableName,
                                             const TableDefinition& definition, const Table* stored,
                                             bool keepUnknown) const {
  std::vector<Table*> targets;
  for (int i = 0; i < definition.getFieldCount(); ++i) {
    if (definition.fieldType(i) != FieldType::Relation) continue;
    const std::string& target = definition.relationTarget(i);
    if (target == tableName) {  // a name of its own means the table itself
      targets.push_back(const_cast<Table*>(stored));
      continue;
    }
    try {
      targets.push_back(&tableByName(target));
    } catch (const Win::Exception& e) {
      if (!keepUnknown || e.getCode() != kNameNotFound.code) throw;
      targets.push_back(nullptr);
    }
  }
  return targets;
}

void Database::checkTargets(std::string_view tableName, const TableDefinition& definition) const {
  resolveTargets(tableName, definition, nullptr, false);
}

int Database::addTable(std::string_view tableName, std::unique_ptr<Table> table) {
  return store(tableName, std::move(table), false);
}

int Database::addDescribedTable(std::string_view tableName, std::unique_ptr<Table> table) {
  return store(tableName, std::move(table), true);
}

// Everything that can fail is done before anything is stored, so a failure leaves the database
// as it was: the targets are found, then every registration's links and room are had.
int Database::store(std::string_view tableName, std::unique_ptr<Table> table, bool described) {
  const int slot = tables.getCount();
  Table& stored = *table;
  const std::vector<Table*> targets =
      resolveTargets(tableName, stored.getDefinition(), &stored, described);
  struct Registration {
    Table* parent;
    int child;
  };
  std::vector<Registration> registrations;
  if (described) {
    // Earlier tables of the schema that name this one found no target when they were added.
    bool nameIsNew = false;
    try {
      tableIndex(tableName);
    } catch (const Win::Exception&) {
      nameIsNew = true;
    }
    for (int t = 0; nameIsNew && t < slot; ++t) {
      const Table* earlier = tables.at(t);
      if (earlier == nullptr) continue;
      const TableDefinition& definition = earlier->getDefinition();
      for (int i = 0; i < definition.getFieldCount(); ++i) {
        if (definition.fieldType(i) == FieldType::Relation &&
            definition.relationTarget(i) == tableName) {
          registrations.push_back({&stored, t});
        }
      }
    }
  }
  for (Table* target : targets) {
    if (target != nullptr) registrations.push_back({target, slot});
  }
  std::vector<std::unique_ptr<ChildTableLinks>> links;
  links.reserve(registrations.size());
  for (const Registration& r : registrations) {
    links.push_back(r.parent->getRelationLinks().newChildTableLinks());
  }
  // A parent named by several fields registers once per field: room for all of them, counted
  // on a sorted copy so that a table of many Relation fields costs no quadratic count.
  std::vector<Table*> sorted;
  sorted.reserve(registrations.size());
  for (const Registration& r : registrations) sorted.push_back(r.parent);
  std::sort(sorted.begin(), sorted.end(), std::less<Table*>());
  for (size_t first = 0; first < sorted.size();) {
    size_t end = first;
    while (end < sorted.size() && sorted[end] == sorted[first]) ++end;
    sorted[first]->getRelationLinks().reserveChildTables(static_cast<int>(end - first));
    first = end;
  }
  tables.reserve(1);
  tableNames.add(slot, tableName);  // the last step that can fail for want of memory

  tables.append(std::move(table));
  ++tableGeneration;
  stored.attach(this, slot);
  // In ascending child order for every parent: the earlier tables, then the new one.
  for (size_t k = 0; k < registrations.size(); ++k) {
    registrations[k].parent->getRelationLinks().addChildTable(registrations[k].child,
                                                              std::move(links[k]));
  }
  return slot;
}

RecordsAside::RecordsAside(Database& database) {
  held.reserve(static_cast<size_t>(database.getTableCount()));
  for (int t = 0; t < database.getTableCount(); ++t) {
    if (!database.tableExists(t)) continue;
    Table& table = database.tableByIndex(t);
    held.emplace_back(&table, table.emptyRecords());
  }
  for (auto& [table, records] : held) table->exchangeRecords(records);  // cannot fail
}

RecordsAside::~RecordsAside() {
  if (restored) return;
  for (auto& [table, records] : held) table->discardRecords(records);
}

void RecordsAside::restore() noexcept {
  if (restored) return;
  for (auto& [table, records] : held) {
    table->clearRecords();
    table->exchangeRecords(records);
  }
  restored = true;
}

}  // namespace velmora
