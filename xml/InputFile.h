// InputFile: a file opened for loading, read in pieces under a shared lock.
#pragma once

#include <stddef.h>

#include <string>

#include "file/FileEnv.h"
#include "xml/XmlLexer.h"

namespace velmora {

// Holds an input file open under a shared lock and reads it front to back; the file is
// never mapped, so a file that another process shrinks meanwhile just ends sooner. The only
// place the loaders reach the file system. Owns the descriptor (and with it the lock). Not
// copyable, not thread-safe.
class InputFile final : public ByteSource {
 public:
  // Opens, locks (shared: readers at once succeed) and sizes the file. Throws Win::Exception with
  // code 0, checks in order: "unable to open file: REASON" (missing, unreadable, or the lock call
  // fails; REASON is the system's), "the file is locked by another process" (someone holds it
  // exclusively, as a save does), "unable to get the file size[: REASON]", "the file is a
  // directory", "the file is not a regular file",
  // "the file is empty". Sizes and offsets are 64-bit: any size loads.
  // Nothing stays open after a failure.
  // Borrows the environment for every file call.
  InputFile(FileEnv& fileEnv, const std::string& fileName);

  // The next bytes; 0 at the end of the file, also when it has shrunk below what was read.
  // Code 101 when the system cannot read it.
  size_t read(char* into, size_t capacity) override;
  // Reading starts over at the first byte.
  void rewind() { position = 0; }

 private:
  FileEnv& env;
  FileDescriptor file;
  long long position = 0;
};

// Line and column of the byte at offset, as a lexer counts offsets (widenedFrom: see
// XmlLexer::getWidenedFrom), counted by reading the file again from the start (a failed load's
// position costs nothing before it fails). Throws as read does.
TextPosition positionInFile(InputFile& file, long long offset, long long widenedFrom = -1);

}  // namespace velmora
