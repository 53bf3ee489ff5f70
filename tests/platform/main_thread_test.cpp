#include "platform/main_thread.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <thread>

#include "platform/qt_main_thread.h"
#include "support/test_application.h"

namespace {

TEST(MainThreadTest, WithoutDispatcherCallsRunOnTheCallingThread) {
  std::thread::id ranOn;
  std::thread worker([&] { platform::CallInMainThread([&] { ranOn = std::this_thread::get_id(); }); });
  const auto workerId = worker.get_id();
  worker.join();
  EXPECT_EQ(ranOn, workerId);
}

TEST(MainThreadTest, HeadlessDispatcherRunsWorkerCallsOnTheMainThreadWhileItWaits) {
  platform::THeadlessDispatcher dispatcher;
  platform::TDispatcherGuard guard(&dispatcher);
  std::atomic<bool> finished{false};
  std::thread::id ranOn;
  int order = 0;
  std::thread worker([&] {
    platform::CallInMainThread([&] {
      ranOn = std::this_thread::get_id();
      order = 1;
    });
    order = order == 1 ? 2 : -1;  // Call returns only after the main thread ran the work
    finished = true;
  });
  platform::WaitInMainThread([&] { return finished.load(); });
  worker.join();
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_EQ(order, 2);
}

TEST(MainThreadTest, HeadlessCallOnTheMainThreadRunsAtOnceAndPostWaitsForThePump) {
  platform::THeadlessDispatcher dispatcher;
  platform::TDispatcherGuard guard(&dispatcher);
  int calls = 0;
  platform::CallInMainThread([&] { ++calls; });
  EXPECT_EQ(calls, 1);
  platform::PostToMainThread([&] { ++calls; });
  EXPECT_EQ(calls, 1);
  platform::ProcessMessages();
  EXPECT_EQ(calls, 2);
}

TEST(MainThreadTest, ExceptionInMainThreadWorkReachesTheWorker) {
  platform::THeadlessDispatcher dispatcher;
  platform::TDispatcherGuard guard(&dispatcher);
  std::atomic<bool> finished{false};
  bool caught = false;
  std::thread worker([&] {
    try {
      platform::CallInMainThread([] { throw std::runtime_error("boom"); });
    } catch (const std::runtime_error&) {
      caught = true;
    }
    finished = true;
  });
  platform::WaitInMainThread([&] { return finished.load(); });
  worker.join();
  EXPECT_TRUE(caught);
}

// The signalled wait, on the main thread: it still runs the worker's main-thread calls while it
// waits, and each notified change is looked at (done() sees every step the worker makes).
TEST(MainThreadTest, SignalledWaitOnTheMainThreadRunsWorkerCallsAndSeesEachNotifiedChange) {
  platform::THeadlessDispatcher dispatcher;
  platform::TDispatcherGuard guard(&dispatcher);
  platform::TWaitSignal signal;
  std::mutex lock;
  std::condition_variable seen;
  int step = 0;          // the worker's progress, under lock
  int lastLookedAt = -1;  // the step done() last saw, under lock
  std::thread::id ranOn;
  std::thread worker([&] {
    platform::CallInMainThread([&] { ranOn = std::this_thread::get_id(); });
    for (int i = 1; i <= 3; ++i) {
      {
        std::lock_guard guardStep(lock);
        step = i;
      }
      signal.Notify();
      std::unique_lock wait(lock);
      seen.wait(wait, [&] { return lastLookedAt == i; });
    }
  });
  platform::WaitInMainThread(
      [&] {
        std::lock_guard guardStep(lock);
        lastLookedAt = step;
        seen.notify_all();
        return step == 3;
      },
      signal);
  worker.join();
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_EQ(lastLookedAt, 3);
}

// Off the main thread the signalled wait sleeps on the signal; a change notified before the wait
// began is not lost.
TEST(MainThreadTest, SignalledWaitOffTheMainThreadEndsOnTheNotifiedChange) {
  platform::THeadlessDispatcher dispatcher;
  platform::TDispatcherGuard guard(&dispatcher);
  for (bool notifyFirst : {true, false}) {
    SCOPED_TRACE(notifyFirst);
    platform::TWaitSignal signal;
    std::atomic<bool> done{false};
    if (notifyFirst) {
      done = true;
      signal.Notify();
    }
    std::thread waiter([&] { platform::WaitInMainThread([&] { return done.load(); }, signal); });
    if (!notifyFirst) {
      done = true;
      signal.Notify();
    }
    waiter.join();
    EXPECT_TRUE(done.load());
  }
}

// A dispatcher installed, used by other threads, removed and destroyed, many times over, as the
// fixtures of the window and pool tests do, while threads that are not the test's own keep using
// whatever dispatcher is installed: the detached workers of the global pool (a worker is counted
// as gone once the main thread ran its last call, and may still be inside that call's dispatcher),
// and the log thread, which outlives every dispatcher. Under ThreadSanitizer (and AddressSanitizer)
// a use that reaches a dispatcher being destroyed is reported; a call the dispatcher drops unrun
// must return to its caller, not hang it.
enum class TDispatcherKind { Headless, Qt };
enum class TThreadShape { DetachedWorkerCalling, ThreadOutlivingTheDispatcher };

struct TLifetimeCase {
  TDispatcherKind Kind;
  TThreadShape Shape;
};

void PrintTo(const TLifetimeCase& c, std::ostream* os) {
  *os << (c.Kind == TDispatcherKind::Headless ? "Headless" : "Qt") << "/"
      << (c.Shape == TThreadShape::DetachedWorkerCalling ? "DetachedWorkerCalling" : "ThreadOutlivingTheDispatcher");
}

std::unique_ptr<platform::IMainThreadDispatcher> MakeDispatcher(TDispatcherKind kind) {
  if (kind == TDispatcherKind::Headless) return std::make_unique<platform::THeadlessDispatcher>();
  testing_support::TestApplication<QCoreApplication>("platform_tests");
  return std::make_unique<platform::TQtMainThreadDispatcher>();
}

constexpr int kRounds = 300;

class DispatcherLifetimeTest : public ::testing::TestWithParam<TLifetimeCase> {};

// Each round installs a dispatcher and starts a detached worker that calls into the main thread
// and then, like a pool worker on its way out, posts and asks which thread it is on. The main
// thread pumps until the worker's call ran, then at once removes and destroys the dispatcher.
void DetachedWorkersCalling(TDispatcherKind kind) {
  std::atomic<int> running{0};
  int ran = 0;
  for (int round = 0; round < kRounds; ++round) {
    auto dispatcher = MakeDispatcher(kind);
    platform::SetMainThreadDispatcher(dispatcher.get());
    auto called = std::make_shared<std::atomic<bool>>(false);
    ++running;
    std::thread([called, &running] {
      platform::CallInMainThread([called] { called->store(true); });
      platform::PostToMainThread([] {});
      platform::IsMainThread();
      --running;
    }).detach();
    platform::WaitInMainThread([&called] { return called->load(); });
    ++ran;
    platform::SetMainThreadDispatcher(nullptr);
    dispatcher.reset();
  }
  // The last workers end by themselves (with no dispatcher their posts run where they are).
  while (running.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(ran, kRounds);
}

// One thread lives through all rounds and keeps calling, posting and asking which thread it is
// on; the main thread installs a dispatcher, pumps until one of its calls ran, removes the
// dispatcher and destroys it. A call that was still queued when its dispatcher went is dropped unrun, and its caller carries on.
void ThreadOutlivingTheDispatchers(TDispatcherKind kind) {
  std::atomic<bool> stop{false};
  std::atomic<int> callsReturned{0};
  std::atomic<int> callsRan{0};
  std::thread user([&] {
    while (!stop.load()) {
      platform::IsMainThread();
      platform::PostToMainThread([] {});
      platform::CallInMainThread([&callsRan] { ++callsRan; });
      ++callsReturned;
    }
  });
  for (int round = 0; round < kRounds; ++round) {
    auto dispatcher = MakeDispatcher(kind);
    platform::SetMainThreadDispatcher(dispatcher.get());
    // Until one of the thread's calls ran here: it is using this dispatcher, and goes on to
    // use it while it is removed and destroyed.
    const int ranBefore = callsRan.load();
    platform::WaitInMainThread([&] { return callsRan.load() != ranBefore; });
    platform::SetMainThreadDispatcher(nullptr);
    dispatcher.reset();
  }
  stop = true;
  user.join();  // a call left waiting in a destroyed dispatcher would hang here
  EXPECT_GT(callsReturned.load(), 0);
  EXPECT_LE(callsRan.load(), callsReturned.load());
}

TEST_P(DispatcherLifetimeTest, ThreadsUsingTheDispatcherNeverReachOneThatIsGone) {
  if (GetParam().Shape == TThreadShape::DetachedWorkerCalling)
    DetachedWorkersCalling(GetParam().Kind);
  else
    ThreadOutlivingTheDispatchers(GetParam().Kind);
}

INSTANTIATE_TEST_SUITE_P(
    KindsAndShapes, DispatcherLifetimeTest,
    ::testing::Values(TLifetimeCase{TDispatcherKind::Headless, TThreadShape::DetachedWorkerCalling},
                      TLifetimeCase{TDispatcherKind::Headless, TThreadShape::ThreadOutlivingTheDispatcher},
                      TLifetimeCase{TDispatcherKind::Qt, TThreadShape::DetachedWorkerCalling},
                      TLifetimeCase{TDispatcherKind::Qt, TThreadShape::ThreadOutlivingTheDispatcher}),
    [](const ::testing::TestParamInfo<TLifetimeCase>& info) {
      std::string name = info.param.Kind == TDispatcherKind::Headless ? "Headless" : "Qt";
      name += info.param.Shape == TThreadShape::DetachedWorkerCalling ? "DetachedWorkerCalling"
                                                                       : "ThreadOutlivingTheDispatcher";
      return name;
    });

// Forwards to a dispatcher and tells when something was posted to it.
class TPostNoting : public platform::IMainThreadDispatcher {
 public:
  explicit TPostNoting(std::unique_ptr<platform::IMainThreadDispatcher> inner) : FInner(std::move(inner)) {}
  bool IsMainThread() const override { return FInner->IsMainThread(); }
  void Call(const std::function<void()>& fn) override { FInner->Call(fn); }
  void Post(std::function<void()> fn) override {
    FInner->Post(std::move(fn));
    Posted = true;
  }
  void ProcessPending() override { FInner->ProcessPending(); }
  void WaitForPending(int timeoutMs) override { FInner->WaitForPending(timeoutMs); }
  std::atomic<bool> Posted{false};

 private:
  std::unique_ptr<platform::IMainThreadDispatcher> FInner;
};

// A call still queued when its dispatcher is removed and destroyed is dropped unrun, and its
// caller returns; on both dispatchers.
TEST(MainThreadTest, ACallDroppedWithItsDispatcherReturnsToItsCaller) {
  for (TDispatcherKind kind : {TDispatcherKind::Headless, TDispatcherKind::Qt}) {
    SCOPED_TRACE(kind == TDispatcherKind::Headless ? "Headless" : "Qt");
    auto dispatcher = std::make_unique<TPostNoting>(MakeDispatcher(kind));
    platform::SetMainThreadDispatcher(dispatcher.get());
    std::atomic<bool> ran{false};
    std::thread caller([&] { platform::CallInMainThread([&] { ran = true; }); });
    while (!dispatcher->Posted.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    platform::SetMainThreadDispatcher(nullptr);
    dispatcher.reset();
    caller.join();  // hangs if the dropped call kept its caller waiting
    EXPECT_FALSE(ran.load());
  }
}

// Qt's queue of posted events is shared: the GUI thread's own posts (a widget's update comes with
// a low priority, so later posts go in before it) and the calls workers post through the
// dispatcher move the same list. Under ThreadSanitizer no report may come of it.
TEST(MainThreadTest, WorkersPostBesideTheGuiThreadsOwnPosts) {
  constexpr int kPosts = 300;
  auto dispatcher = MakeDispatcher(TDispatcherKind::Qt);
  platform::SetMainThreadDispatcher(dispatcher.get());
  QObject receiver;
  std::atomic<int> ran{0};
  std::thread worker([&ran] {
    for (int i = 0; i < kPosts; ++i) platform::PostToMainThread([&ran] { ++ran; });
  });
  for (int i = 0; i < kPosts; ++i) {
    QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User), Qt::LowEventPriority);
    QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
  }
  worker.join();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (ran.load() < kPosts && std::chrono::steady_clock::now() < deadline) QCoreApplication::processEvents();
  EXPECT_EQ(ran.load(), kPosts);
  QCoreApplication::removePostedEvents(&receiver);
  platform::SetMainThreadDispatcher(nullptr);
}

}  // namespace
