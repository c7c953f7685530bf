// The allocation-failure tests ask for a link table far larger than any
// machine has. Under AddressSanitizer such a request must answer null, as
// the plain allocator does, instead of ending the test binary.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
