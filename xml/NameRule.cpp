/*
 * Decides whether a database's names come back as themselves from the tags the writer emits.
 * isWritableName requires a non-empty name made only of name bytes. requireWritableNames walks the
 * live tables in index order, checking each table name for its bytes and for a second table of
 * that name, then each of its field names for the same two faults. Its first refusal sets failure
 * and throws code 16, so only that one is reported.
 */
#include "xml/NameRule.h"

#include <algorithm>

#include "engine/Database.h"
#include "engine/Errors.h"
#include "engine/Table.h"
#include "engine/TableDefinition.h"

namespace velmora {

namespace {

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

}  // namespace

bool isWritableName(std::string_view name) {
  // all_of on an empty range is true, so the explicit emptiness test is what refuses an empty
  // name.
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return isNameByte(static_cast<unsigned char>(c));
  });
}

void requireWritableNames(const Database& database, std::string* failure) {
  const auto refuse = [failure](const std::string& why) {
    if (failure != nullptr) *failure = why;
    // refuse always throws, so the checks below run only while nothing has been refused.
    throwError(kNameNotWritable);
  };
  constexpr const char* kRule =
      ": names are ASCII letters, digits, \"_\", \"-\", \".\" and bytes from 0x80 up";
  for (int t = 0; t < database.getTableCount(); ++t) {
    if (!database.tableExists(t)) continue;
    const std::string& name = database.tableName(t);
    if (!isWritableName(name))
      refuse("the table name " + quoted(name) + " cannot be written" + kRule);
    // The newest of two tables of one name is the one a name finds.
    if (database.tableIndex(name) != t) {
      refuse("the table name " + quoted(name) + " is used by more than one table");
    }
    const TableDefinition& definition = database.tableByIndex(t).getDefinition();
    for (int field = 0; field < definition.getFieldCount(); ++field) {
      const std::string& fieldName = definition.fieldName(field);
      if (!isWritableName(fieldName)) {
        refuse("the field name " + quoted(fieldName) + " in table " + quoted(name) +
               " cannot be written" + kRule);
      }
      // fieldIndex returns one field per name, so the field it does not return is the one refused
      // as a duplicate.
      if (definition.fieldIndex(fieldName) != field) {
        refuse("the field name " + quoted(fieldName) + " is used twice in table " + quoted(name));
      }
    }
  }
}

}  // namespace velmora
