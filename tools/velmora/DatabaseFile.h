// DatabaseFile: the tool's way to database files, over the library's persistence entry points.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/Database.h"
#include "xml/Persistence.h"

namespace velmora {

// A failure the tool reports and exits 1 for; the text already names the file (and the
// position, when there is one).
class CommandError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct LoadedDatabase {
  std::unique_ptr<Database> database;
  FileSchema schema;  // as the file describes itself, or inferred (see openAnyDatabase)
  long long fileBytes = 0;
};

// Every file the tool reads or writes goes through here.
class DatabaseFile {
 public:
  // The file opened with or without a schema. Throws CommandError "FILE:LINE:COLUMN: message"
  // (the library's text) for an unreadable file, "FILE: reason" for one that cannot be opened or
  // is not a database; one that reads but whose records the schema does not fit is reported at
  // its first problem, with how to see them all.
  static LoadedDatabase read(const std::string& path);
  // The size of a regular, non-empty file; CommandError with the system's reason otherwise.
  static long long requireReadable(const std::string& path);
  // Replaces path atomically with the library's save; the old file stays whole on failure.
  static void write(const std::string& path, const Database& database, const WriteOptions& options);
};

}  // namespace velmora
