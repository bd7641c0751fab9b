#include "engine/FieldIndex.h"

#include <assert.h>
#include <stdlib.h>
#include <string.h>
#if defined(__linux__)
#include <sys/mman.h>
#endif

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

// Asks memory for the line holding `address`, to be read or written soon.
void prefetch(const void* address) {
#if defined(__GNUC__)
  __builtin_prefetch(address);
#else
  (void)address;
#endif
}

int lowestBit(uint64_t bits) {
#if defined(__GNUC__)
  return __builtin_ctzll(bits);
#else
  int bit = 0;
  for (; (bits & 1) == 0; bits >>= 1) ++bit;
  return bit;
#endif
}

// A large array that is read and written all over, a page a probe, asks the system for large
// pages where it has them: one fault and one translation for 512 small pages.
void adviseLargePages(void* bytes, size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr uintptr_t kLargePage = uintptr_t{1} << 21;
  const uintptr_t start = (reinterpret_cast<uintptr_t>(bytes) + kLargePage - 1) & ~(kLargePage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(bytes) + size) & ~(kLargePage - 1);
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
  (void)bytes;
  (void)size;
#endif
}

void mark(uint64_t* bits, int slot) {
  bits[static_cast<size_t>(slot) / 64] |= uint64_t{1} << (static_cast<size_t>(slot) % 64);
}

}  // namespace

FieldIndex::FieldIndex(const RecordStore& recordStore, int field, int fieldOffset, bool textField)
    : store(recordStore), indexedField(field), offset(fieldOffset), text(textField) {
  build();
}

void FieldIndex::FreeEntries::operator()(Entry* table) const { free(table); }

// Zero bytes are an empty entry, so fresh pages from the system need no writing.
FieldIndex::EntryArray FieldIndex::emptyEntries(size_t count) {
  void* bytes = calloc(count, sizeof(Entry));
  if (bytes == nullptr) throw std::bad_alloc();
  adviseLargePages(bytes, count * sizeof(Entry));
  return EntryArray(static_cast<Entry*>(bytes));
}

// Two reads in slot order, each a batch at a time: the tags of a batch are worked out and their
// home entries asked of memory before the first of them is placed, so the misses of a large
// table overlap. The first read, of the records, counts each tag's records: in a table small
// enough for the caches while the values are few (up to 16 384), then in one sized for a value a
// slot, which never grows. An entry holds its one record's slot, or minus the count. Each list
// is then placed at its final size and filled in slot order, so each ascends without sorting:
// the records read while the values were few are read again, the later ones only when their
// value is shared, as a bit a slot marks (each such record asked of memory a batch ahead).
void FieldIndex::build() {
  constexpr size_t kCachedValues = size_t{1} << 14;
  constexpr size_t kSparseEntries = 4096;
  constexpr int kBatch = 32;
  const int count = store.getCount();
  const size_t slots = static_cast<size_t>(count);
  size_t keptFrom = slots;             // the first slot read into the large table
  std::unique_ptr<uint64_t[]> shared;  // a bit for each slot from keptFrom on
  capacity = std::min(capacityFor(16), capacityFor(slots));
  entries = emptyEntries(capacity);
  size_t words = 0;  // of the lists
  uint32_t tags[kBatch];
  int batch[kBatch];
  const Record* held[kBatch];

  for (int slot = 0; slot < count;) {
    int n = 0;
    for (; n < kBatch && slot < count; ++slot) {
      if (const Record* record = store.at(slot)) {
        tags[n] = tagOf(*record);
        prefetch(&entries[home(tags[n])]);
        batch[n++] = slot;
      }
    }
    for (int k = 0; k < n; ++k) {
      const size_t at = static_cast<size_t>(batch[k]);
      size_t position = locate(tags[k]);
      if (entries[position].ref == 0) {
        if (capacity < std::min(kSparseEntries, capacityFor(slots)) ? (used + 1) * 4 > capacity
                                                                    : crowded(used + 1, capacity)) {
          if (used < kCachedValues) {
            rehash(std::min(2 * capacity, capacityFor(slots)));
          } else {
            shared.reset(new uint64_t[(slots - at + 63) / 64]());
            keptFrom = at;
            rehash(capacityFor(slots));
          }
          position = locate(tags[k]);
        }
        entries[position] = Entry{tags[k], batch[k] + 1};
        ++used;
      } else {
        Entry& entry = entries[position];
        if (entry.ref > 0) {
          if (static_cast<size_t>(entry.ref - 1) >= keptFrom) {
            mark(shared.get(), entry.ref - 1 - static_cast<int>(keptFrom));
          }
          entry.ref = -1;  // its first record, counted
          words += kHeader + 1;
        }
        --entry.ref;
        ++words;
        if (at >= keptFrom) mark(shared.get(), static_cast<int>(at - keptFrom));
      }
    }
  }
  // Sized for a value a slot, the table shrinks when the values are much fewer (a quarter of
  // the slots or more are shared or empty), which keeps it and the lists within 15.5 bytes a
  // record.
  if (shared != nullptr && used * 4 < slots * 3) rehash(capacityFor(used));

  if (words >= static_cast<size_t>(INT32_MAX)) throw std::bad_alloc();
  pool.reserve(words);
  adviseLargePages(pool.data(), words * sizeof(int32_t));
  pool.resize(words);
  size_t placed = 0;
  for (size_t at = 0; at < capacity; ++at) {
    Entry& entry = entries[at];
    if (entry.ref >= 0) continue;
    const int32_t records = -entry.ref;
    entry.ref = ~static_cast<int32_t>(placed);
    pool[placed] = 0;
    pool[placed + 1] = records;
    placed += kHeader + static_cast<size_t>(records);
  }
  const auto fill = [this, &tags, &batch](int n) {
    for (int k = 0; k < n; ++k) {
      const Entry& entry = entries[locate(tags[k])];
      if (entry.ref >= 0) continue;
      int32_t* list = pool.data() + ~entry.ref;
      list[kHeader + static_cast<size_t>(list[0]++)] = batch[k];
    }
  };

  const int reread = static_cast<int>(keptFrom);
  for (int slot = 0; slot < reread;) {
    int n = 0;
    for (; n < kBatch && slot < reread; ++slot) {
      if (const Record* record = store.at(slot)) {
        tags[n] = tagOf(*record);
        prefetch(&entries[home(tags[n])]);
        batch[n++] = slot;
      }
    }
    fill(n);
  }
  const size_t markWords = (slots - keptFrom + 63) / 64;
  size_t word = 0;
  uint64_t bits = 0;
  for (;;) {
    int n = 0;
    while (n < kBatch) {
      if (bits == 0) {
        if (word == markWords) break;
        bits = shared[word++];
        continue;
      }
      const size_t at = (word - 1) * 64 + static_cast<size_t>(lowestBit(bits));
      bits &= bits - 1;
      batch[n] = static_cast<int>(keptFrom + at);
      held[n] = store.at(batch[n]);
      prefetch(reinterpret_cast<const char*>(held[n]) + offset);
      ++n;
    }
    if (n == 0) break;
    for (int k = 0; k < n; ++k) {
      tags[k] = tagOf(*held[k]);
      prefetch(&entries[home(tags[k])]);
    }
    fill(n);
  }
  // A table of up to 4 096 entries is kept at a load of a quarter or less while it is read, so
  // that a probe almost always ends at its home entry; it then comes back to the load it would
  // have grown to, above 0.42.
  if (shared == nullptr) {
    size_t fitted = capacity;
    while (fitted > capacityFor(16) && !crowded(used, fitted / 2)) fitted /= 2;
    if (fitted != capacity) rehash(fitted);
  }
}

uint32_t FieldIndex::tagOf(const Record& record) const {
  return text ? hashText(record.getText(offset))
              : mix(static_cast<uint32_t>(record.getNumber(offset)));
}

size_t FieldIndex::locate(uint32_t tag) const {
  size_t at = home(tag);
  for (;;) {
    const Entry& entry = entries[at];
    if (entry.ref == 0 || entry.tag == tag) return at;
    at = after(at);
  }
}

int FieldIndex::firstFrom(const Entry& entry, int from) const {
  if (entry.ref == 0) return -1;
  if (entry.ref > 0) return entry.ref - 1 >= from ? entry.ref - 1 : -1;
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
  if (entry.ref == 0) return -1;
  if (entry.ref > 0) {
    const int slot = entry.ref - 1;
    return slot >= from && textAt(slot) == value ? slot : -1;
  }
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
  if (crowded(used + 1, capacity)) rehash(std::max(capacity + capacity / 2, capacityFor(used + 1)));
  const Entry& entry = entries[locate(tagOf(record))];
  if (entry.ref == 0) return;  // a new value takes an entry, which is there
  size_t words = kHeader + kFirstRoom;
  if (entry.ref < 0) {
    const int32_t* list = pool.data() + ~entry.ref;
    if (list[0] < list[1]) return;
    words = kHeader + 2 * static_cast<size_t>(list[1]);
  }
  if (pool.capacity() - pool.size() < words) makePoolRoom(words);
}

void FieldIndex::rehash(size_t newCapacity) {
  EntryArray moved = emptyEntries(newCapacity);
  for (size_t from = 0; from < capacity; ++from) {
    const Entry& entry = entries[from];
    if (entry.ref == 0) continue;
    size_t at = static_cast<size_t>((uint64_t{entry.tag} * newCapacity) >> 32);
    while (moved[at].ref != 0) at = at + 1 == newCapacity ? 0 : at + 1;
    moved[at] = entry;
  }
  entries = std::move(moved);
  capacity = newCapacity;
}

// Lists that moved or emptied leave their words behind; once they are a quarter of the pool,
// the lists are copied together into a new pool instead of the pool growing.
void FieldIndex::makePoolRoom(size_t words) {
  const size_t live = pool.size() - abandonedWords;
  const size_t wanted = (abandonedWords > live / 4 ? live : pool.size()) + words;
  if (wanted >= static_cast<size_t>(INT32_MAX)) throw std::bad_alloc();
  Pool bigger;
  bigger.reserve(wanted + wanted / 8);
  if (abandonedWords <= live / 4) {
    bigger.assign(pool.begin(), pool.end());
  } else {
    for (size_t at = 0; at < capacity; ++at) {
      Entry& entry = entries[at];
      if (entry.ref >= 0) continue;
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
  if (entry.ref == 0) {
    entry = Entry{tag, slot + 1};
    ++used;
    return;
  }
  if (entry.ref > 0) {  // the value's second record
    const int32_t first = entry.ref - 1;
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
  assert(entry.ref != 0);
  if (entry.ref > 0) {
    assert(entry.ref - 1 == slot);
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
  size_t hole = position;
  for (size_t at = after(hole); entries[at].ref != 0; at = after(at)) {
    const size_t wanted = home(entries[at].tag);
    if ((at + capacity - wanted) % capacity >= (at + capacity - hole) % capacity) {
      entries[hole] = entries[at];
      hole = at;
    }
  }
  entries[hole] = Entry{0, 0};
  --used;
}

size_t FieldIndex::getMemoryBytes() const {
  return capacity * sizeof(Entry) + pool.capacity() * sizeof(int32_t);
}

}  // namespace velmora
