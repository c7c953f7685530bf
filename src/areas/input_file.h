// The files that area selection reads: configurations, tag files and import
// logs. Each is opened without waiting, so that neither a FIFO without a
// writer nor a device can hold the open up; a pipe or a device is then read
// as its data comes, in waits that a stop signal ends at once (and a short
// timeout in any case); and no file is read past kInputFileMax bytes, so
// that neither a device without end nor a runaway pipe fills the memory.
#ifndef KESTRAN_AREAS_INPUT_FILE_H
#define KESTRAN_AREAS_INPUT_FILE_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// The most bytes a run reads of one file, and how the messages name it.
constexpr std::uint64_t kInputFileMax = std::uint64_t(64) << 20;
constexpr char kInputFileMaxText[] = "64 MiB";

// Why a file could not be opened or read to its end.
enum class InputFailure {
  kNone,
  kOpen,        // it cannot be opened, or it is a directory (`error` says why)
  kNotRegular,  // it must be a regular file and is not (a FIFO, a device, a socket)
  kTooLarge,    // it holds more than kInputFileMax bytes
  kRead,        // a read failed (`error` says why)
  kStopped,     // a stop signal came while it was opened or read
};

// One file open for reading.
struct InputFile {
  std::string path;      // as it was named
  int fd = -1;           // -1 once closed
  bool regular = false;  // a regular file (else a pipe, FIFO, device or socket, read as data comes)
  dev_t device = 0;      // what fstat says it is
  ino_t inode = 0;
  std::uint64_t taken = 0;  // bytes read so far
  InputFailure failure = InputFailure::kNone;
  int error = 0;  // errno of kOpen and kRead
  std::string text;  // what input_stream read, which its stream reads from
};

// Opens `path` for reading without waiting and looks at what it is. Returns true with `*f` open, or false with
// `f->failure` set and nothing left open: kStopped when a stop signal came before (reported by stop_reading),
// kNotRegular when `regular_only` and the file is no regular file, kOpen (a directory too), kTooLarge for a
// regular file of more than kInputFileMax bytes.
bool input_open(InputFile* f, const char* path, bool regular_only);
// Takes `fd`, open for reading, as the file `path` the same way. Returns true, or false with `f->failure` set and
// `fd` closed.
bool input_adopt(InputFile* f, int fd, const char* path, bool regular_only);
// Reads at most `size` bytes into `buf`: from a regular file at once, from anything else as soon as data is
// there. Returns the number read, 0 at the end of the file, or -1 with `f->failure` set: kRead, kTooLarge once
// more than kInputFileMax bytes would have been read (the bytes past it are not given), kStopped when a stop
// signal came (reported by stop_reading).
long input_read(InputFile* f, char* buf, std::size_t size);
// Appends the rest of the file to `*text`. Returns true at its end, or false as input_read fails.
bool input_read_all(InputFile* f, std::string* text);
// Closes the file, when it is open.
void input_close(InputFile* f);
// Reads the rest of `f` (input_read_all) and returns a stdio stream over what was read, for the readers of
// lines: a failure of the read leaves the bytes before it in the stream and `f->failure` set. `f` must stay in
// place while the stream lives; closing the stream leaves `f` open. Returns null when no stream can be made
// (`f->failure` is then kOpen).
std::FILE* input_stream(InputFile* f);
// Returns the reason of `f`'s failure as messages give it: the system's text for kOpen and kRead, "not a regular
// file", "larger than 64 MiB", "stopped"; "" for kNone.
std::string input_failure_text(const InputFile& f);

#endif
