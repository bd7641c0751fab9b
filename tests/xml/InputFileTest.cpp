/*
 * Tests opening a file for reading through a fault-injecting file environment, in which each test
 * can swap single system calls. Every open failure is recognised by the message of the exception
 * that the InputFile constructor throws, and each failure is checked for leaving no descriptor
 * open. Other tests fork several processes that load one document while this process also holds it
 * open. They take an exclusive flock from outside to see loads refused, fake a file size past 32
 * bits through fstat, and make one pread fail to show that an error fails the load while an
 * interruption is retried.
 */
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/FaultInjectingFileEnv.h"
#include "tests/support/TempDir.h"
#include "tests/support/WinCode.h"
#include "tests/xml/XmlTestSupport.h"
#include "xml/InputFile.h"
#include "xml/Persistence.h"

using namespace velmora;

namespace {

// The message of the failure that opening path throws, or "" when none.
std::string failureOf(FileEnv& env, const std::string& path) {
  // The InputFile is built and dropped at once; only whether construction throws matters, so a
  // successful open returns "" and the file is closed again at the end of the try block.
  try {
    InputFile file(env, path);
  } catch (const Win::Exception& e) {
    // Open failures are expected to carry code 0, so the cases below tell them apart by message
    // alone.
    EXPECT_EQ(e.getCode(), 0);
    return e.getMessage();
  }
  return "";
}

// One environment serves every InputFile a test opens; tests overwrite env.calls to inject a fault
// and restore it with realCalls().
class InputFileTest : public TempDirTest {
 protected:
  FaultInjectingFileEnv env;
  // Hides the free function of the same name so tests pass only a path; the global one is reached
  // through the :: prefix.
  std::string failureOf(const std::string& path) { return ::failureOf(env, path); }
};

TEST_F(InputFileTest, EachFailureHasItsMessageAndLeavesNoDescriptor) {
  writeFileBytes(dir.file("empty"), "");
  writeFileBytes(dir.file("file"), "<a/>");
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  const struct {
    std::string path;
    std::function<void(FaultInjectingFileEnv::Calls&)> inject;
    const char* message;
  } cases[] = {
      {dir.file("missing"), nullptr, "unable to open file: No such file or directory"},
      {dir.file("file"),
       [](FaultInjectingFileEnv::Calls& fs) {
         // The comma expression sets errno before returning -1, so the message built from errno
         // reads as it would after a real refused open.
         fs.open = [](const char*, int, mode_t) { return errno = EACCES, -1; };
       },
       "unable to open file: Permission denied"},
      {dir.file("empty"), nullptr, "the file is empty"},
      {dir.path(), nullptr, "the file is a directory"},
      {dir.file("fifo"), nullptr, "the file is not a regular file"},  // and does not hang
      {dir.file("file"),
       [](FaultInjectingFileEnv::Calls& fs) {
         // Here the open itself succeeds and only the size query fails, so this case shows that
         // the descriptor opened before fstat is closed again.
         fs.fstat = [](int, struct stat*) { return errno = EIO, -1; };
       },
       "unable to get the file size: Input/output error"},
  };
  for (const auto& c : cases) {
    if (c.inject) c.inject(env.calls);
    // Counted just before and after the attempt, so a descriptor left behind by any failing step
    // shows up as a difference.
    const int before = countOpenDescriptors();
    EXPECT_EQ(failureOf(c.path), c.message) << c.path;
    EXPECT_EQ(countOpenDescriptors(), before) << c.path;
    // Every call is put back to the real one after each case, so an injected fault cannot carry
    // into the next case.
    env.calls = FaultInjectingFileEnv::realCalls();
  }
}

TEST_F(InputFileTest, ReadersShareTheFileAndAnExclusiveHolderKeepsThemOut) {
  writeFileBytes(dir.file("in"), "<a/>");
  {
    // The holder stays open through this block, and a second open in the same process must still
    // succeed, so an InputFile does not lock other readers out.
    InputFile holder(env, dir.file("in"));
    EXPECT_EQ(failureOf(dir.file("in")), "");
  }
  const int other = open(dir.file("in").c_str(), O_RDONLY);
  ASSERT_GE(other, 0);
  // A flock lock belongs to the open file description, so this lock taken through a separate open
  // conflicts with InputFile's lock even within one process; it can block here because the holder
  // was closed at the end of the block.
  ASSERT_EQ(flock(other, LOCK_EX), 0);
  EXPECT_EQ(failureOf(dir.file("in")), "the file is locked by another process");
  // Closing the only descriptor of that description releases the exclusive lock.
  close(other);
  EXPECT_EQ(failureOf(dir.file("in")), "");  // free again once the other opener is gone
}

// Readers in several processes at once all succeed, each while this one holds the file too; an
// exclusive holder makes a load fail with 101, and the text says why.
TEST_F(InputFileTest, ProcessesLoadOneFileAtOnceUnlessOneHoldsItExclusively) {
  // With 20000 records each load reads a sizeable file, and the children repeat their loads while
  // the parent keeps its own InputFile open.
  std::string content = kDocumentHead + "<data><employee>";
  for (int i = 0; i < 20000; ++i) content += "<record><age>7</age></record>";
  const std::string path = dir.file("in");
  writeFileBytes(path, content + "</employee></data></database>");
  {
    // The parent's InputFile stays open across every fork and wait, so each child's load must
    // succeed alongside it.
    InputFile held(env, path);
    std::vector<pid_t> children;
    for (int c = 0; c < 4; ++c) {
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      // Each child loads up to 10 times and stops at the first failure: exit status 1 means a
      // throw, 2 a failed load or a wrong record count.
      if (child == 0) {
        int status = 0;
        for (int round = 0; round < 10 && status == 0; ++round) {
          Database database("d", 1);
          addEmployeeTable(database);
          try {
            const bool loaded = loadDatabase(database, path);
            status = loaded && database.tableByName("employee").getRecordCount() == 20000 ? 0 : 2;
          } catch (...) {
            status = 1;
          }
        }
        // _exit leaves without running static destructors or atexit handlers, so a child does not
        // tear down the test framework it inherited from the parent.
        _exit(status);
      }
      children.push_back(child);
    }
    // Every child is reaped; a nonzero status names the kind of failure seen.
    for (const pid_t child : children) {
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
  }
  const int other = open(path.c_str(), O_RDONLY);
  ASSERT_GE(other, 0);
  // LOCK_NB fails at once instead of waiting; all the children have exited and the parent's
  // InputFile is closed, so no one else holds the file.
  ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
  Database database("d", 1);
  addEmployeeTable(database);
  std::string failure;
  EXPECT_WIN_CODE(loadDatabase(database, path, defaultFileEnv(), &failure), 101);
  EXPECT_EQ(failure, path + ": the file is locked by another process");
  close(other);
}

// Sizes are 64-bit: a file the system reports beyond 4 GiB is read like any other.
TEST_F(InputFileTest, FileBeyondFourGibibytesLoads) {
  std::string content = kDocumentHead + "<data><employee>";
  for (int i = 0; i < 3; ++i) content += "<record><age>7</age></record>";
  writeFileBytes(dir.file("in"), content + "</employee></data></database>");
  // The real fstat runs, and only the reported size is overwritten, while the file holds just
  // three records; the real call's result is returned unchanged.
  env.calls.fstat = [](int descriptor, struct stat* status) {
    const int result = ::fstat(descriptor, status);
    // The shift is done in off_t so it cannot overflow int: 9 × 536870912 = 4831838208, which is
    // past 2^32 = 4294967296.
    status->st_size = (off_t{9} << 29) + 1;  // 4.5 GiB and a byte
    return result;
  };
  Database database("d", 1);
  addEmployeeTable(database);
  EXPECT_TRUE(loadDatabase(database, dir.file("in"), env));
  EXPECT_EQ(database.tableByName("employee").getRecordCount(), 3);
}

// A read that fails part way (or is interrupted) is a failed load, or no failure at all.
TEST_F(InputFileTest, ReadFailuresFailTheLoadAndInterruptionsAreRetried) {
  std::string content = kDocumentHead + "<data><employee>";
  // The test relies on the load making at least two pread calls on this file, since the fault is
  // placed on the second call.
  for (int i = 0; i < 2000; ++i) content += "<record><age>1</age></record>";
  content += "</employee></data></database>";
  writeFileBytes(dir.file("in"), content);
  // The lambda captures nothing, so the call counter and the injected error live in statics that
  // it can reach.
  static int calls;
  for (const int error : {EIO, EINTR}) {
    static int injected;
    injected = error;
    calls = 0;
    env.calls.pread = [](int descriptor, void* bytes, size_t count, off_t offset) {
      // Only the second call fails; the first and all later calls read for real, so with EINTR the
      // retried read is the third call.
      if (++calls == 2) return errno = injected, ssize_t{-1};
      return pread(descriptor, bytes, count, offset);
    };
    Database database("d", 1);
    addEmployeeTable(database);
    if (error == EINTR) {
      EXPECT_TRUE(loadDatabase(database, dir.file("in"), env));
      EXPECT_EQ(database.tableByName("employee").getRecordCount(), 2000);
    } else {
      EXPECT_WIN_CODE(loadDatabase(database, dir.file("in"), env), 101);
      // A failed load leaves the table with no records, not with the records read before the
      // error.
      EXPECT_EQ(database.tableByName("employee").getRecordCount(), 0);
    }
  }
}

}  // namespace
