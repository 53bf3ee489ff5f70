#pragma once
// The signals that ask a process to end (SIGTERM, SIGINT, SIGHUP), turned into a call on the
// thread of an event loop, where ending can be done properly: the handler itself only notes the
// signal and writes its number into a pipe (a self-pipe), which the event loop watches.
//
// Two ways to hold them: a TEndSignals alone takes them while it lives (a run window of an
// interactive session); CatchEndSignals takes them for the process from its first moment (a
// batch), and loops that run without an event loop (reading a long list) ask EndSignalCaught.

#include <QObject>
#include <csignal>
#include <functional>

class QSocketNotifier;

namespace platform {

/// From now on, until ReleaseEndSignals, the three signals no longer end the process: each is
/// noted (EndSignalCaught) and delivered to the TEndSignals that lives then or is made later.
/// One the process was started ignoring (SIGHUP under nohup) stays ignored, here and in a
/// TEndSignals.
/// Call first thing in main, before anything that takes time. False when the process holds them
/// already (a second call, a living TEndSignals) or no pipe could be made (they then keep their
/// actions).
bool CatchEndSignals();
/// Gives the signals back the actions they had before CatchEndSignals. A signal caught that no
/// TEndSignals delivered is raised again then, so it does what it would have done. Call while no
/// TEndSignals lives; does nothing when CatchEndSignals is not in effect.
void ReleaseEndSignals();
/// The first signal caught since CatchEndSignals (or since a TEndSignals took the signals), 0
/// while none came. Any thread may ask, as often as it likes: it reads one atomic value.
int EndSignalCaught();

class TEndSignals : public QObject {
  Q_OBJECT

 public:
  /// From now on each of the three signals arrives at OnSignal on the creating thread, from its
  /// event loop; signals that CatchEndSignals caught before arrive too. Only one may live at a
  /// time: one made while another lives does nothing and never calls OnSignal. Without
  /// CatchEndSignals it takes the signals itself: the handlers that were there before come back
  /// at destruction, and a signal that arrived too late to be delivered is then raised again,
  /// unless one was delivered before (the process is ending already).
  explicit TEndSignals(QObject* parent = nullptr);
  ~TEndSignals() override;
  TEndSignals(const TEndSignals&) = delete;
  TEndSignals& operator=(const TEndSignals&) = delete;

  /// The signal's number (SIGTERM...).
  std::function<void(int signal)> OnSignal;

 private:
  void Deliver();

  QSocketNotifier* FNotifier = nullptr;
  bool FOwnsHandlers = false;  // took the signals itself (no CatchEndSignals)
  bool FDelivered = false;
};

}  // namespace platform
