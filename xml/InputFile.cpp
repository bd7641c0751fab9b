#include "xml/InputFile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <system_error>

#include "engine/Errors.h"

namespace velmora {

namespace {

// The row's message and the system's reason for the failure errno holds.
[[noreturn]] void failWithReason(const ErrorRow& row) {
  const int error = errno;
  throw Win::Exception(
      (std::string(row.message) + ": " + std::generic_category().message(error)).c_str());
}

}  // namespace

InputFile::InputFile(FileEnv& fileEnv, const std::string& fileName) : env(fileEnv), file(fileEnv) {
  // Non-blocking, so that naming a FIFO cannot hang the open; it is refused below as no regular
  // file.
  file.reset(env.open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0));
  if (!file.isOpen()) failWithReason(kUnableToOpenFile);
  // Readers share the file; a save holds it exclusively while it replaces it.
  if (env.lock(file.get(), LOCK_SH | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) throwError(kFileLocked);
    failWithReason(kUnableToOpenFile);
  }

  struct stat status;
  if (env.fstat(file.get(), &status) != 0) failWithReason(kUnableToGetFileSize);
  if (status.st_size < 0) throwError(kUnableToGetFileSize);
  if (S_ISDIR(status.st_mode)) throwError(kFileIsDirectory);
  if (!S_ISREG(status.st_mode)) throwError(kNotRegularFile);
  if (status.st_size == 0) throwError(kFileIsEmpty);
}

size_t InputFile::read(char* into, size_t capacity) {
  for (;;) {
    const ssize_t count = env.pread(file.get(), into, capacity, static_cast<off_t>(position));
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) throwError(kCannotOpenForReading);
    position += count;
    return static_cast<size_t>(count);
  }
}

TextPosition positionInFile(InputFile& file, long long offset, long long widenedFrom) {
  constexpr size_t kChunk = size_t{64} << 10;
  const auto chunk = std::make_unique<char[]>(kChunk);
  TextPosition position;
  file.rewind();
  long long left = offset;
  for (long long done = 0; left > 0;) {
    const size_t count = file.read(chunk.get(), kChunk);
    if (count == 0) break;  // shrunk since: the position of its end
    done += static_cast<long long>(position.advanceTo(chunk.get(), count, done, widenedFrom, left));
  }
  return position;
}

}  // namespace velmora
