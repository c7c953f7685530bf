// The real binary while it opens or reads a configuration, a tag file or an
// import log that is a FIFO: a stop signal ends the run there too, with the
// signal's status and one line; a signal that the run inherited as ignored
// stays ignored; an import log that is no regular file, and every file past
// the size limit, are refused without being read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "kestran_process.h"
#include "support/monotonic_clock.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

using std::string;

const string kBanner = "KESTRAN v1.00\n\n";
// How long a run that hangs is given before the test kills it and fails.
constexpr double kHangMs = 20000;

// Opens the FIFO `path` for writing as soon as a reader has it open. Returns the descriptor, or -1 when no
// reader came within kHangMs.
int connect_writer(const string& path) {
  const double deadline = now_ms() + kHangMs;
  for (;;) {
    const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0 || errno != ENXIO || now_ms() >= deadline) return fd;
    sleep_ms(1);
  }
}

class StopReadingRun : public testing::Test {
 protected:
  TempDir dir;
  string fifo = dir / "fifo";
  string out = dir / "out";
  string err = dir / "err";
  void SetUp() override {
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_TRUE(write_file(dir / "squish.cfg", "EchoArea GONE " + dir / "gone -$\n"));
    ASSERT_TRUE(write_file(dir / "fido.cfg", "EchoArea GONE " + dir / "gone -b Squish\n"));
  }
};

// The run waits for the FIFO's data, which its writer never sends; the
// signal ends it there, in each form and for each kind of file.
TEST_F(StopReadingRun, ASignalEndsTheWaitForAFifo) {
  struct Case {
    const char* what;
    std::vector<string> args;
    int sig;
  };
  const Case cases[] = {
      {"-A", {"-A" + fifo}, SIGTERM},
      {"-S", {"-S" + fifo}, SIGINT},
      {"-F with -S", {"-S" + dir / "squish.cfg", "-F" + fifo}, SIGHUP},
      {"--fidoconfig=FILE", {"--fidoconfig=" + fifo}, SIGTERM},
      {"-F with --fidoconfig", {"--fidoconfig=" + dir / "fido.cfg", "-F" + fifo, "--quiet"}, SIGINT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const pid_t pid = start_kestran(c.args, out, err);
    ASSERT_GT(pid, 0);
    const int writer = connect_writer(fifo);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(kill(pid, c.sig), 0);
    EXPECT_EQ(wait_process_for(pid, kHangMs), 128 + c.sig);
    close(writer);
    const bool quiet = c.args.back() == "--quiet";
    EXPECT_EQ(read_file(out), quiet ? "" : kBanner);
    EXPECT_EQ(read_file(err),
              "\nWARNING: " + fifo + ": Stopped by SIG" + sigabbrev_np(c.sig) + " while it was read.\n");
  }
}

// Under nohup (or any start that ignores a stop signal) the signal changes
// nothing: the run waits on for the FIFO's data and links what it names.
TEST_F(StopReadingRun, AnIgnoredSignalStaysIgnored) {
  for (const int sig : {SIGHUP, SIGINT, SIGTERM}) {
    SCOPED_TRACE(sigabbrev_np(sig));
    const pid_t pid = start_kestran({"-A" + fifo}, out, err, false, sig);
    ASSERT_GT(pid, 0);
    const int writer = connect_writer(fifo);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(kill(pid, sig), 0);
    const string list = "$" + dir / "gone" + " GONE\n";
    ASSERT_EQ(write(writer, list.data(), list.size()), ssize_t(list.size()));
    close(writer);
    EXPECT_EQ(wait_process_for(pid, kHangMs), 0);
    EXPECT_EQ(read_file(out), kBanner);
    EXPECT_EQ(read_file(err), "\nERROR: (" + dir / "gone" + ") MSGAPI open area failure.\n  GONE: No Squish or JAM files exist at " +
                                  dir / "gone" + ".\n");
  }
}

// No file is read past 64 MiB: a regular file that is larger is refused
// before it is read, a device or pipe once it has given that much. An
// import log that is no regular file is refused without a wait, as such an
// include is, with the status of a configuration that cannot be read.
TEST_F(StopReadingRun, WhatIsRefusedUnread) {
  const string big = dir / "big";
  ASSERT_TRUE(write_file(big, ""));
  ASSERT_EQ(truncate(big.c_str(), off_t(64) << 20 | 1), 0);
  ASSERT_TRUE(write_file(dir / "log.cfg", "ImportLog " + fifo + "\nLinkWithImportLog yes\nEchoArea GONE " +
                                              dir / "gone -b Squish\n"));
  ASSERT_TRUE(write_file(dir / "big.cfg", "EchoArea GONE " + dir / "gone -b Squish\ninclude " + big + "\n"));
  struct Case {
    const char* what;
    std::vector<string> args;
    int status;
    string err;
  };
  const Case cases[] = {
      {"-A of a large file", {"-A" + big}, 0, "\nERROR: Can't read " + big + ": larger than 64 MiB.\n"},
      {"-F of a device", {"-S" + dir / "squish.cfg", "-F/dev/zero"}, 0,
       "\nERROR: Can't read /dev/zero: larger than 64 MiB.\n"},
      {"--fidoconfig of a device", {"--fidoconfig=/dev/zero"}, 1,
       "\nERROR: /dev/zero: cannot read: larger than 64 MiB.\n"},
      {"an include of a large file", {"--fidoconfig=" + dir / "big.cfg"}, 1,
       "\nERROR: " + dir / "big.cfg" + ":2: cannot read include " + big + ": larger than 64 MiB.\n"},
      {"an import log that is a FIFO", {"--fidoconfig=" + dir / "log.cfg"}, 1,
       "\nERROR: " + dir / "log.cfg" + ":1: cannot read ImportLog " + fifo + ": not a regular file.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const pid_t pid = start_kestran(c.args, out, err);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(wait_process_for(pid, kHangMs), c.status);
    EXPECT_EQ(read_file(out), kBanner);
    EXPECT_EQ(read_file(err), c.err);
  }
}

// -F keeps reading a pipe: the tags come through standard input.
TEST_F(StopReadingRun, TheTagFileMayBeStandardInput) {
  ASSERT_TRUE(write_file(dir / "areas.bbs", "$" + dir / "gone GONE\n$" + dir / "other OTHER\n"));
  const PipelineResult r =
      run_pipeline("/bin/echo", {"other"}, KESTRAN_BIN, {"-A" + dir / "areas.bbs", "-F/dev/stdin", "-D"});
  EXPECT_EQ(r.second.status, 0);
  EXPECT_EQ(r.second.out, kBanner + "{other}\n<GONE>\n<OTHER>\n");
  EXPECT_EQ(r.second.err, "\nERROR: (" + dir / "other" + ") MSGAPI open area failure.\n  OTHER: No Squish or JAM files exist at " +
                              dir / "other" + ".\n");
}

}  // namespace
