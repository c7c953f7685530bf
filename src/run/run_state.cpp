#include "run/run_state.h"

int clear_links = 0;
int show_tags = 0;
int32_t total_messages = 0;
int32_t total_updated = 0;
int error_lines = 0;
