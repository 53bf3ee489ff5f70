// ThreadSanitizer entry for the test programs that drive the real libburn (the disc-burning
// library and the burn windows over it). libburn runs threads of its own (the drive scan, the
// writer and its reader) that hand data over through libburn's locks and its polled flags, none of
// which TSan can see: libburn is not instrumented and carries no symbols. Its own calls into the C
// library (its copies, allocations and frees of its own data and of what our threads hand it) are
// left unrecorded; the calls of libburn's threads into our code (the sources a burn reads) are still
// checked, and our sources state their own order with a lock where libburn's is not seen. The other
// programs do not get it.

// Called while ThreadSanitizer starts (support/test_main.cpp), so not instrumented itself.
extern "C" __attribute__((no_sanitize("thread"))) const char* ConverterProgramTsanSuppressions() {
  return "called_from_lib:libburn.so\n";
}
