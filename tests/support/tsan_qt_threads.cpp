// ThreadSanitizer entries for a test program whose code hands work to Qt's own threads: the HTTP
// thread QNetworkAccessManager starts, and the D-Bus connection's thread. Those threads are left
// unchecked (support/tsan_qt_own_threads.cpp), but TSan still sees their frees: of the objects
// and buffers Qt Core allocated on our thread for a request or a bus connection, freed in
// QObject::~QObject or in unnamed Qt Core frames after a hand-over through Qt's internal locks,
// which TSan cannot see. Without this entry the web data and taskbar programs report only such
// frees, and the slot object of a queued QEventLoop::quit that our thread posts to another. The
// Qt Core frames of those stacks carry no symbol to name (Debian's Qt has no debug information,
// and the frees' stacks end inside it), so only the library's name matches them; the entry is
// kept to these two programs, and a race of theirs under a Qt Core frame goes unreported.

// Called while ThreadSanitizer starts (support/test_main.cpp), so not instrumented itself.
extern "C" __attribute__((no_sanitize("thread"))) const char* ConverterProgramTsanSuppressions() {
  return "race:libQt6Core.so\n";
}
