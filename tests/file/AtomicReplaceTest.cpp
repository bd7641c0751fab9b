// Replacing a file durably: failures at every step, symbolic links and special files, permissions.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "file/FileEnv.h"
#include "tests/support/FaultInjectingFileEnv.h"
#include "tests/support/TempDir.h"

using namespace velmora;

namespace {

// Each test gets a scratch directory from TempDirTest, a content string to write and a
// FaultInjectingFileEnv whose calls a test can swap one at a time to make a single step of the
// replacement fail.
class AtomicReplaceTest : public TempDirTest {
 protected:
  AtomicReplaceTest() {
    // Each piece is about 30 bytes, so 2000 of them give roughly 60 KB: well past the 4096-byte
    // size limit asserted later and many times the 1000-byte cap of the short-write test.
    for (int r = 0; r < 2000; ++r) content += "<record><name>name " + std::to_string(r) + "</name>";
  }

  // Replaces path by content through env; false when atomicReplace fails.
  bool replace(const std::string& path, FileEnv& through = defaultFileEnv()) {
    // The failure report is dropped here; the test that checks its wording calls atomicReplace
    // directly instead.
    FileFailure failure;
    return atomicReplace(
        through, path,
        [&](int descriptor) {
          // The writer gets the temporary file's descriptor and writes through the same env, so an
          // injected write fault hits this step.
          return writeAll(through, descriptor, content.data(), content.size());
        },
        failure);
  }

  std::string content;
  FaultInjectingFileEnv env;
};

// Uses lstat so a symbolic link is examined itself rather than followed; on error the test fails
// non-fatally and a zeroed stat is returned.
struct stat lstatOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status;
}

std::string linkText(const std::string& path) {
  char buffer[4096];
  // readlink does not add a terminating zero, so the returned length bounds the string; a failed
  // read gives "".
  const ssize_t length = ::readlink(path.c_str(), buffer, sizeof buffer);
  return length < 0 ? "" : std::string(buffer, static_cast<size_t>(length));
}

}  // namespace

// A replacement that fails at any step keeps the old file and removes its temporary file.
TEST_F(AtomicReplaceTest, FailedReplacementKeepsTheOldFileAndLeavesNoTemporaryFile) {
  // Each case replaces exactly one call; the comma expressions set errno first and then yield -1,
  // as the real call would on failure.
  const struct {
    const char* step;
    std::function<void(FaultInjectingFileEnv::Calls&)> inject;
  } cases[] = {
      {"create",
       [](FaultInjectingFileEnv::Calls& fs) {
         fs.open = [](const char*, int, mode_t) { return errno = ENOSPC, -1; };
       }},
      {"write",
       [](FaultInjectingFileEnv::Calls& fs) {
         fs.write = [](int, const void*, size_t) -> ssize_t { return errno = ENOSPC, -1; };
       }},
      {"write nothing",
       [](FaultInjectingFileEnv::Calls& fs) {
         // A write that reports zero bytes makes no progress; the replacement is expected to fail
         // rather than succeed with a short file.
         fs.write = [](int, const void*, size_t) -> ssize_t { return 0; };
       }},
      {"fsync",
       [](FaultInjectingFileEnv::Calls& fs) { fs.sync = [](int) { return errno = EIO, -1; }; }},
      {"close",
       [](FaultInjectingFileEnv::Calls& fs) {
         // The real descriptor is closed before reporting failure, so the descriptor count
         // compared after the case is not thrown off by the fault itself.
         fs.close = [](int descriptor) {
           ::close(descriptor);
           return errno = EIO, -1;
         };
       }},
      {"rename",
       [](FaultInjectingFileEnv::Calls& fs) {
         fs.rename = [](const char*, const char*) { return errno = EXDEV, -1; };
       }},
      {"permissions",
       [](FaultInjectingFileEnv::Calls& fs) {
         fs.chmod = [](int, mode_t) { return errno = EPERM, -1; };
       }},
  };
  const std::string path = dir.file("db.xml");
  writeFileBytes(path, "old content");
  for (const auto& c : cases) {
    // Taken before the fault, so any descriptor left open on the failing path shows up as a
    // difference.
    const int before = countOpenDescriptors();
    c.inject(env.calls);
    SCOPED_TRACE(c.step);
    EXPECT_FALSE(replace(path, env));
    // Restoring the real calls before the next case means each case fails at only its own step.
    env.calls = FaultInjectingFileEnv::realCalls();
    EXPECT_EQ(readFileBytes(path), "old content");
    // Only the original name is left, which shows the temporary file was removed on failure.
    EXPECT_EQ(listDirectory(dir.path()), std::vector<std::string>{"db.xml"});
    EXPECT_EQ(countOpenDescriptors(), before);
  }
}

TEST_F(AtomicReplaceTest, ShortWritesStillWriteEverything) {
  // Each write moves at most 1000 bytes, so the whole content only arrives if the writer keeps
  // calling until every byte is written.
  env.calls.write = [](int descriptor, const void* bytes, size_t count) {
    if (count > 1000) count = 1000;
    return ::write(descriptor, bytes, count);
  };
  ASSERT_TRUE(replace(dir.file("db.xml"), env));
  EXPECT_EQ(readFileBytes(dir.file("db.xml")), content);
}

TEST_F(AtomicReplaceTest, UnwritablePathsFailAndLeaveNoFile) {
  EXPECT_FALSE(replace(dir.file("no/such/dir/db.xml")));
  ASSERT_EQ(mkdir(dir.file("target").c_str(), 0700), 0);
  EXPECT_FALSE(replace(dir.file("target")));  // cannot replace a directory
  // Neither failed attempt left a temporary file beside the directory.
  EXPECT_EQ(listDirectory(dir.path()), std::vector<std::string>{"target"});
}

TEST_F(AtomicReplaceTest, ReplacedFileKeepsItsPermissions) {
  const std::string path = dir.file("db.xml");
  writeFileBytes(path, "old");
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(replace(path));
  struct stat status;
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  // The 07777 mask keeps the permission bits together with setuid, setgid and sticky, so any
  // change among them would show.
  EXPECT_EQ(status.st_mode & 07777, 0640u);
}

// A real write failure: the file size limit stops the write part way, in a child process.
TEST_F(AtomicReplaceTest, FileSizeLimitDuringWriteKeepsTheOldFile) {
  const std::string path = dir.file("db.xml");
  writeFileBytes(path, "old content");
  ASSERT_GT(content.size(), 4096u);
  // Forking keeps the size limit and the ignored signal confined to the child; ignoring SIGXFSZ
  // makes the oversized write fail with an error instead of killing the process.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit = {4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    // Exit status 0 means the replacement failed as intended; _exit leaves without running the
    // parent's test framework shutdown in the child.
    _exit(replace(path) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(readFileBytes(path), "old content");
  EXPECT_EQ(listDirectory(dir.path()), std::vector<std::string>{"db.xml"});
}

// Replacing a node would put a regular file in its place; as root, "/dev/null" would go.
TEST_F(AtomicReplaceTest, SpecialFilesAreRefusedAndLeftAsTheyWere) {
  const std::string node = dir.file("node");
  // Binding a Unix socket creates the socket file at node; closing the descriptor afterwards
  // leaves that file in place.
  const auto makeSocket = [&] {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address is zeroed and at most size minus one bytes are copied, so the path stays
    // terminated.
    strncpy(address.sun_path, node.c_str(), sizeof address.sun_path - 1);
    const int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::close(fd);
    return bound;
  };
  struct Case {
    const char* kind;
    std::function<int()> make;
    mode_t type;
  } cases[] = {
      {"character device", [&] { return ::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)); },
       S_IFCHR},
      {"FIFO", [&] { return ::mkfifo(node.c_str(), 0666); }, S_IFIFO},
      {"socket", makeSocket, S_IFSOCK},
      {"folder", [&] { return ::mkdir(node.c_str(), 0755); }, S_IFDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    if (c.make() != 0) {
      // Only a missing privilege, shown by EPERM, skips a case; any other failure to make the node
      // fails the test.
      ASSERT_EQ(errno, EPERM) << strerror(errno);  // mknod needs privileges
      continue;
    }
    const struct stat before = lstatOf(node);
    EXPECT_FALSE(replace(node));
    const std::string link = dir.file("link");  // the same through a link
    ASSERT_EQ(::symlink("node", link.c_str()), 0);
    EXPECT_FALSE(replace(link));
    const struct stat after = lstatOf(node);
    EXPECT_EQ(after.st_mode & S_IFMT, c.type);
    // The same inode and device number show the node itself was never swapped for a new regular
    // file, whether reached directly or through the link.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_rdev, before.st_rdev);
    EXPECT_EQ(listDirectory(dir.path()), (std::vector<std::string>{"link", "node"}));
    ::unlink(link.c_str());
    // unlink fails on the folder case, so rmdir removes it instead.
    if (::unlink(node.c_str()) != 0) ::rmdir(node.c_str());
  }
}

// A link is followed to the file it finally names, which is replaced; the link stays a link.
TEST_F(AtomicReplaceTest, ReplacesThroughLinksAndKeepsThem) {
  ASSERT_EQ(::mkdir(dir.file("real").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(dir.file("links").c_str(), 0755), 0);
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // link, text
    const char* target;                                      // nullptr: refused
  } cases[] = {
      {"absolute", {{"links/a", dir.file("real/t.xml")}}, "real/t.xml"},
      {"relative to the link's folder", {{"links/a", "../real/t.xml"}}, "real/t.xml"},
      {"chain", {{"links/a", "b"}, {"links/b", dir.file("real/t.xml")}}, "real/t.xml"},
      {"dangling", {{"links/a", "../real/new.xml"}}, "real/new.xml"},
      {"loop", {{"links/a", "b"}, {"links/b", "a"}}, nullptr},
      {"self", {{"links/a", "a"}}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFileBytes(dir.file("real/t.xml"), "old");
    // Link texts that are relative resolve against the links folder, so "../real/t.xml" and "b"
    // are read from there.
    for (const auto& [link, text] : c.links)
      ASSERT_EQ(::symlink(text.c_str(), dir.file(link).c_str()), 0);
    if (c.target == nullptr) {
      EXPECT_FALSE(replace(dir.file("links/a")));
      EXPECT_EQ(readFileBytes(dir.file("real/t.xml")), "old");
    } else {
      EXPECT_TRUE(replace(dir.file("links/a")));
      // For the dangling case the file named by the link is created, here real/new.xml.
      EXPECT_EQ(readFileBytes(dir.file(c.target)), content);
    }
    for (const auto& [link, text] : c.links) {
      EXPECT_TRUE(S_ISLNK(lstatOf(dir.file(link)).st_mode));
      EXPECT_EQ(linkText(dir.file(link)), text);
      ::unlink(dir.file(link).c_str());
    }
    EXPECT_EQ(listDirectory(dir.file("links")), std::vector<std::string>{});
    ::unlink(dir.file("real/new.xml").c_str());
    // After the links and any created file are removed, only t.xml remains, so no temporary was
    // left beside the real target.
    EXPECT_EQ(listDirectory(dir.file("real")), std::vector<std::string>{"t.xml"});
  }
}

// The mode bits decide whether a file may be replaced, also for root: without any write bit it is
// refused and left as it was.
TEST_F(AtomicReplaceTest, FileWithoutAnyWriteBitIsRefused) {
  const std::string path = dir.file("db.xml");
  const struct {
    mode_t mode;
    bool replaced;
  } cases[] = {{0444, false}, {0400, false}, {0000, false}, {0555, false},
               {0200, true},  {0644, true},  {0464, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    writeFileBytes(path, "old");
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    FileFailure failure;
    const bool replaced = atomicReplace(
        defaultFileEnv(), path,
        [&](int descriptor) { return writeAll(defaultFileEnv(), descriptor, "new", 3); }, failure);
    EXPECT_EQ(replaced, c.replaced);
    // The mode must equal the one set, both when the file was replaced and when it was refused.
    EXPECT_EQ(lstatOf(path).st_mode & 07777, c.mode);
    // Mode 0600 is restored before reading so that 0000 and write-only files can be read back.
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    EXPECT_EQ(readFileBytes(path), c.replaced ? "new" : "old");
    if (!c.replaced) {
      EXPECT_EQ(failure.describe(), "cannot replace " + path + ": the file is read-only");
    }
    EXPECT_EQ(listDirectory(dir.path()), std::vector<std::string>{"db.xml"});
  }
}

// Temporaries of the target that no save holds locked are removed by the next save; a live
// save's, other targets' and other names stay.
TEST_F(AtomicReplaceTest, ReplacementRemovesAbandonedTemporariesOfItsTarget) {
  // Suffixes of six characters mark temporaries; the kept names have a shorter suffix, an extra
  // dash, a different target or other prefix, or a held lock.
  const std::vector<std::string> abandoned = {"db.xml.tmp-a1B2c3", "db.xml.tmp-zzzzzz"};
  const std::vector<std::string> kept = {"db.xml.tmp-abc", "db.xml.tmp-abc-de",
                                         "db.xmlx.tmp-abcdef", "other.xml.tmp-abcdef",
                                         "db.xml.tmp-L1ve00"};
  for (const auto& name : abandoned) writeFileBytes(dir.file(name), "left by a killed save");
  for (const auto& name : kept) writeFileBytes(dir.file(name), "kept");
  const int live = ::open(dir.file("db.xml.tmp-L1ve00").c_str(), O_RDONLY);  // a save at work
  ASSERT_GE(live, 0);
  // A shared flock stands in for a save still writing that temporary; the replacement must leave a
  // locked temporary alone.
  ASSERT_EQ(flock(live, LOCK_SH), 0);
  writeFileBytes(dir.file("db.xml"), "old");
  ASSERT_TRUE(replace(dir.file("db.xml")));
  std::vector<std::string> expected = kept;
  expected.push_back("db.xml");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listDirectory(dir.path()), expected);
  ::close(live);
  // Closing the descriptor released the lock, so this replacement now removes that temporary as
  // abandoned.
  ASSERT_TRUE(replace(dir.file("db.xml")));  // no longer held: removed now
  expected.erase(std::find(expected.begin(), expected.end(), "db.xml.tmp-L1ve00"));
  EXPECT_EQ(listDirectory(dir.path()), expected);
}
