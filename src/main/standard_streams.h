// The process's standard streams, made safe before the run opens any file.
#ifndef KESTRAN_MAIN_STANDARD_STREAMS_H
#define KESTRAN_MAIN_STANDARD_STREAMS_H

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed. Returns true when all three are open, false when one stays closed.
bool open_standard_streams();
// Makes standard output flush at every line feed; call before anything is printed.
void line_buffer_standard_output();

#endif
