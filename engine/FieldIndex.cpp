#include "engine/FieldIndex.h"

#include <assert.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <new>
#include <utility>

namespace velmora {

namespace {

// A list's header: its count, then its room; the slots follow.
constexpr size_t kHeader = 2;
// A value's second record turns its entry into a list with room for two.
constexpr int32_t kFirstRoom = 2;

// A bijection of 32-bit numbers that spreads neighbouring values over the whole range.
uint32_t mix(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return x;
}

// A text's tag: eight bytes at a time, multiplied in, the halves folded together at the end.
uint32_t hashText(std::string_view text) {
  const char* p = text.data();
  size_t left = text.size();
  uint64_t h = 0x9E3779B97F4A7C15ull ^ left;
  while (left >= 8) {
    uint64_t word;
    memcpy(&word, p, sizeof word);
    h = (h ^ word) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
    p += 8;
    left -= 8;
  }
  // The last 1 to 7 bytes without a call: two overlapping halves, or the first, middle and
  // last byte.
  if (left >= 4) {
    uint32_t low;
    uint32_t high;
    memcpy(&low, p, sizeof low);
    memcpy(&high, p + left - 4, sizeof high);
    h = (h ^ (uint64_t{high} << 32 | low)) * 0xFF51AFD7ED558CCDull;
  } else if (left > 0) {
    const auto byte = [p](size_t at) { return uint64_t{static_cast<unsigned char>(p[at])}; };
    h = (h ^ (byte(0) << 16 | byte(left / 2) << 8 | byte(left - 1))) * 0xFF51AFD7ED558CCDull;
  }
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 29;
  return static_cast<uint32_t>(h ^ (h >> 32));
}

// The entry count for `values` values at a load of 0.7; the index grows past a load of 0.85 (an
// absent value then reads about 20 entries, three cache lines).
size_t capacityFor(size_t values) { return values + values * 3 / 7 + 2; }
bool crowded(size_t values, size_t capacity) { return values * 20 > capacity * 17; }

uint32_t tagOfKey(uint64_t key) { return static_cast<uint32_t>(key >> 32); }
int slotOfKey(uint64_t key) { return static_cast<int>(static_cast<uint32_t>(key)); }

// Sorts keys whose tags share their top byte, by the other three bytes and then the slot: an
// LSD radix sort a byte a pass through `scratch` (at least as long), or insertion for a few.
void sortBucket(uint64_t* keys, size_t n, uint64_t* scratch) {
  if (n <= 32) {
    for (size_t i = 1; i < n; ++i) {
      const uint64_t key = keys[i];
      size_t j = i;
      for (; j > 0 && keys[j - 1] > key; --j) keys[j] = keys[j - 1];
      keys[j] = key;
    }
    return;
  }
  size_t counts[3][256] = {};
  for (size_t k = 0; k < n; ++k) {
    for (int pass = 0; pass < 3; ++pass) ++counts[pass][(keys[k] >> (32 + 8 * pass)) & 0xFF];
  }
  uint64_t* from = keys;
  uint64_t* to = scratch;
  for (int pass = 0; pass < 3; ++pass) {
    size_t* count = counts[pass];
    const int shift = 32 + 8 * pass;
    if (count[(from[0] >> shift) & 0xFF] == n) continue;
    size_t start = 0;
    for (size_t& c : counts[pass]) {
      const size_t here = c;
      c = start;
      start += here;
    }
    for (size_t k = 0; k < n; ++k) to[count[(from[k] >> shift) & 0xFF]++] = from[k];
    std::swap(from, to);
  }
  if (from != keys) memcpy(keys, from, n * sizeof(uint64_t));
}

}  // namespace

FieldIndex::FieldIndex(const RecordStore& recordStore, int field, int fieldOffset, bool textField)
    : store(recordStore), indexedField(field), offset(fieldOffset), text(textField) {
  if (!buildByCounting()) buildBySorting();
}

// A field of few values is counted in a table small enough for the caches, each value's list
// placed at its count, and the records put in with a second read of them, in slot order: no
// memory beyond the index itself. Gives up (false, the index empty) when the values turn out
// too many for that.
bool FieldIndex::buildByCounting() {
  constexpr size_t kCountedValues = size_t{1} << 14;
  constexpr int32_t kOneRecord = INT32_MIN + 1;  // a value's slot, not seen yet
  entries.assign(capacityFor(16), Entry{0, kEmpty});
  const int count = store.getCount();
  for (int slot = 0; slot < count; ++slot) {
    const Record* record = store.at(slot);
    if (record == nullptr) continue;
    const uint32_t tag = tagOf(*record);
    size_t at = locate(tag);
    if (entries[at].ref == kEmpty) {
      if (used == kCountedValues) {
        std::vector<Entry>().swap(entries);
        used = 0;
        return false;
      }
      if (crowded(used + 1, entries.size())) {
        rehash(entries.size() * 2);
        at = locate(tag);
      }
      entries[at] = Entry{tag, 0};
      ++used;
    }
    ++entries[at].ref;  // the count, for now
  }
  size_t words = 0;
  for (const Entry& entry : entries) {
    if (entry.ref > 1) words += kHeader + static_cast<size_t>(entry.ref);
  }
  if (words >= static_cast<size_t>(INT32_MAX)) throw std::bad_alloc();
  pool.reserve(words);
  for (Entry& entry : entries) {
    if (entry.ref == kEmpty) continue;
    if (entry.ref == 1) {
      entry.ref = kOneRecord;
      continue;
    }
    const int32_t records = entry.ref;
    entry.ref = ~static_cast<int32_t>(pool.size());
    pool.push_back(0);
    pool.push_back(records);
    pool.resize(pool.size() + static_cast<size_t>(records));
  }
  for (int slot = 0; slot < count; ++slot) {
    const Record* record = store.at(slot);
    if (record == nullptr) continue;
    Entry& entry = entries[locate(tagOf(*record))];
    if (entry.ref == kOneRecord) {
      entry.ref = slot;
    } else {
      int32_t* list = pool.data() + ~entry.ref;
      list[kHeader + static_cast<size_t>(list[0]++)] = slot;
    }
  }
  return true;
}

// Sorted by tag, the keys come in the order of their home entries, so the table fills from
// front to back and each list is written whole, in one place, at its final size. The records are
// read once, for their tags and how many tags have each top byte; each key is then placed in its
// top byte's bucket, in slot order, and each bucket sorted in the caches.
void FieldIndex::buildBySorting() {
  const int count = store.getCount();
  std::unique_ptr<uint32_t[]> tags(new uint32_t[static_cast<size_t>(count)]);  // of stored slots
  size_t starts[257] = {};
  for (int slot = 0; slot < count; ++slot) {
    if (const Record* record = store.at(slot)) {
      tags[slot] = tagOf(*record);
      ++starts[(tags[slot] >> 24) + 1];
    }
  }
  size_t largest = 0;
  for (size_t b = 0; b < 256; ++b) {
    largest = std::max(largest, starts[b + 1]);
    starts[b + 1] += starts[b];
  }
  const size_t keyCount = starts[256];
  std::unique_ptr<uint64_t[]> keys(new uint64_t[keyCount]);  // each written once, below
  size_t next[256];
  memcpy(next, starts, sizeof next);
  for (int slot = 0; slot < count; ++slot) {
    if (store.at(slot) != nullptr) {
      keys[next[tags[slot] >> 24]++] = uint64_t{tags[slot]} << 32 | static_cast<uint32_t>(slot);
    }
  }
  tags.reset();
  {
    std::unique_ptr<uint64_t[]> scratch(new uint64_t[largest]);
    for (size_t b = 0; b < 256; ++b) {
      sortBucket(keys.get() + starts[b], starts[b + 1] - starts[b], scratch.get());
    }
  }
  const auto groupEnd = [&keys, keyCount](size_t first) {
    size_t end = first + 1;
    while (end < keyCount && tagOfKey(keys[end]) == tagOfKey(keys[first])) ++end;
    return end;
  };
  size_t values = 0;
  size_t words = 0;
  for (size_t first = 0; first < keyCount; first = groupEnd(first)) {
    ++values;
    const size_t records = groupEnd(first) - first;
    if (records > 1) words += kHeader + records;
  }
  if (words >= static_cast<size_t>(INT32_MAX)) throw std::bad_alloc();
  entries.assign(capacityFor(values), Entry{0, kEmpty});
  pool.reserve(words);
  for (size_t first = 0; first < keyCount;) {
    const size_t end = groupEnd(first);
    const uint32_t tag = tagOfKey(keys[first]);
    size_t at = home(tag);
    while (entries[at].ref != kEmpty) at = at + 1 == entries.size() ? 0 : at + 1;
    if (end - first == 1) {
      entries[at] = Entry{tag, slotOfKey(keys[first])};
    } else {
      entries[at] = Entry{tag, ~static_cast<int32_t>(pool.size())};
      const auto records = static_cast<int32_t>(end - first);
      pool.push_back(records);
      pool.push_back(records);
      for (size_t k = first; k < end; ++k) pool.push_back(slotOfKey(keys[k]));
    }
    first = end;
  }
  used = values;
}

uint32_t FieldIndex::tagOf(const Record& record) const {
  return text ? hashText(record.getText(offset))
              : mix(static_cast<uint32_t>(record.getNumber(offset)));
}

size_t FieldIndex::locate(uint32_t tag) const {
  size_t at = home(tag);
  for (;;) {
    const Entry& entry = entries[at];
    if (entry.ref == kEmpty || entry.tag == tag) return at;
    at = at + 1 == entries.size() ? 0 : at + 1;
  }
}

int FieldIndex::firstFrom(const Entry& entry, int from) const {
  if (entry.ref == kEmpty) return -1;
  if (entry.ref >= 0) return entry.ref >= from ? entry.ref : -1;
  const int32_t* list = pool.data() + ~entry.ref;
  const int32_t* begin = list + kHeader;
  const int32_t* end = begin + list[0];
  const int32_t* found = std::lower_bound(begin, end, from);
  return found == end ? -1 : *found;
}

// The records of a tag ascend; the first from `from` on whose text is the value is the answer.
// Texts sharing a tag share its records, so all but the value's are passed over.
int FieldIndex::findText(std::string_view value, int from) const {
  const Entry& entry = entries[locate(hashText(value))];
  if (entry.ref == kEmpty) return -1;
  if (entry.ref >= 0) return entry.ref >= from && textAt(entry.ref) == value ? entry.ref : -1;
  const int32_t* list = pool.data() + ~entry.ref;
  const int32_t* end = list + kHeader + list[0];
  for (const int32_t* at = std::lower_bound(list + kHeader, end, from); at != end; ++at) {
    if (textAt(*at) == value) return *at;
  }
  return -1;
}

int FieldIndex::findNumber(int value, int from) const {
  return firstFrom(entries[locate(mix(static_cast<uint32_t>(value)))], from);
}

void FieldIndex::reserve(const Record& record) {
  if (crowded(used + 1, entries.size())) {
    rehash(std::max(entries.size() + entries.size() / 2, capacityFor(used + 1)));
  }
  const Entry& entry = entries[locate(tagOf(record))];
  if (entry.ref == kEmpty) return;  // a new value takes an entry, which is there
  size_t words = kHeader + kFirstRoom;
  if (entry.ref < 0) {
    const int32_t* list = pool.data() + ~entry.ref;
    if (list[0] < list[1]) return;
    words = kHeader + 2 * static_cast<size_t>(list[1]);
  }
  if (pool.capacity() - pool.size() < words) makePoolRoom(words);
}

void FieldIndex::rehash(size_t capacity) {
  std::vector<Entry> bigger(capacity, Entry{0, kEmpty});
  for (const Entry& entry : entries) {
    if (entry.ref == kEmpty) continue;
    size_t at = static_cast<size_t>((uint64_t{entry.tag} * capacity) >> 32);
    while (bigger[at].ref != kEmpty) at = at + 1 == capacity ? 0 : at + 1;
    bigger[at] = entry;
  }
  entries.swap(bigger);
}

// Lists that moved or emptied leave their words behind; once they are a quarter of the pool,
// the lists are copied together into a new pool instead of the pool growing.
void FieldIndex::makePoolRoom(size_t words) {
  const size_t live = pool.size() - abandonedWords;
  const size_t wanted = (abandonedWords > live / 4 ? live : pool.size()) + words;
  if (wanted >= static_cast<size_t>(INT32_MAX)) throw std::bad_alloc();
  std::vector<int32_t> bigger;
  bigger.reserve(wanted + wanted / 8);
  if (abandonedWords <= live / 4) {
    bigger.assign(pool.begin(), pool.end());
  } else {
    for (Entry& entry : entries) {
      if (entry.ref >= 0 || entry.ref == kEmpty) continue;
      const int32_t* list = pool.data() + ~entry.ref;
      entry.ref = ~static_cast<int32_t>(bigger.size());
      bigger.insert(bigger.end(), list, list + kHeader + list[1]);
    }
    abandonedWords = 0;
  }
  pool.swap(bigger);
}

void FieldIndex::insert(const Record& record, int slot) {
  const uint32_t tag = tagOf(record);
  Entry& entry = entries[locate(tag)];
  if (entry.ref == kEmpty) {
    entry = Entry{tag, slot};
    ++used;
    return;
  }
  if (entry.ref >= 0) {  // the value's second record
    const int32_t first = entry.ref;
    entry.ref = ~static_cast<int32_t>(pool.size());
    pool.push_back(2);
    pool.push_back(kFirstRoom);
    pool.push_back(std::min(first, slot));
    pool.push_back(std::max(first, slot));
    return;
  }
  int32_t* list = pool.data() + ~entry.ref;
  if (list[0] == list[1]) {  // full: moves to the end of the pool with twice the room
    const size_t moved = pool.size();
    const int32_t room = list[1];
    pool.resize(moved + kHeader + 2 * static_cast<size_t>(room));  // within the reserved room
    list = pool.data() + ~entry.ref;
    memcpy(pool.data() + moved, list, (kHeader + static_cast<size_t>(room)) * sizeof(int32_t));
    abandonedWords += kHeader + static_cast<size_t>(room);
    entry.ref = ~static_cast<int32_t>(moved);
    list = pool.data() + moved;
    list[1] = 2 * room;
  }
  int32_t* begin = list + kHeader;
  int32_t* end = begin + list[0];
  int32_t* place = std::lower_bound(begin, end, slot);
  memmove(place + 1, place, static_cast<size_t>(end - place) * sizeof(int32_t));
  *place = slot;
  ++list[0];
}

void FieldIndex::remove(const Record& record, int slot) {
  const size_t at = locate(tagOf(record));
  Entry& entry = entries[at];
  assert(entry.ref != kEmpty);
  if (entry.ref >= 0) {
    assert(entry.ref == slot);
    erase(at);
    return;
  }
  int32_t* list = pool.data() + ~entry.ref;
  int32_t* begin = list + kHeader;
  int32_t* end = begin + list[0];
  int32_t* place = std::lower_bound(begin, end, slot);
  assert(place != end && *place == slot);
  memmove(place, place + 1, static_cast<size_t>(end - place - 1) * sizeof(int32_t));
  // A list that keeps one slot stays a list: the room it has is what reserve counted on.
  if (--list[0] == 0) {
    abandonedWords += kHeader + static_cast<size_t>(list[1]);
    erase(at);
  }
}

// Backward-shift deletion: the entries after the hole that may sit in it move up, so every
// entry stays reachable from its home without tombstones.
void FieldIndex::erase(size_t position) {
  const size_t capacity = entries.size();
  size_t hole = position;
  for (size_t at = hole + 1 == capacity ? 0 : hole + 1; entries[at].ref != kEmpty;
       at = at + 1 == capacity ? 0 : at + 1) {
    const size_t wanted = home(entries[at].tag);
    if ((at + capacity - wanted) % capacity >= (at + capacity - hole) % capacity) {
      entries[hole] = entries[at];
      hole = at;
    }
  }
  entries[hole].ref = kEmpty;
  --used;
}

size_t FieldIndex::getMemoryBytes() const {
  return entries.capacity() * sizeof(Entry) + pool.capacity() * sizeof(int32_t);
}

}  // namespace velmora
