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
  if (!noted.defers || table.getTemporaryRecord() == nullptr) return table.addRecord(-1);
  // Room for the note first: once the record is stored, nothing may fail.
  const size_t fields = table.getRelationLinks().getRelationCount();
  std::vector<int>& parents = noted.parents;
  const size_t before = parents.size();
  if (before + fields > parents.capacity()) {
    parents.reserve(std::max(before + fields, parents.capacity() * 2));
  }
  if (!noteParents(table, parents)) {
    parents.resize(before);
    // Its links cannot be made at all: addRecord refuses it, storing and linking nothing, so
    // the records noted before it need not be linked first.
    return table.addRecord(-1);
  }
  int slot;
  try {
    slot = table.appendUnlinked();
  } catch (...) {
    parents.resize(before);
    throw;
  }
  if (before == 0) noted.firstSlot = slot;
  return slot;
}

DeferredLinks::Noted& DeferredLinks::notesOf(Table& table) {
  for (const std::unique_ptr<Noted>& noted : tables) {
    if (noted->table == &table) return *noted;
  }
  auto noted = std::make_unique<Noted>();
  noted->table = &table;
  noted->defers = table.getRelationLinks().getRelationCount() > 0;
  tables.reserve(tables.size() + 1);
  tables.push_back(std::move(noted));
  return *tables.back();
}

bool DeferredLinks::noteParents(const Table& table, std::vector<int>& parents) {
  if (table.getOwnerDatabase() == nullptr) return false;
  const RelationLinks& links = table.getRelationLinks();
  links.refreshTargets();
  const Record& record = *table.getTemporaryRecord();
  const RecordLayout& layout = table.getLayout();
  for (size_t k = 0; k < links.getRelationCount(); ++k) {
    const int parent = record.getNumber(layout.offsetOf(links.relationField(k)));
    // The parent's record may come later; whether it came is checked by linkAll.
    if (links.targetLinks(k) == nullptr || parent < 0) return false;
    parents.push_back(parent);
  }
  return true;
}

void DeferredLinks::linkAll() {
  for (const std::unique_ptr<Noted>& noted : tables) check(*noted);
  for (const std::unique_ptr<Noted>& noted : tables) linkNoted(*noted);
  forget();
}

void DeferredLinks::forget() {
  tables.clear();
  last = nullptr;
}

void DeferredLinks::check(const Noted& noted) {
  if (noted.parents.empty()) return;
  const RelationLinks& links = noted.table->getRelationLinks();
  links.refreshTargets();
  const size_t fields = links.getRelationCount();
  for (size_t k = 0; k < fields; ++k) {
    if (links.targetLinks(k) == nullptr) throwError(kIndexOutOfRange);  // a target went
  }
  const size_t count = noted.parents.size() / fields;
  for (size_t r = 0; r < count; ++r) {
    for (size_t k = 0; k < fields; ++k) {
      const int parent = noted.parents[r * fields + k];
      if (links.target(k)->recordExists(parent)) continue;
      unlinked = Unlinked{noted.table, noted.firstSlot + static_cast<int>(r),
                          links.relationField(k), parent};
      throwError(kIndexOutOfRange);
    }
  }
}

// Counting sort's first half: how many links each list gets, so that every list grows once,
// and all of that before the first link is made. check found every target and every parent's
// record, so each has its list.
void DeferredLinks::linkNoted(Noted& noted) {
  if (noted.parents.empty()) return;
  const RelationLinks& links = noted.table->getRelationLinks();
  links.refreshTargets();
  const size_t fields = links.getRelationCount();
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
