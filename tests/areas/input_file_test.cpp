// The files area selection reads: opened without waiting, what each kind of
// file gives, the size limit, pipes read as their data comes, and the stop.
#include "areas/input_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "area_test_support.h"
#include "support/capture.h"
#include "support/temp_dir.h"

namespace {

// Makes `path` a file of `size` bytes without writing them (a sparse file).
void make_sized_file(const std::string& path, std::uint64_t size) {
  ASSERT_TRUE(write_file(path, ""));
  ASSERT_EQ(truncate(path.c_str(), off_t(size)), 0);
}

class InputFileTest : public AreaSelectionTest {
 protected:
  TempDir dir;
};

// What input_open makes of each kind of file. A FIFO without a writer opens
// at once; a file that must be regular and is not, and a regular file past
// the limit, are refused before a byte is read.
TEST_F(InputFileTest, WhatEachKindOfFileGives) {
  ASSERT_TRUE(write_file(dir / "text", "A\n"));
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkdir((dir / "dir").c_str(), 0700), 0);
  make_sized_file(dir / "limit", kInputFileMax);
  make_sized_file(dir / "past", kInputFileMax + 1);
  struct Case {
    std::string path;
    bool regular_only;
    InputFailure failure;
    int error;
    bool regular;  // when opened
    std::string text;
  };
  const Case cases[] = {
      {dir / "text", true, InputFailure::kNone, 0, true, ""},
      {dir / "text", false, InputFailure::kNone, 0, true, ""},
      {dir / "limit", true, InputFailure::kNone, 0, true, ""},
      {dir / "fifo", false, InputFailure::kNone, 0, false, ""},
      {"/dev/null", false, InputFailure::kNone, 0, false, ""},
      {dir / "missing", false, InputFailure::kOpen, ENOENT, false, "No such file or directory"},
      {"", false, InputFailure::kOpen, ENOENT, false, "No such file or directory"},
      {dir / "dir", false, InputFailure::kOpen, EISDIR, false, "Is a directory"},
      {dir / "dir", true, InputFailure::kNotRegular, 0, false, "not a regular file"},
      {dir / "fifo", true, InputFailure::kNotRegular, 0, false, "not a regular file"},
      {"/dev/zero", true, InputFailure::kNotRegular, 0, false, "not a regular file"},
      {dir / "past", false, InputFailure::kTooLarge, 0, false, "larger than 64 MiB"},
      {dir / "past", true, InputFailure::kTooLarge, 0, false, "larger than 64 MiB"},
  };
  const int fds = open_fd_count();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + (c.regular_only ? " (regular only)" : ""));
    InputFile f;
    EXPECT_EQ(input_open(&f, c.path.c_str(), c.regular_only), c.failure == InputFailure::kNone);
    EXPECT_EQ(f.failure, c.failure);
    EXPECT_EQ(f.error, c.error);
    EXPECT_EQ(f.path, c.path);
    EXPECT_EQ(input_failure_text(f), c.text);
    EXPECT_EQ(f.fd >= 0, c.failure == InputFailure::kNone);
    if (f.fd >= 0) {
      EXPECT_EQ(f.regular, c.regular);
    }
    input_close(&f);
    EXPECT_EQ(f.fd, -1);
    EXPECT_EQ(open_fd_count(), fds);
  }
}

// A file of exactly the limit reads whole; a stream that goes on past it
// gives the limit's bytes and then the failure, never a byte more.
TEST_F(InputFileTest, NothingIsReadPastTheLimit) {
  const std::string text = "EchoArea A /a -$\n";
  ASSERT_TRUE(write_file(dir / "text", text));
  InputFile f;
  ASSERT_TRUE(input_open(&f, (dir / "text").c_str(), true));
  std::string got;
  EXPECT_TRUE(input_read_all(&f, &got));
  EXPECT_EQ(got, text);
  input_close(&f);

  ASSERT_TRUE(input_open(&f, "/dev/zero", false));
  std::uint64_t given = 0;
  static char buf[1 << 20];
  long n = 0;
  while ((n = input_read(&f, buf, sizeof buf)) > 0) given += std::uint64_t(n);
  EXPECT_EQ(n, -1);
  EXPECT_EQ(f.failure, InputFailure::kTooLarge);
  EXPECT_EQ(given, kInputFileMax);
  EXPECT_EQ(input_read(&f, buf, sizeof buf), -1);  // and stays so
  input_close(&f);
}

// A pipe is read as its data comes, to its writer's end, as a stream too.
TEST_F(InputFileTest, APipeIsReadAsItsDataComes) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  std::thread writer([w = p[1]] {
    for (const char* piece : {"$/a A\n", "$/b", " B\n"}) {
      if (write(w, piece, std::strlen(piece)) < 0) break;
      usleep(1000);
    }
    close(w);
  });
  InputFile f;
  ASSERT_TRUE(input_adopt(&f, p[0], "pipe", false));
  EXPECT_FALSE(f.regular);
  std::FILE* stream = input_stream(&f);
  ASSERT_NE(stream, nullptr);
  char line[64];
  std::string lines;
  while (std::fgets(line, sizeof line, stream)) lines += line;
  writer.join();
  EXPECT_FALSE(std::ferror(stream));
  std::fclose(stream);
  EXPECT_EQ(lines, "$/a A\n$/b B\n");
  EXPECT_EQ(f.failure, InputFailure::kNone);
  EXPECT_EQ(f.taken, lines.size());
  EXPECT_GE(f.fd, 0);  // the stream leaves the file open
  input_close(&f);
}

// A stop signal before the open opens nothing; one that comes while a pipe
// has no data ends the wait (here without a signal to interrupt it: the
// wait's timeout finds the stop). Either says the stop once for the run.
TEST_F(InputFileTest, AStopEndsTheOpenAndTheWait) {
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  const std::string fifo = dir / "fifo";
  stop_signal = SIGTERM;
  capture_begin();
  InputFile f;
  EXPECT_FALSE(input_open(&f, fifo.c_str(), false));
  Captured printed = capture_end();
  EXPECT_EQ(f.failure, InputFailure::kStopped);
  EXPECT_EQ(printed.err, "\nWARNING: " + fifo + ": Stopped by SIGTERM while it was read.\n");
  EXPECT_EQ(printed.out, "");

  reset_run_state();
  ASSERT_TRUE(input_open(&f, fifo.c_str(), false));
  const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);  // connected, but writes nothing
  ASSERT_GE(writer, 0);
  std::thread stopper([] {
    usleep(20000);
    stop_signal = SIGINT;
  });
  capture_begin();
  char buf[16];
  EXPECT_EQ(input_read(&f, buf, sizeof buf), -1);
  printed = capture_end();
  stopper.join();
  EXPECT_EQ(f.failure, InputFailure::kStopped);
  EXPECT_EQ(input_failure_text(f), "stopped");
  EXPECT_EQ(printed.err, "\nWARNING: " + fifo + ": Stopped by SIGINT while it was read.\n");
  close(writer);
  input_close(&f);
}

}  // namespace
