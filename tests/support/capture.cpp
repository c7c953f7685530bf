/*
 * Points each stream's descriptor at a temporary file, then restores it and returns what the file
 * holds; the saved state is one global per stream, so every begin needs its end before the next.
 */
#include "support/capture.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

struct Redirect {
  int saved = -1;
  std::FILE* file = nullptr;
};

Redirect out_redirect, err_redirect;

void begin(Redirect& r, std::FILE* stream) {
  // Text still buffered from before the capture must reach the old target first.
  std::fflush(stream);
  r.file = std::tmpfile();
  if (!r.file) std::abort();
  r.saved = dup(fileno(stream));
  dup2(fileno(r.file), fileno(stream));
}

std::string end(Redirect& r, std::FILE* stream) {
  // Flushed while the descriptor still leads to the file, or the last output would escape the
  // capture.
  std::fflush(stream);
  dup2(r.saved, fileno(stream));
  close(r.saved);
  std::string text;
  std::rewind(r.file);
  char buf[4096];
  std::size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, r.file)) > 0) text.append(buf, got);
  std::fclose(r.file);
  r = Redirect{};
  return text;
}

}  // namespace

void capture_begin() {
  begin(out_redirect, stdout);
  begin(err_redirect, stderr);
}

Captured capture_end() {
  Captured c;
  c.out = end(out_redirect, stdout);
  c.err = end(err_redirect, stderr);
  return c;
}
