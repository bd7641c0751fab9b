/*
 * Tests showMessageBox in its two output modes. captureMessageBox points descriptors 1 and 2 at
 * pipes, calls it, restores them and drains the pipes through readSome, so the frame, the padding
 * and the control-character replacements can be compared byte for byte. The terminal test forks a
 * child whose standard input and output are a pseudo-terminal slave. It reads the box from the
 * master until the prompt mentions Enter, checks the child is still blocked, then writes a newline
 * and waits for the child's RETURNED marker and a clean exit.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <string>

#include <gtest/gtest.h>

#include "platform/MessageBox.h"

using namespace velmora;

namespace {

// Reads what is available on fd within the timeout, appending to text; false on timeout or end.
bool readSome(int fd, std::string& text, int timeoutMs) {
  pollfd entry{fd, POLLIN, 0};
  // poll gives 0 on timeout and -1 on error, and read gives 0 at end of file; each of these ends
  // the read.
  if (poll(&entry, 1, timeoutMs) <= 0) return false;
  char buffer[1024];
  const ssize_t count = read(fd, buffer, sizeof buffer);
  if (count <= 0) return false;
  text.append(buffer, static_cast<size_t>(count));
  return true;
}

// Runs showMessageBox with standard output and standard error on pipes (so nothing is a
// terminal, whatever the test runner's input is) and returns what each received.
void captureMessageBox(const std::string& text, const std::string& caption, std::string& out,
                       std::string& err) {
  int outPipe[2];
  int errPipe[2];
  ASSERT_EQ(pipe(outPipe), 0);
  ASSERT_EQ(pipe(errPipe), 0);
  // Flushed first so that text buffered before the call reaches the real output, not the pipe.
  std::cout.flush();
  const int savedOut = dup(1);
  const int savedErr = dup(2);
  dup2(outPipe[1], 1);
  dup2(errPipe[1], 2);
  showMessageBox(text, caption);
  std::cout.flush();
  dup2(savedOut, 1);
  dup2(savedErr, 2);
  close(savedOut);
  close(savedErr);
  // Closing the last write ends lets read report end of file once a pipe is empty; a timeout of 0
  // is enough because showMessageBox has already returned.
  close(outPipe[1]);
  close(errPipe[1]);
  while (readSome(outPipe[0], out, 0)) {
  }
  while (readSome(errPipe[0], err, 0)) {
  }
  close(outPipe[0]);
  close(errPipe[0]);
}

}  // namespace

TEST(MessageBoxTest, WithoutTerminalFramesTheTextOnStandardErrorOnly) {
  std::string out;
  std::string err;
  const auto start = std::chrono::steady_clock::now();
  captureMessageBox("everything went fine\nsecond line", "caption", out, err);
  // Less than a second shows the call did not wait for input when no output is a terminal.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(out, "");
  EXPECT_EQ(err,
            "\n"
            "+- caption ------------+\n"
            "| everything went fine |\n"
            "| second line          |\n"
            "+----------------------+\n");
}

TEST(MessageBoxTest, ControlCharactersCannotReachTheTerminal) {
  std::string out;
  std::string err;
  // In the expected box the escape and the bell each become ?, the caption's newline becomes a
  // space, the tab becomes one space, and \r\n splits the text into two lines.
  captureMessageBox("a\x1b[2Jb\r\n\tc", "x\ny\x07", out, err);
  EXPECT_EQ(err,
            "\n"
            "+- x y? -+\n"
            "| a?[2Jb |\n"
            "|  c     |\n"
            "+--------+\n");
}

// On a terminal the box goes to standard output and the call returns only after Enter.
TEST(MessageBoxTest, OnTerminalWaitsForEnter) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  // ptsname returns a static buffer, so the name is copied before the fork.
  const std::string terminal = ptsname(master);
  // Flushing before fork keeps buffered output from being written twice, once by each process.
  std::cout.flush();
  std::cerr.flush();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int slave = open(terminal.c_str(), O_RDWR);
    if (slave < 0) _exit(2);
    dup2(slave, 0);
    dup2(slave, 1);
    const int null = open("/dev/null", O_WRONLY);
    // Standard error goes to /dev/null, so nothing written there reaches the terminal the parent
    // reads.
    dup2(null, 2);
    showMessageBox("hello", "title");
    std::cout << "RETURNED" << std::flush;
    // _exit skips the test framework's and static destructors in the forked copy; RETURNED was
    // flushed by hand for this reason.
    _exit(0);
  }
  std::string seen;
  // Reads until the prompt, which mentions Enter, has arrived, and gives up after 5 seconds
  // without new output.
  while (seen.find("Enter") == std::string::npos && readSome(master, seen, 5000)) {
  }
  EXPECT_NE(seen.find("| hello  |"), std::string::npos) << seen;
  // Still waiting: nothing after the prompt yet.
  EXPECT_FALSE(readSome(master, seen, 200));
  EXPECT_EQ(seen.find("RETURNED"), std::string::npos);
  // The newline is Enter at the pseudo-terminal, which lets the child's showMessageBox return.
  ASSERT_EQ(write(master, "\n", 1), 1);
  while (seen.find("RETURNED") == std::string::npos && readSome(master, seen, 5000)) {
  }
  EXPECT_NE(seen.find("RETURNED"), std::string::npos) << seen;
  int status = 0;
  // Killed only when it never returned, so the waitpid below cannot hang on a child that is still
  // waiting.
  if (seen.find("RETURNED") == std::string::npos) kill(child, SIGKILL);
  EXPECT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(master);
}
