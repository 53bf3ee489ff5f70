// For the test programs that use Qt, under ThreadSanitizer: Qt's own threads, which TSan cannot
// follow, are left unchecked from their first moment.
// - Qt Gui splits the image work of a large window (filling, blending and converting its backing
//   store) into pieces that Qt's global thread pool runs while the user-interface thread waits.
// - The taskbar backend starts Qt's D-Bus connection thread, which registers its types and
//   carries the bus's messages.
// - QNetworkAccessManager starts a thread of its own for its HTTP connections (the update check
//   and the web data component).
// - Qt's own folder dialog reads the folders it lists on a thread of its file system model
//   (QFileInfoGatherer).
// They hand their data over under Qt's own locks and semaphores (futexes TSan cannot see), so
// every hand-over would be reported, with Qt frames that carry no symbol (Debian's Qt has no debug
// information installed) for a suppression to name; a suppression of all of Qt Core would hide
// races of our own threads too. Each of these threads stops being checked as it emits
// QThread::started, before it has done anything of its own (Qt's hook for signal spies, the one
// QTest's signal dump uses, sees the emission on the thread itself), and stays so until it ends,
// past QThread::finished, since Qt still frees the thread's objects then. Nothing of ours runs on
// them: every access of our own threads, QThreads of ours included, and of the user-interface
// thread is still checked. Elsewhere this file does nothing.

#if defined(__SANITIZE_THREAD__)
#include <QMetaMethod>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QThread>

#include <pthread.h>

#include <cstdint>
#include <cstdlib>

extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();

// Qt Core's hook for signal spies (QtCore/private/qobject_p.h, exported by Qt Core; Debian ships
// no private headers): called on the emitting thread for every signal emitted.
struct QSignalSpyCallbackSet {
  typedef void (*BeginCallback)(QObject* caller, int signalOrMethodIndex, void** argv);
  typedef void (*EndCallback)(QObject* caller, int signalOrMethodIndex);
  BeginCallback signal_begin_callback;
  BeginCallback slot_begin_callback;
  EndCallback signal_end_callback;
  EndCallback slot_end_callback;
};
void qt_register_signal_spy_callbacks(QSignalSpyCallbackSet* callbackSet);

namespace {

// The threads Qt starts for itself, by the names it gives them or, unnamed, by their classes.
bool IsQtOwnThread(const QThread& thread) {
  const QString name = thread.objectName();
  return name == QLatin1String("Thread (pooled)") || name == QLatin1String("QNetworkAccessManager thread") ||
         qstrcmp(thread.metaObject()->className(), "QDBusConnectionManager") == 0 ||
         qstrcmp(thread.metaObject()->className(), "QFileInfoGatherer") == 0;
}

// The index the hook is given for QThread::started (finished is the next): the signals' own
// count, QObject's first.
int StartedSignalIndex() {
  const QMetaObject& meta = QThread::staticMetaObject;
  const int started = meta.indexOfSignal("started()");
  int index = 0;
  for (int method = 0; method < started; ++method)
    if (meta.method(method).methodType() == QMetaMethod::Signal) ++index;
  return index;
}

const int GStartedSignal = StartedSignalIndex();

// QThread::started and finished are emitted on the thread itself, before it runs anything and
// after it ran everything. While finished is emitted, on any QThread, Qt hands the thread's end
// over to the connected objects' threads (queued calls it makes there, the thread object it
// reads): unchecked as well, since that hand-over is Qt's too.
// The look at the sender is unchecked too: it may be an object of ours that another thread
// destroys once Qt has told it the signal came (a QThread of ours, at finished).
bool IsThreadSignal(QObject* caller, int signalIndex, int wanted) {
  if (signalIndex != wanted) return false;
  __tsan_ignore_thread_begin();
  QThread* thread = qobject_cast<QThread*>(caller);
  const bool onItself = thread != nullptr && thread == QThread::currentThread();
  __tsan_ignore_thread_end();
  return onItself;
}

// Set on one of Qt's own threads, left unchecked since it started, until the thread ends. After
// QThread::finished Qt still deletes the thread's objects whose deletion was deferred
// (deleteLater; the HTTP thread's requests and replies, made by the thread that asked for them),
// and after the thread's C++ thread-local objects are gone, Qt's own thread-specific key frees the
// thread's data with the events still posted to it (the D-Bus thread's messages, built by the
// thread that sent them). That thread is Qt's to the last, so its checks come back in the
// next-to-last round of the thread-specific destructors: after Qt's (its key is set while the
// thread runs, so its destructor runs in the first round, and in the next too should it set the
// key again) and before ThreadSanitizer's own end of the thread, which requires them back (its key
// counts down from the number of rounds and ends the thread in the last).
const int GUncheckedRounds = PTHREAD_DESTRUCTOR_ITERATIONS - 1;

void EndUnchecked(void* roundsLeft);

pthread_key_t UncheckedKey() {
  static const pthread_key_t key = [] {
    pthread_key_t created;
    if (pthread_key_create(&created, &EndUnchecked) != 0) abort();
    return created;
  }();
  return key;
}

void EndUnchecked(void* roundsLeft) {
  const auto left = reinterpret_cast<intptr_t>(roundsLeft);
  if (left > 1) {
    pthread_setspecific(UncheckedKey(), reinterpret_cast<void*>(left - 1));
    return;
  }
  __tsan_ignore_thread_end();
}

void OnSignalBegin(QObject* caller, int signalIndex, void**) {
  if (IsThreadSignal(caller, signalIndex, GStartedSignal)) {
    __tsan_ignore_thread_begin();
    const bool qtOwn = IsQtOwnThread(*static_cast<QThread*>(caller));
    __tsan_ignore_thread_end();
    if (qtOwn && pthread_getspecific(UncheckedKey()) == nullptr) {
      pthread_setspecific(UncheckedKey(), reinterpret_cast<void*>(intptr_t{GUncheckedRounds}));
      __tsan_ignore_thread_begin();
    }
  } else if (IsThreadSignal(caller, signalIndex, GStartedSignal + 1)) {
    __tsan_ignore_thread_begin();
  }
}

// After finished, the last signal of the thread, the checks of the hand-over come back (those
// of Qt's own threads, as the thread ends: EndUnchecked).
void OnSignalEnd(QObject* caller, int signalIndex) {
  if (IsThreadSignal(caller, signalIndex, GStartedSignal + 1)) __tsan_ignore_thread_end();
}

QSignalSpyCallbackSet GCallbacks{&OnSignalBegin, nullptr, &OnSignalEnd, nullptr};

[[maybe_unused]] const bool GRegistered = [] {
  qt_register_signal_spy_callbacks(&GCallbacks);
  return true;
}();

}  // namespace
#endif
