// Reading and writing database files for the tool.
#include "tools/velmora/DatabaseFile.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include "engine/Errors.h"
#include "file/FileEnv.h"

namespace velmora {

long long DatabaseFile::requireReadable(const std::string& path) {
  struct stat status {};
  // On failure, errno gives the system's reason, for example that no such file exists.
  if (defaultFileEnv().stat(path.c_str(), &status) != 0) {
    throw CommandError(path + ": " + strerror(errno));
  }
  if (!S_ISREG(status.st_mode)) throw CommandError(path + ": not a regular file");
  // A zero-byte file is rejected here, before the library tries to parse it.
  if (status.st_size == 0) throw CommandError(path + ": empty file, not a database file");
  return static_cast<long long>(status.st_size);
}

LoadedDatabase DatabaseFile::read(const std::string& path) {
  LoadedDatabase loaded;
  // The size is taken first, so a missing, irregular or empty file fails before the library is
  // called.
  loaded.fileBytes = requireReadable(path);
  std::string failure;
  try {
    loaded.database = openAnyDatabase(path, loaded.schema, defaultFileEnv(), &failure);
  } catch (const Win::Exception& e) {
    // A file the library could not read, with a detail text, is reported in the library's own
    // words, with a hint to recover.
    if (e.getCode() == kCannotOpenForReading.code && !failure.empty()) {
      throw CommandError(failure + "\n(velmora recover " + path +
                         " OUT saves the records that can be read)");
    }
    // Readable, but the records do not fit the schema: the first problem, where it is.
    const FileCheck check = checkDatabaseFile(path, 1);
    std::string text = path + ": " + e.getMessage();
    // Without a problem from the check, the text stays the exception's message, prefixed with the
    // path.
    if (!check.problems.empty()) {
      const FileProblem& first = check.problems[0];
      text = path + ":" + std::to_string(first.line) + ":" + std::to_string(first.column) + ": " +
             first.message;
    }
    throw CommandError(text + "\n(velmora check " + path +
                       " lists every problem; velmora recover " + path +
                       " OUT saves the records that can be read)");
  }
  // openAnyDatabase returned without throwing but gave no database.
  if (loaded.database == nullptr) {
    throw CommandError(path + ": not a database file (the first element is not <database>)");
  }
  return loaded;
}

void DatabaseFile::write(const std::string& path, const Database& database,
                         const WriteOptions& options) {
  std::string failure;
  try {
    saveDatabase(database, path, options, defaultFileEnv(), &failure);
  } catch (const Win::Exception& e) {
    // The library's failure detail, when it wrote one, is preferred over the exception's message.
    throw CommandError(failure.empty() ? path + ": " + e.getMessage() : failure);
  }
}

}  // namespace velmora
