// ThreadSanitizer entry for the test programs that drive the real libburn (the disc-burning
// library and the burn windows over it). libburn runs threads of its own (the drive scan, the
// writer and its reader) that write libburn's own static data and read what our threads hand
// them (drive records, track sources) after hand-overs through libburn's locks and its polled
// flags, none of which TSan can see: libburn is not instrumented and carries no symbols, so only
// its name matches those reports. Every report of these programs without this entry was of that
// kind; the other programs do not get it.

// Called while ThreadSanitizer starts (support/test_main.cpp), so not instrumented itself.
extern "C" __attribute__((no_sanitize("thread"))) const char* ConverterProgramTsanSuppressions() {
  return "race:libburn.so\n";
}
