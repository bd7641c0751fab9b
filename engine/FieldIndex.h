// FieldIndex: one field's values, each with the ascending slots of the records that hold it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/RecordStore.h"

namespace velmora {

// An index of one String, Int, Long or Relation field over a table's records: for each 32-bit
// tag of a value held, the slots of the existing records holding a value with that tag,
// ascending. A number's tag is a bijection of the number, so a tag stands for one number; a
// text's tag is a hash, and a search reads the texts of the records it finds to pass over texts
// sharing the tag (rare, unless they are made to collide: then a search of such a text reads
// each record holding one). Open addressing with linear probing over 8-byte entries (the tag and
// a reference), all zero bytes when empty: a tag one record holds refers to that record's slot,
// one that more hold to a list in one pool of ints (count, room, slots). Built whole it holds at
// most about 15.5 bytes a record (each distinct value 11.4 bytes at a load of 0.7 or less, each
// record of a shared value 4 more bytes in its list), grown record by record about as much
// (entries at a load of 0.57 to 0.85, lists with room to double, the pool an eighth over). Reads
// the records through the store it was built over, which must outlive it; it stays exact as long
// as every record that enters or leaves a slot goes through reserve and insert or remove. Not
// thread-safe.
class FieldIndex {
 public:
  // Indexes the field of the given type at `offset` (in the store's layout) over every stored
  // record. May throw std::bad_alloc. Reads each record once, in slot order, with no sorting;
  // beyond the index, a bit a slot for a while when the values are many.
  FieldIndex(const RecordStore& recordStore, int field, int offset, bool text);
  FieldIndex(const FieldIndex&) = delete;
  FieldIndex& operator=(const FieldIndex&) = delete;

  int getField() const { return indexedField; }

  // The first slot >= from whose record holds the value; -1 when there is none. For a number
  // field findNumber, for a String field findText.
  int findText(std::string_view value, int from) const;
  int findNumber(int value, int from) const;

  // Makes room so that inserting the record next needs no memory. On std::bad_alloc nothing the
  // index answers has changed. Removing records in between keeps the room.
  void reserve(const Record& record);
  // The record now in `slot`, not indexed yet; reserve was called for it. Cannot fail.
  void insert(const Record& record, int slot);
  // The record in `slot`, indexed and still stored, about to leave. Cannot fail.
  void remove(const Record& record, int slot);

  // The bytes the index holds beyond the object itself (room included).
  size_t getMemoryBytes() const;

 private:
  struct Entry {
    uint32_t tag;
    int32_t ref;  // 0 when empty; a slot + 1 (> 0); or ~offset of a list in the pool (< 0)
  };
  struct FreeEntries {
    void operator()(Entry* table) const;
  };
  using EntryArray = std::unique_ptr<Entry[], FreeEntries>;
  // Leaves the words a resize adds unwritten: the build writes each word before reading it, and
  // a list's room past its count is never read.
  template <typename T>
  struct UnwrittenAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
      using other = UnwrittenAllocator<U>;
    };
    UnwrittenAllocator() = default;
    template <typename U>
    UnwrittenAllocator(const UnwrittenAllocator<U>&) noexcept {}
    template <typename U>
    void construct(U* at) noexcept {
      ::new (static_cast<void*>(at)) U;
    }
    template <typename U, typename... Args>
    void construct(U* at, Args&&... args) {
      ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
  };
  using Pool = std::vector<int32_t, UnwrittenAllocator<int32_t>>;
  static EntryArray emptyEntries(size_t count);

  uint32_t tagOf(const Record& record) const;
  std::string_view textAt(int slot) const { return store.at(slot)->getText(offset); }
  size_t home(uint32_t tag) const { return static_cast<size_t>((uint64_t{tag} * capacity) >> 32); }
  // The entry holding the tag, or the empty one where it would go.
  size_t locate(uint32_t tag) const;
  size_t after(size_t at) const { return at + 1 == capacity ? 0 : at + 1; }
  int firstFrom(const Entry& entry, int from) const;
  void build();
  void erase(size_t position);
  void rehash(size_t newCapacity);
  void makePoolRoom(size_t words);

  const RecordStore& store;
  int indexedField;
  int offset;
  bool text;
  EntryArray entries;  // never full: a probe always ends at an empty entry
  size_t capacity = 0;
  size_t used = 0;
  Pool pool;
  size_t abandonedWords = 0;  // of lists that moved or emptied, reclaimed by compacting
};

}  // namespace velmora
