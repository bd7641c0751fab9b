#include "engine/DeferredLinks.h"

#include <limits.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "engine/Errors.h"
#include "engine/RelationLinks.h"

namespace velmora {

int DeferredLinks::appendNoting(Table& table) {
  Noted& noted = last != nullptr && last->table == &table ? *last : notesOf(table);
  last = &noted;
  int parents[RelationLinks::kInlineLinks];
  if (!noted.defers || table.getTemporaryRecord() == nullptr) return table.addRecord(-1);
  if (!canDefer(table, parents)) {
    linkNoted(noted);
    return table.addRecord(-1);
  }
  // Room for the note first: once the record is stored, nothing may fail.
  const size_t fields = table.getRelationLinks().getRelationCount();
  if (noted.parents.size() + fields > noted.parents.capacity()) {
    noted.parents.reserve(std::max(noted.parents.size() + fields, noted.parents.capacity() * 2));
  }
  const int slot = table.appendUnlinked();
  if (noted.parents.empty()) noted.firstSlot = slot;
  for (size_t k = 0; k < fields; ++k) noted.parents.push_back(parents[k]);
  return slot;
}

DeferredLinks::Noted& DeferredLinks::notesOf(Table& table) {
  for (const std::unique_ptr<Noted>& noted : tables) {
    if (noted->table == &table) return *noted;
  }
  const size_t fields = table.getRelationLinks().getRelationCount();
  auto noted = std::make_unique<Noted>();
  noted->table = &table;
  noted->defers = fields > 0 && fields <= RelationLinks::kInlineLinks;
  tables.reserve(tables.size() + 1);
  tables.push_back(std::move(noted));
  return *tables.back();
}

bool DeferredLinks::canDefer(const Table& table, int* parents) {
  if (table.getOwnerDatabase() == nullptr) return false;
  const RelationLinks& links = table.getRelationLinks();
  links.refreshTargets();
  const Record& record = *table.getTemporaryRecord();
  const RecordLayout& layout = table.getLayout();
  const int slot = table.getRecordCount();
  for (size_t k = 0; k < links.getRelationCount(); ++k) {
    const ChildTableLinks* const lists = links.targetLinks(k);
    const int parent = record.getNumber(layout.offsetOf(links.relationField(k)));
    // A record of a table related to itself may name its own slot, whose list comes with it.
    const bool listThere =
        lists != nullptr && parent >= 0 &&
        (parent < lists->getCount() ||
         (links.target(k) == &table && parent == slot && lists->getCount() == slot));
    if (!listThere) return false;
    parents[k] = parent;
  }
  return true;
}

void DeferredLinks::linkAll() {
  for (const std::unique_ptr<Noted>& noted : tables) linkNoted(*noted);
  forget();
}

void DeferredLinks::forget() {
  tables.clear();
  last = nullptr;
}

// Counting sort's first half: how many links each list gets, so that every list grows once,
// and all of that before the first link is made. The lists were all found when their records
// were noted and lists are never removed while records are noted, so they are all there.
void DeferredLinks::linkNoted(Noted& noted) {
  if (noted.parents.empty()) return;
  const RelationLinks& links = noted.table->getRelationLinks();
  links.refreshTargets();
  const size_t fields = links.getRelationCount();
  for (size_t k = 0; k < fields; ++k) {
    if (links.targetLinks(k) == nullptr) throwError(kIndexOutOfRange);  // a target went
  }
  const std::vector<int>& parents = noted.parents;
  const size_t count = parents.size() / fields;
  std::vector<int> counts;
  for (size_t k = 0; k < fields; ++k) {
    ChildTableLinks& lists = *links.targetLinks(k);
    bool countedBefore = false;
    for (size_t j = 0; j < k && !countedBefore; ++j) countedBefore = links.targetLinks(j) == &lists;
    if (countedBefore) continue;  // counted with the first field naming the same lists
    // Counted over the parents named, not all of them: a few noted records cost little.
    int lowest = INT_MAX;
    int highest = -1;
    for (size_t j = k; j < fields; ++j) {
      if (links.targetLinks(j) != &lists) continue;
      for (size_t r = 0; r < count; ++r) {
        lowest = std::min(lowest, parents[r * fields + j]);
        highest = std::max(highest, parents[r * fields + j]);
      }
    }
    counts.assign(static_cast<size_t>(highest - lowest + 1), 0);
    for (size_t j = k; j < fields; ++j) {
      if (links.targetLinks(j) != &lists) continue;
      for (size_t r = 0; r < count; ++r)
        ++counts[static_cast<size_t>(parents[r * fields + j] - lowest)];
    }
    for (size_t at = 0; at < counts.size(); ++at) {
      if (counts[at] > 0) lists.at(lowest + static_cast<int>(at)).reserve(counts[at]);
    }
  }
  for (size_t r = 0; r < count; ++r) {
    const int slot = noted.firstSlot + static_cast<int>(r);
    for (size_t k = 0; k < fields; ++k)
      links.targetLinks(k)->at(parents[r * fields + k]).append(slot);
  }
  noted.parents.clear();
}

}  // namespace velmora
