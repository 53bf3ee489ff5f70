#include "platform/end_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>

namespace platform {

namespace {

constexpr int KSignals[3] = {SIGTERM, SIGINT, SIGHUP};

// Everything below but GCaught belongs to the thread that takes and gives back the signals (the
// user-interface thread); the handler only reads GPipe[1], which is set before the handlers and
// cleared after them.
// The pipe while the handlers are ours: [0] read by the living TEndSignals, [1] written by the
// handler.
int GPipe[2] = {-1, -1};
// The first signal caught while the handlers are ours. Lock-free, so the handler may set it and
// every thread may read it.
std::atomic<int> GCaught{0};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may only touch lock-free atomics");
struct sigaction GPrevious[3]{};
bool GInstalled = false;    // the handlers are ours
bool GProcessWide = false;  // ... by CatchEndSignals
bool GHeld = false;         // a TEndSignals lives
bool GDelivered = false;    // a TEndSignals delivered a signal since CatchEndSignals

// Only async-signal-safe work here: the first signal noted, and one byte with its number. A full
// pipe (signals far faster than the event loop) drops the byte; the ones already in it end the run.
extern "C" void OnEndSignal(int signal) {
  const int saved = errno;
  int none = 0;
  GCaught.compare_exchange_strong(none, signal);
  const char byte = static_cast<char>(signal);
  [[maybe_unused]] const ssize_t written = ::write(GPipe[1], &byte, 1);
  errno = saved;
}

bool InstallHandlers() {
  if (GInstalled) return false;
  if (::pipe2(GPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    GPipe[0] = GPipe[1] = -1;
    return false;  // the signals keep their former handlers (they end the process)
  }
  GCaught = 0;
  struct sigaction action {};
  action.sa_handler = OnEndSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int i = 0; i < 3; ++i) {
    // A signal the process was started ignoring stays ignored: nohup's SIGHUP, the SIGINT of a
    // job a script started in the background. Whoever started it meant it to go on.
    ::sigaction(KSignals[i], nullptr, &GPrevious[i]);
    if (GPrevious[i].sa_handler != SIG_IGN) ::sigaction(KSignals[i], &action, nullptr);
  }
  GInstalled = true;
  return true;
}

// Gives the signals back their former handlers; returns the last signal that was caught and never
// delivered (0: none).
int RemoveHandlers() {
  for (int i = 0; i < 3; ++i) ::sigaction(KSignals[i], &GPrevious[i], nullptr);
  char byte = 0;
  int pending = 0;
  while (::read(GPipe[0], &byte, 1) == 1) pending = byte;
  ::close(GPipe[0]);
  ::close(GPipe[1]);
  GPipe[0] = GPipe[1] = -1;
  GCaught = 0;
  GInstalled = false;
  return pending;
}

}  // namespace

bool CatchEndSignals() {
  if (!InstallHandlers()) return false;
  GProcessWide = true;
  GDelivered = false;
  return true;
}

void ReleaseEndSignals() {
  if (!GProcessWide || GHeld) return;
  GProcessWide = false;
  const int pending = RemoveHandlers();
  // A signal delivered before means the process is ending already.
  if (pending != 0 && !GDelivered) ::raise(pending);
}

int EndSignalCaught() { return GCaught.load(); }

TEndSignals::TEndSignals(QObject* parent) : QObject(parent) {
  // Another one lives: it keeps its pipe and the signals, this one does nothing.
  if (GHeld) return;
  if (!GInstalled) {
    if (!InstallHandlers()) return;
    FOwnsHandlers = true;
  }
  GHeld = true;
  // Bytes already in the pipe (signals caught before) make it readable at once.
  FNotifier = new QSocketNotifier(GPipe[0], QSocketNotifier::Read, this);
  connect(FNotifier, &QSocketNotifier::activated, this, &TEndSignals::Deliver);
}

TEndSignals::~TEndSignals() {
  if (FNotifier == nullptr) return;
  delete FNotifier;
  GHeld = false;
  if (!FOwnsHandlers) return;  // they stay the process's until ReleaseEndSignals
  // A signal that came after the last delivery still gets its due, from the former handler.
  const int pending = RemoveHandlers();
  if (pending != 0 && !FDelivered) ::raise(pending);
}

void TEndSignals::Deliver() {
  char byte = 0;
  while (::read(GPipe[0], &byte, 1) == 1) {
    FDelivered = true;
    GDelivered = true;
    if (OnSignal) OnSignal(byte);
  }
}

}  // namespace platform
