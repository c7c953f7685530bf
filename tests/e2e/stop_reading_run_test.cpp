// The real binary while it reads a configuration that is a FIFO: a signal
// that the run inherited as ignored stays ignored.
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
    EXPECT_EQ(read_file(err), "\nERROR: (" + dir / "gone" + ") MSGAPI open area failure.\n");
  }
}

}  // namespace
