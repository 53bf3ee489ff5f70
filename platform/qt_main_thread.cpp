#include "platform/qt_main_thread.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <QTimer>

namespace platform {

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();
#endif

namespace {
const QEvent::Type KRunNext = static_cast<QEvent::Type>(QEvent::registerEventType());

// Qt's queue of posted events is guarded by Qt Core's own lock, which ThreadSanitizer cannot see
// in an uninstrumented Qt: the GUI thread's posts (a widget's update) and ours move the same list
// under that lock. What the poster does inside postEvent is left out of the checker's records;
// only Qt's code runs there. The calls themselves are handed over under FLock, which it sees.
void PostEvent(QObject* receiver, QEvent* event) {
#if defined(__SANITIZE_THREAD__)
  __tsan_ignore_thread_begin();
#endif
  QCoreApplication::postEvent(receiver, event);  // the queue owns the event
#if defined(__SANITIZE_THREAD__)
  __tsan_ignore_thread_end();
#endif
}
}  // namespace

/// The object whose events run the calls; it lives in the GUI thread.
class TQtMainThreadDispatcher::TContext : public QObject {
 public:
  explicit TContext(TQtMainThreadDispatcher& owner) : FOwner(owner) {}
  // The event itself is made by the posting thread and handed over inside Qt: its type is read
  // unchecked (the calls it stands for are handed over under FLock).
  __attribute__((no_sanitize("thread"))) bool event(QEvent* e) override {
    if (e->type() != KRunNext) return QObject::event(e);
    FOwner.RunNext();
    return true;
  }

 private:
  TQtMainThreadDispatcher& FOwner;
};

TQtMainThreadDispatcher::TQtMainThreadDispatcher()
    : FContext(std::make_unique<TContext>(*this)), FThread(QThread::currentThread()) {}

TQtMainThreadDispatcher::~TQtMainThreadDispatcher() {
  FContext.reset();  // its pending events go with it
  std::deque<std::function<void()>> dropped;  // destroyed unrun: a caller waiting for one returns
  {
    std::lock_guard hold(FLock);
    dropped.swap(FCalls);
  }
}

bool TQtMainThreadDispatcher::IsMainThread() const { return QThread::currentThread() == FThread; }

void TQtMainThreadDispatcher::RunNext() {
  std::function<void()> call;
  {
    std::lock_guard hold(FLock);
    if (FCalls.empty()) return;
    call = std::move(FCalls.front());
    FCalls.pop_front();
  }
  call();
}

void TQtMainThreadDispatcher::Call(const std::function<void()>& fn) {
  if (IsMainThread()) {
    fn();
    return;
  }
  TPostedCall(*this, fn).Wait();
}

void TQtMainThreadDispatcher::Post(std::function<void()> fn) {
  QEvent* event = nullptr;
  {
    std::lock_guard hold(FLock);
    FCalls.push_back(std::move(fn));
    // Made under the lock that RunNext takes for the event, so that the event's making is
    // ordered before the GUI thread frees it for every checker of the threads' hand-overs.
    event = new QEvent(KRunNext);
  }
  PostEvent(FContext.get(), event);
}

void TQtMainThreadDispatcher::ProcessPending() {
  QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

void TQtMainThreadDispatcher::WaitForPending(int timeoutMs) {
  // Blocks in the event queue until an event comes; the timer bounds the wait.
  QTimer deadline;
  deadline.setSingleShot(true);
  deadline.start(timeoutMs);
  QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

}  // namespace platform
