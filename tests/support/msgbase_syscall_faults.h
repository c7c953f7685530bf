// Test definitions of the Squish layer's system calls (msgbase/msgbase_syscalls.h).
// A binary that links this file instead of the production library runs the
// real calls, except one: once armed, the Nth call that a chosen fault
// applies to fails. Only the test binary that exercises the layer on
// faults links it.
#ifndef KESTRAN_TESTS_SUPPORT_MSGBASE_SYSCALL_FAULTS_H
#define KESTRAN_TESTS_SUPPORT_MSGBASE_SYSCALL_FAULTS_H

// What the failing call does, and which calls count towards N.
enum class SysFault {
  kEio,     // any call: -1 with EIO (close releases the descriptor first, as Linux does)
  kEnospc,  // pwrite: -1 with ENOSPC, nothing written
  kShort,   // pread and pwrite of 2 bytes or more: only the first half is transferred
  kEintr,   // any call: -1 with EINTR, nothing done (close releases the descriptor first)
  kEnolck,  // record-lock requests: -1 with ENOLCK, as on a file system without locks
  kEinval,  // record-lock requests: -1 with EINVAL
};

// Name of a fault for test messages ("EIO", "ENOSPC", "short", "EINTR", "ENOLCK", "EINVAL").
const char* sys_fault_name(SysFault fault);
// Arms `fault` for the `nth` (1-based) call it applies to from now on; 0 counts calls and fails none.
void sys_faults_arm(SysFault fault, long nth);
// Disarms; every call is the real one again.
void sys_faults_disarm();
// Calls since the last arming that the armed fault applies to.
long sys_faults_counted();
// Name of the call that failed since the last arming ("pread", "close", ...), or null when none did.
const char* sys_fault_fired();

#endif
