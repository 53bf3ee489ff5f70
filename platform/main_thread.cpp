#include "platform/main_thread.h"

#include <chrono>
#include <exception>
#include <optional>

namespace platform {

namespace {

// One installation of a dispatcher. The threads inside it count themselves in Users; once it is
// replaced (Retired) the thread that replaced it waits until the others' uses are over and frees
// the record, or leaves that to the last of its own uses.
struct TInstalled {
  explicit TInstalled(IMainThreadDispatcher* dispatcher) : Dispatcher(dispatcher) {}
  IMainThreadDispatcher* const Dispatcher;
  int Users = 0;
  bool Retired = false;
  bool Draining = false;  // the replacing thread waits for the uses to end
};

std::mutex GLock;  // guards GInstalled and every record's counts
std::condition_variable GUseEnded;
TInstalled* GInstalled = nullptr;

// A use of the installed dispatcher for the life of the object (or until End). One thread's uses
// nest (work that ProcessMessages runs may post again), and they are chained innermost first so
// that SetMainThreadDispatcher does not wait for the uses of its own thread.
class TUse {
 public:
  TUse() {
    std::lock_guard lock(GLock);
    FInstalled = GInstalled;
    if (FInstalled == nullptr) return;
    ++FInstalled->Users;
    FOuter = GInnermost;
    GInnermost = this;
  }
  ~TUse() { End(); }
  TUse(const TUse&) = delete;
  TUse& operator=(const TUse&) = delete;

  /// The dispatcher in use; nullptr when none was installed.
  IMainThreadDispatcher* Dispatcher() const { return FInstalled != nullptr ? FInstalled->Dispatcher : nullptr; }

  /// Ends the use early; only when no use of this thread began after it.
  void End() {
    if (FInstalled == nullptr) return;
    GInnermost = FOuter;
    std::lock_guard lock(GLock);
    --FInstalled->Users;
    if (FInstalled->Retired) {
      if (FInstalled->Draining)
        GUseEnded.notify_all();
      else if (FInstalled->Users == 0)
        delete FInstalled;
    }
    FInstalled = nullptr;
  }

  /// This thread's uses of installed that are going on.
  static int OwnUses(const TInstalled* installed) {
    int count = 0;
    for (const TUse* use = GInnermost; use != nullptr; use = use->FOuter) count += use->FInstalled == installed;
    return count;
  }

 private:
  TInstalled* FInstalled = nullptr;
  TUse* FOuter = nullptr;
  static thread_local TUse* GInnermost;
};

thread_local TUse* TUse::GInnermost = nullptr;

}  // namespace

void SetMainThreadDispatcher(IMainThreadDispatcher* dispatcher) {
  std::unique_lock lock(GLock);
  TInstalled* old = GInstalled;
  GInstalled = dispatcher != nullptr ? new TInstalled(dispatcher) : nullptr;
  if (old == nullptr) return;
  old->Retired = true;
  const int own = TUse::OwnUses(old);
  old->Draining = true;
  GUseEnded.wait(lock, [old, own] { return old->Users == own; });
  old->Draining = false;
  if (old->Users == 0) delete old;  // else the last of this thread's own uses frees it
}

IMainThreadDispatcher* MainThreadDispatcher() {
  std::lock_guard lock(GLock);
  return GInstalled != nullptr ? GInstalled->Dispatcher : nullptr;
}

void CallInMainThread(const std::function<void()>& fn) {
  std::optional<TPostedCall> posted;
  {
    TUse use;
    IMainThreadDispatcher* d = use.Dispatcher();
    if (d != nullptr && !d->IsMainThread()) posted.emplace(*d, fn);
  }
  // The wait is outside the use: the dispatcher may be removed and destroyed meanwhile, which
  // drops the call and ends the wait.
  if (posted)
    posted->Wait();
  else
    fn();
}

void PostToMainThread(std::function<void()> fn) {
  {
    TUse use;
    if (IMainThreadDispatcher* d = use.Dispatcher()) {
      d->Post(std::move(fn));
      return;
    }
  }
  fn();
}

bool IsMainThread() {
  TUse use;
  IMainThreadDispatcher* d = use.Dispatcher();
  return d == nullptr || d->IsMainThread();
}

void ProcessMessages() {
  TUse use;
  IMainThreadDispatcher* d = use.Dispatcher();
  if (d != nullptr && d->IsMainThread()) d->ProcessPending();
}

void WaitInMainThread(const std::function<bool()>& done) {
  // No owner notifies this wait, so done() is looked at again every few milliseconds. On the
  // main thread the time is spent waiting in the dispatcher's queue, so main-thread work (and a
  // change that comes with it) is taken at once; other threads have nothing to wait on but time.
  {
    TUse use;
    IMainThreadDispatcher* d = use.Dispatcher();
    if (d != nullptr && d->IsMainThread()) {
      while (!done()) d->WaitForPending(5);
      return;
    }
  }
  while (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

void TWaitSignal::Notify() {
  {
    std::lock_guard lock(FLock);
    ++FGeneration;
    // A main thread that waits sleeps in its event queue: an empty call wakes it. Posted under
    // the lock: a waiter leaves (and may then remove its dispatcher) only after taking the lock,
    // so no post can still be on its way into a dispatcher that is gone.
    if (FMainThreadWaiters.load() > 0) {
      TUse use;
      if (IMainThreadDispatcher* d = use.Dispatcher()) d->Post([] {});
    }
  }
  FWake.notify_all();
}

void WaitInMainThread(const std::function<bool()>& done, TWaitSignal& signal) {
  // Waits at most this long between two looks at done(): a safety net for a change that was
  // not notified, never the road by which a notified change is seen.
  constexpr int kLongestSleepMs = 250;
  TUse use;
  IMainThreadDispatcher* d = use.Dispatcher();
  if (d != nullptr && d->IsMainThread()) {
    // Counted before done() is read: a change made after that read sees the waiter and posts.
    ++signal.FMainThreadWaiters;
    const auto leave = [&signal] {
      std::lock_guard lock(signal.FLock);  // waits for a Notify that is posting to us
      --signal.FMainThreadWaiters;
    };
    try {
      while (!done()) d->WaitForPending(kLongestSleepMs);
    } catch (...) {
      leave();
      throw;
    }
    leave();
    return;
  }
  use.End();
  for (;;) {
    std::uint64_t generation;
    {
      std::lock_guard lock(signal.FLock);
      generation = signal.FGeneration;
    }
    if (done()) return;
    std::unique_lock lock(signal.FLock);
    signal.FWake.wait_for(lock, std::chrono::milliseconds(kLongestSleepMs),
                          [&] { return signal.FGeneration != generation; });
  }
}

struct TPostedCall::TState {
  std::mutex Lock;
  std::condition_variable Changed;
  bool Over = false;
  std::exception_ptr Error;

  void Finish() {
    std::lock_guard lock(Lock);
    Over = true;
    Changed.notify_all();
  }
};

// Goes with the posted call and its copies: when the last of them is destroyed, run or not, the
// caller's wait ends.
struct TPostedCall::TTicket {
  explicit TTicket(std::shared_ptr<TState> state) : State(std::move(state)) {}
  TTicket(const TTicket&) = delete;
  TTicket& operator=(const TTicket&) = delete;
  ~TTicket() { State->Finish(); }
  std::shared_ptr<TState> State;
};

TPostedCall::TPostedCall(IMainThreadDispatcher& dispatcher, const std::function<void()>& fn)
    : FState(std::make_shared<TState>()) {
  dispatcher.Post([ticket = std::make_shared<TTicket>(FState), &fn] {
    try {
      fn();
    } catch (...) {
      ticket->State->Error = std::current_exception();
    }
    // Ends the wait now, not when the dispatcher gets round to destroying the call.
    ticket->State->Finish();
  });
}

void TPostedCall::Wait() {
  std::unique_lock lock(FState->Lock);
  FState->Changed.wait(lock, [this] { return FState->Over; });
  if (FState->Error) std::rethrow_exception(FState->Error);
}

THeadlessDispatcher::THeadlessDispatcher() : FMainThread(std::this_thread::get_id()) {}

bool THeadlessDispatcher::IsMainThread() const { return std::this_thread::get_id() == FMainThread; }

void THeadlessDispatcher::Call(const std::function<void()>& fn) {
  if (IsMainThread()) {
    fn();
    return;
  }
  TPostedCall(*this, fn).Wait();
}

void THeadlessDispatcher::Post(std::function<void()> fn) {
  // Notified under the lock: once the main thread has taken the call, this thread is out of the
  // dispatcher, which may then go.
  std::lock_guard lock(FLock);
  FQueue.push_back(std::move(fn));
  FWake.notify_all();
}

void THeadlessDispatcher::ProcessPending() { ProcessPendingFor(0); }

bool THeadlessDispatcher::ProcessPendingFor(int timeoutMs) {
  std::deque<std::function<void()>> work;
  {
    std::unique_lock lock(FLock);
    if (timeoutMs > 0)
      FWake.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !FQueue.empty(); });
    work.swap(FQueue);
  }
  for (auto& fn : work) fn();
  return !work.empty();
}

}  // namespace platform
