#include "main/run_control.h"

int main(int argc, char** argv) { return run_kestran(argc, argv); }
