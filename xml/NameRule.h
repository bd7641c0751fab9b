// NameRule: which bytes make a table or field name, the one rule the writer, the reader and the
// tool share.
#pragma once

#include <string>
#include <string_view>

namespace velmora {

class Database;

// A byte of a name as the reader reads one: an ASCII letter or digit, "_", "-", "." or any byte
// from 0x80 up (so UTF-8 names read as they are). Every other byte ends the name in a tag.
constexpr bool isNameByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '.' || c >= 0x80;
}

// True for a name the reader reads back as itself from the tags the writer writes: not empty,
// and every byte a name byte.
bool isWritableName(std::string_view name);

// Code 16 when a live table's name or one of its field names is not writable, when two live
// tables share a name, or when two fields of one table do: the file would not read back as the
// database. Deleted tables are skipped: a save writes nothing of them. failure, when given,
// then names the table or field. Borrows the database; touches no file.
void requireWritableNames(const Database& database, std::string* failure = nullptr);

}  // namespace velmora
