#include "engine/RelationLinks.h"

#include <assert.h>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "engine/Database.h"
#include "engine/Table.h"

namespace velmora {

RelationLinks::RelationLinks(Table& owner, const TableDefinition& definition)
    : table(owner), childTables(1), childLinks(1) {
  for (int i = 0; i < definition.getFieldCount(); ++i) {
    if (definition.fieldType(i) == FieldType::Relation) relationFields.push_back(i);
  }
}

std::unique_ptr<ChildTableLinks> RelationLinks::newChildTableLinks() const {
  auto links = std::make_unique<ChildTableLinks>();
  const int slots = table.getRecordCount();
  links->reserve(slots);
  for (int q = 0; q < slots; ++q) links->append();
  return links;
}

void RelationLinks::reserveChildTables(int count) {
  childLinks.reserve(count);
  childTables.reserve(count);
}

void RelationLinks::addChildTable(int childTable, std::unique_ptr<ChildTableLinks> links) {
  assert(childTables.getCount() == 0 || childTables.at(childTables.getCount() - 1) <= childTable);
  childLinks.append(std::move(links));
  childTables.append(childTable);
}

void RelationLinks::removeChildTable(int childTable) {
  for (int k = childTables.getCount() - 1; k >= 0; --k) {
    if (childTables.at(k) != childTable) continue;
    childTables.removeAt(k);
    childLinks.removeAt(k);
  }
}

// Child tables register in the order they are added, and table slots only grow, so the list is
// sorted (a table with two relation fields naming this one is listed twice in a row): a binary
// search finds the first registration however many child tables there are.
int RelationLinks::findChildTable(int childTable) const {
  int low = 0;
  int high = childTables.getCount();
  while (low < high) {
    const int middle = low + (high - low) / 2;
    if (childTables.at(middle) < childTable) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  if (low == childTables.getCount() || childTables.at(low) != childTable) {
    throwError(kChildTableNotFound);
  }
  return low;
}

const ChildList& RelationLinks::childList(int parentRecord, int childTable) const {
  return childLinks.at(findChildTable(childTable))->at(parentRecord);
}

ChildList& RelationLinks::childList(int parentRecord, int childTable) {
  return childLinks.at(findChildTable(childTable))->at(parentRecord);
}

void RelationLinks::linkChild(int parentRecord, int childTable, int childRecord) {
  childList(parentRecord, childTable).append(childRecord);
}

void RelationLinks::unlinkChild(int parentRecord, int childTable, int childRecord) {
  childList(parentRecord, childTable).removeFirst(childRecord);
}

int RelationLinks::getChildCount(int parentRecord, int childTable) const {
  return childList(parentRecord, childTable).getCount();
}

int RelationLinks::childRecord(int parentRecord, int childTable, int position) const {
  const ChildList& list = childList(parentRecord, childTable);
  if (position < 0) throwError(kIndexOutOfRange);
  if (position >= list.getCount()) throwError(kChildIndexOutOfRange);
  return list.at(position);
}

void RelationLinks::dropSlot(int slot) {
  for (int k = 0; k < childLinks.getCount(); ++k) {
    if (childLinks.at(k)->getCount() == slot + 1) childLinks.at(k)->truncate(slot);
  }
}

void RelationLinks::clearLists() {
  for (int k = 0; k < childLinks.getCount(); ++k) {
    ChildTableLinks& lists = *childLinks.at(k);
    for (int q = 0; q < lists.getCount(); ++q) lists.at(q).clear();
  }
}

std::vector<ChildTableLinks> RelationLinks::emptyLists() const {
  return std::vector<ChildTableLinks>(static_cast<size_t>(childLinks.getCount()));
}

void RelationLinks::exchangeLists(std::vector<ChildTableLinks>& taken) noexcept {
  for (int k = 0; k < childLinks.getCount(); ++k)
    childLinks.at(k)->swap(taken[static_cast<size_t>(k)]);
}

std::vector<int> RelationLinks::listCounts() const {
  std::vector<int> counts;
  for (int k = 0; k < childLinks.getCount(); ++k) counts.push_back(childLinks.at(k)->getCount());
  return counts;
}

void RelationLinks::truncateLists(const std::vector<int>& counts) {
  for (size_t k = 0; k < counts.size(); ++k) {
    childLinks.at(static_cast<int>(k))->truncate(counts[k]);
  }
}

// The list a relation field's value names, from the registration resolved for the current
// table generation; null when the parent slot is not there or the target cannot be resolved.
inline ChildList* RelationLinks::linkList(const Record& record, size_t k) const {
  ChildTableLinks* const links = targetRegistrations[k];
  const int parent = record.getNumber(table.getLayout().offsetOf(relationFields[k]));
  return links != nullptr && parent >= 0 && parent < links->getCount() ? &links->at(parent)
                                                                       : nullptr;
}

void RelationLinks::reserveLists(const Record& record, Reserved& reserved) {
  const size_t count = relationFields.size();
  if (count > kInlineLinks) {
    reserved.manyLists.resize(count);
    reserved.lists = reserved.manyLists.data();
  }
  ChildList** const lists = reserved.lists;
  const bool inDatabase = table.getOwnerDatabase() != nullptr;
  if (inDatabase) refreshTargets();
  for (size_t k = 0; k < count; ++k) lists[k] = inDatabase ? linkList(record, k) : nullptr;
  // A list named by several fields gets room for all of their links; counted directly for a
  // few fields, on a sorted copy for many.
  if (count == 1) {
    if (lists[0] != nullptr) lists[0]->reserve(1);
    return;
  }
  if (count <= kInlineLinks) {
    for (size_t k = 0; k < count; ++k) {
      if (lists[k] != nullptr) {
        lists[k]->reserve(static_cast<int>(std::count(lists, lists + count, lists[k])));
      }
    }
    return;
  }
  std::vector<ChildList*> sorted(lists, lists + count);
  std::sort(sorted.begin(), sorted.end(), std::less<ChildList*>());
  for (size_t first = 0; first < count;) {
    size_t end = first;
    while (end < count && sorted[end] == sorted[first]) ++end;
    if (sorted[first] != nullptr) sorted[first]->reserve(static_cast<int>(end - first));
    first = end;
  }
}

void RelationLinks::checkLinks(const Record& record, int slot) const {
  const bool inDatabase = table.getOwnerDatabase() != nullptr;
  if (inDatabase) refreshTargets();
  const RecordLayout& layout = table.getLayout();
  for (size_t k = 0; k < relationFields.size(); ++k) {
    const Table* target = inDatabase && targetRegistrations[k] != nullptr ? targets[k] : nullptr;
    if (target == nullptr) {  // the slow way says why
      Table& found = targetTable(k);
      found.getRelationLinks().findChildTable(table.getIndex());
      target = &found;
    }
    const int parent = record.getNumber(layout.offsetOf(relationFields[k]));
    if (target == &table && parent == slot) continue;  // its own slot, listed with it
    if (!target->recordExists(parent)) throwError(kIndexOutOfRange);
  }
}

// A field whose list was not found links the slow way, which reports why.
void RelationLinks::linkLists(const Record& record, int slot, const Reserved& reserved) {
  for (size_t k = 0; k < relationFields.size(); ++k) {
    if (reserved.lists[k] != nullptr) {
      reserved.lists[k]->append(slot);
    } else {
      const int parent = record.getNumber(table.getLayout().offsetOf(relationFields[k]));
      targetTable(k).getRelationLinks().linkChild(parent, table.getIndex(), slot);
    }
  }
}

void RelationLinks::unlink(const Record& record, int slot) {
  const RecordLayout& layout = table.getLayout();
  for (size_t k = 0; k < relationFields.size(); ++k) {
    Table& target = targetTable(k);
    const int parent = record.getNumber(layout.offsetOf(relationFields[k]));
    target.getRelationLinks().unlinkChild(parent, table.getIndex(), slot);
  }
}

// Every record added links through here, so the targets are resolved by name once per change
// of the database's tables, not once per record.
Table& RelationLinks::targetTable(size_t k) const {
  if (table.getOwnerDatabase() == nullptr) throwError(kNameNotFound);
  refreshTargets();
  Table* const found = targets[k];
  return found != nullptr ? *found : lookUpTarget(k);
}

// A registration lives as long as its table and tables are only added or emptied, each of
// which moves the generation on: what was found for one generation holds until the next.
void RelationLinks::resolveTargets(unsigned long long generation) const {
  targets.assign(relationFields.size(), nullptr);
  targetRegistrations.assign(relationFields.size(), nullptr);
  for (size_t j = 0; j < relationFields.size(); ++j) {
    try {
      Table& found = lookUpTarget(j);
      RelationLinks& links = found.getRelationLinks();
      targets[j] = &found;
      targetRegistrations[j] = links.childLinks.at(links.findChildTable(table.getIndex()));
    } catch (const Win::Exception&) {  // left null: looked up again, to throw, when used
    }
  }
  targetsGeneration = generation;
}

Table& RelationLinks::lookUpTarget(size_t k) const {
  return table.getOwnerDatabase()->tableByName(
      table.getDefinition().relationTarget(relationFields[k]));
}

// The cascading delete as a loop over an explicit stack, so a long chain of references costs
// heap, not stack frames. Each entry is one record with how far its children have been walked;
// a record is destroyed once all its child records are gone.
class CascadeDelete {
 public:
  ~CascadeDelete() {  // a failure unwinds: clear the marks of what is left
    for (const Pending& entry : stack) {
      if (entry.table->recordExists(entry.record)) mark(entry, false);
    }
  }

  void run(Table& table, int record) {
    table.storedRecord(record);  // code 14 for an empty slot or one outside the slots
    push(table, record);
    while (!stack.empty()) {
      Pending& top = stack.back();
      Table& parent = *top.table;
      const RelationLinks& links = parent.getRelationLinks();
      if (top.registryPosition < links.getChildTableCount()) {
        // The count is read again on every pass: a child listed twice is gone after one deletion.
        const ChildList& list = links.linksAt(top.registryPosition).at(top.record);
        if (top.childPosition >= list.getCount()) {
          ++top.registryPosition;
          top.childPosition = 0;
          continue;
        }
        const int child = list.at(top.childPosition);
        Table& childTable =
            parent.getOwnerDatabase()->tableByIndex(links.childTableAt(top.registryPosition));
        if (childTable.storedRecord(child).isBeingDeleted()) {
          ++top.childPosition;  // a reference cycle: that record is already on its way out
          continue;
        }
        push(childTable, child);
        continue;
      }
      const Pending done = top;
      mark(done, false);
      stack.pop_back();
      Table& owner = *done.table;
      owner.getRelationLinks().unlink(owner.storedRecord(done.record), done.record);
      owner.emptySlot(done.record);
    }
  }

 private:
  struct Pending {
    Table* table;
    int record;
    int registryPosition;
    int childPosition;
  };

  void push(Table& table, int record) {
    stack.push_back({&table, record, 0, 0});
    mark(stack.back(), true);
  }
  static void mark(const Pending& entry, bool state) {
    entry.table->records.at(entry.record)->markBeingDeleted(state);
  }

  std::vector<Pending> stack;
};

void RelationLinks::deleteCascading(Table& table, int record) {
  CascadeDelete().run(table, record);
}

}  // namespace velmora
