#include "main/run_control.h"
#include "main/standard_streams.h"

// When a closed standard stream cannot be filled, the run goes on: the
// message-base layer keeps no area file on descriptors 0 to 2, and the
// configuration files are opened read-only.
int main(int argc, char** argv) {
  open_standard_streams();
  line_buffer_standard_output();
  return run_kestran(argc, argv);
}
