/*
 * Checks TWorkerThreadPool and its TWorkItemsQueue: cancelling by item tag, group tag or class,
 * queue order, drain and completion calls, worker growth and idle ending, exceptions, and
 * shutdown. Most items are TBlockingItem, which sets Started, waits on a shared TGate until it
 * opens or the item is aborted, and then sets Ran. Parking the pool's single worker inside such an
 * item fixes which item runs and which stays queued. WorkerPoolTest installs a headless dispatcher
 * as the main-thread target and gathers the shell's debug lines into a locked log. A test then
 * delivers main-thread calls with ProcessPending or WaitInMainThread, while SpinUntil waits
 * without delivering any.
 */
#include "shell/thread_pool.h"

#include <gtest/gtest.h>

#include <QLoggingCategory>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/main_thread.h"
#include "shell/basic_work_item.h"
#include "support/gate.h"

namespace {

using shell::TBasicWorkItem;
using shell::TWorkerThreadPool;

using testing_support::TGate;

// An item that reports when it starts and then waits for its gate (or its abort).
class TBlockingItem : public TBasicWorkItem {
 public:
  // The gate is held by reference, so it must outlive the item; that is why some tests declare it
  // outside the pool's scope.
  TBlockingItem(TGate& gate, const void* groupTag, const void* itemTag) : TBasicWorkItem(groupTag, itemTag), FGate(gate) {}
  void PerformWork() override {
    Started = true;
    // The predicate lets an abort end the wait before the gate opens. Ran is set either way, so
    // Ran alone does not tell an aborted item from a finished one.
    FGate.Wait([this] { return Aborted(); });
    Ran = true;
  }
  // Atomic because the worker writes these flags while the test thread polls them.
  std::atomic<bool> Started{false};
  std::atomic<bool> Ran{false};

 protected:
  TGate& FGate;
};
// Two unrelated kinds of item, each with a subclass.
class TRunningKind : public TBlockingItem {
 public:
  using TBlockingItem::TBlockingItem;
};
// The tables build the Child classes, so naming a Kind is a base-class match and naming a Child is
// an exact match.
class TRunningChild : public TRunningKind {
 public:
  using TRunningKind::TRunningKind;
};
class TQueuedKind : public TBlockingItem {
 public:
  using TBlockingItem::TBlockingItem;
};
class TQueuedChild : public TQueuedKind {
 public:
  using TQueuedKind::TQueuedKind;
};

// Waits without pumping the main thread.
void SpinUntil(const std::function<bool()>& done) {
  while (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

class WorkerPoolTest : public ::testing::Test {
 protected:
  WorkerPoolTest() : FGuard(&FDispatcher) {
    // Worker threads can write debug lines too, hence the lock. The destructor restores the
    // default output so nothing writes into a destroyed fixture.
    shell::SetShellDebugOutput([this](const std::string& line) {
      std::lock_guard lock(FLogLock);
      FLog.push_back(line);
    });
  }
  ~WorkerPoolTest() override { shell::SetShellDebugOutput({}); }

  // Returns a copy taken under the lock, so the caller can read it while workers keep logging.
  std::vector<std::string> Log() {
    std::lock_guard lock(FLogLock);
    return FLog;
  }

  // Declared before FGuard, whose initializer takes its address.
  platform::THeadlessDispatcher FDispatcher;
  platform::TDispatcherGuard FGuard;
  std::mutex FLogLock;
  std::vector<std::string> FLog;
};

// Cancelling when nothing is queued or running matches nothing, and no drained call is posted.
TEST_F(WorkerPoolTest, CancelWithNothingOutstandingReturnsZero) {
  TWorkerThreadPool pool;
  int drained = 0;
  pool.OnQueueDrained = [&](TWorkerThreadPool&) { ++drained; };
  EXPECT_EQ(pool.CancelWorkItems(), 0);
  EXPECT_EQ(pool.CancelWorkItems(nullptr, &pool, shell::WorkItemClassOf<TBlockingItem>()), 0);
  FDispatcher.ProcessPending();
  EXPECT_EQ(drained, 0);
}

// One worker: item A runs (a TRunningChild), item B waits in the queue (a TQueuedChild). Each
// case cancels by one criterion aimed at A or B, or by none. A queued item is removed by its own
// class or a base class; a running item is aborted only by exactly its own class.
enum class TTarget { Running, Queued };
enum class TBy { ItemTag, GroupTag, BaseClass, ExactClass, None };
// Expected is CancelWorkItems' return; AAborted is whether running A was aborted; BRuns is whether
// queued B still ran after A.
struct TCancelCase {
  const char* Name;
  TTarget Target;
  TBy By;
  int Expected;
  bool AAborted;
  bool BRuns;
};

void PrintTo(const TCancelCase& c, std::ostream* os) { *os << c.Name; }

class CancelTable : public WorkerPoolTest, public ::testing::WithParamInterface<TCancelCase> {};

TEST_P(CancelTable, CancelsWhatMatches) {
  const TCancelCase& c = GetParam();
  TWorkerThreadPool pool;
  pool.SetMinWorkerThreads(1);
  pool.SetMaxRunningThreads(1);
  TGate gate;
  // Only the addresses of these ints act as tags, so four distinct objects give four distinct tags
  // whatever their values.
  const int groupA = 0, groupB = 0, tagA = 0, tagB = 0;
  auto a = std::make_shared<TRunningChild>(gate, &groupA, &tagA);
  auto b = std::make_shared<TQueuedChild>(gate, &groupB, &tagB);
  pool.AddWorkItem(a);
  // Waiting until A has started keeps B queued behind the single worker, which the two ASSERTs
  // confirm.
  SpinUntil([&] { return a->Started.load(); });
  pool.AddWorkItem(b);
  ASSERT_EQ(pool.QueuedCount(), 1);
  ASSERT_EQ(pool.ThreadCount(), 1);

  const bool running = c.Target == TTarget::Running;
  int n = 0;
  switch (c.By) {
    case TBy::ItemTag: n = pool.CancelWorkItems(running ? &tagA : &tagB); break;
    case TBy::GroupTag: n = pool.CancelWorkItems(nullptr, running ? &groupA : &groupB); break;
    case TBy::BaseClass:
      n = running ? pool.CancelWorkItems(nullptr, nullptr, shell::WorkItemClassOf<TRunningKind>())
                  : pool.CancelWorkItems(nullptr, nullptr, shell::WorkItemClassOf<TQueuedKind>());
      break;
    case TBy::ExactClass:
      n = running ? pool.CancelWorkItems(nullptr, nullptr, shell::WorkItemClassOf<TRunningChild>())
                  : pool.CancelWorkItems(nullptr, nullptr, shell::WorkItemClassOf<TQueuedChild>());
      break;
    // No criterion matches everything: 2 returned, A aborted and B taken out of the queue.
    case TBy::None: n = pool.CancelWorkItems(); break;
  }
  EXPECT_EQ(n, c.Expected);
  EXPECT_EQ(a->Aborted(), c.AAborted);
  // Opening the gate lets A return whether or not it was aborted, so the wait for zero outstanding
  // items can end.
  gate.Open();
  platform::WaitInMainThread([&] { return pool.OutstandingCount() == 0; });
  pool.TerminateThreads(true);
  EXPECT_EQ(b->Ran.load(), c.BRuns);
  // A removed item never started, so Started stays false along with Ran.
  EXPECT_EQ(b->Started.load(), c.BRuns);
}

// For example, RunningByBaseClass returns 0 and leaves A running, so B still runs after it;
// QueuedByBaseClass removes B.
INSTANTIATE_TEST_SUITE_P(
    WorkerPool, CancelTable,
    ::testing::Values(TCancelCase{"RunningByItemTag", TTarget::Running, TBy::ItemTag, 1, true, true},
                      TCancelCase{"RunningByGroupTag", TTarget::Running, TBy::GroupTag, 1, true, true},
                      TCancelCase{"RunningByBaseClass", TTarget::Running, TBy::BaseClass, 0, false, true},
                      TCancelCase{"RunningByExactClass", TTarget::Running, TBy::ExactClass, 1, true, true},
                      TCancelCase{"RunningByNone", TTarget::Running, TBy::None, 2, true, false},
                      TCancelCase{"QueuedByItemTag", TTarget::Queued, TBy::ItemTag, 1, false, false},
                      TCancelCase{"QueuedByGroupTag", TTarget::Queued, TBy::GroupTag, 1, false, false},
                      TCancelCase{"QueuedByBaseClass", TTarget::Queued, TBy::BaseClass, 1, false, false},
                      TCancelCase{"QueuedByExactClass", TTarget::Queued, TBy::ExactClass, 1, false, false},
                      TCancelCase{"QueuedByNone", TTarget::Queued, TBy::None, 2, true, false}),
    [](const auto& info) { return std::string(info.param.Name); });

// The queue on its own: first in first out from the front, last in first out from the back,
// and removal by criteria walking from the newest entry.
TEST(WorkItemsQueueTest, TakesFromEitherEndAndIsEmptyAfterwards) {
  shell::TWorkItemsQueue queue;
  TGate gate;
  // Taking from an empty queue yields nullptr from either end rather than failing.
  EXPECT_EQ(queue.TakeFirst(), nullptr);
  EXPECT_EQ(queue.TakeLast(), nullptr);
  auto a = std::make_shared<TQueuedKind>(gate, nullptr, nullptr);
  auto b = std::make_shared<TQueuedKind>(gate, nullptr, nullptr);
  auto c = std::make_shared<TQueuedKind>(gate, nullptr, nullptr);
  queue.Add(a);
  queue.Add(b);
  queue.Add(c);
  // A null item is ignored: Count stays 3.
  queue.Add(nullptr);
  EXPECT_EQ(queue.Count(), 3);
  EXPECT_EQ(queue.TakeFirst(), a);
  EXPECT_EQ(queue.TakeLast(), c);
  EXPECT_EQ(queue.TakeLast(), b);
  EXPECT_EQ(queue.Count(), 0);
  EXPECT_EQ(queue.TakeFirst(), nullptr);
  queue.Add(a);
  queue.Add(b);
  EXPECT_EQ(queue.Clear(), 2);
  EXPECT_EQ(queue.Count(), 0);
  // After Clear, only the local a holds the item.
  EXPECT_EQ(a.use_count(), 1);  // the queue let its references go
}

struct TRemoveCase {
  const char* Name;
  int By;  // 0 item tag, 1 group tag, 2 base class, 3 exact class of the child, 4 tag and group
  int Removed;
  const char* Left;  // the names of the entries left, in order
};

class RemoveMatchingTable : public ::testing::TestWithParam<TRemoveCase> {};

TEST_P(RemoveMatchingTable, RemovesEveryEntryThatMeetsEachCriterion) {
  const TRemoveCase& c = GetParam();
  TGate gate;
  // As above, only the addresses matter: tag1 and tag2 differ, and so do group1 and group2.
  const int tag1 = 0, tag2 = 0, group1 = 0, group2 = 0;
  // k: tag1/group1 TQueuedKind; l: tag1/group2 TQueuedChild; m: tag2/group1 TRunningKind;
  // n: tag1/group1 TQueuedChild.
  std::vector<std::pair<char, shell::IWorkItemPtr>> items = {
      {'k', std::make_shared<TQueuedKind>(gate, &group1, &tag1)},
      {'l', std::make_shared<TQueuedChild>(gate, &group2, &tag1)},
      {'m', std::make_shared<TRunningKind>(gate, &group1, &tag2)},
      {'n', std::make_shared<TQueuedChild>(gate, &group1, &tag1)}};
  shell::TWorkItemsQueue queue;
  for (const auto& item : items) queue.Add(item.second);
  int n = 0;
  switch (c.By) {
    // Passing {} for the class leaves it out as a criterion.
    case 0: n = queue.RemoveMatching(&tag1, nullptr, {}); break;
    case 1: n = queue.RemoveMatching(nullptr, &group1, {}); break;
    case 2: n = queue.RemoveMatching(nullptr, nullptr, shell::WorkItemClassOf<TQueuedKind>()); break;
    case 3: n = queue.RemoveMatching(nullptr, nullptr, shell::WorkItemClassOf<TQueuedChild>()); break;
    // Tag and group must both match: k and n do; l (group2) and m (tag2) stay, giving "lm" and 2
    // removed.
    case 4: n = queue.RemoveMatching(&tag1, &group1, {}); break;
  }
  EXPECT_EQ(n, c.Removed);
  std::string left;
  // TakeFirst empties the queue in insertion order, and each entry is mapped back to its letter.
  while (shell::IWorkItemPtr item = queue.TakeFirst())
    for (const auto& known : items)
      if (known.second == item) left += known.first;
  EXPECT_EQ(left, c.Left);
}

// For example, ItemTag removes k, l and n and leaves "m". Base class TQueuedKind also reaches its
// children l and n. Exact class TQueuedChild takes only l and n, leaving "km".
INSTANTIATE_TEST_SUITE_P(WorkItemsQueue, RemoveMatchingTable,
                         ::testing::Values(TRemoveCase{"ItemTag", 0, 3, "m"}, TRemoveCase{"GroupTag", 1, 3, "l"},
                                           TRemoveCase{"BaseClassTakesSubclasses", 2, 3, "m"},
                                           TRemoveCase{"ExactClassOfChild", 3, 2, "km"},
                                           TRemoveCase{"TagAndGroup", 4, 2, "lm"}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(WorkerPoolTest, CancelOfOnlyQueuedItemsDrainsWithoutAskingWorkers) {
  TWorkerThreadPool pool;
  pool.SetMinWorkerThreads(1);
  pool.SetMaxRunningThreads(1);
  pool.SetPaused(true);  // the worker never takes an item
  int drained = 0;
  pool.OnQueueDrained = [&](TWorkerThreadPool&) { ++drained; };
  TGate gate;
  const int group = 0;
  for (int i = 0; i < 3; ++i) pool.AddWorkItem(std::make_shared<TBlockingItem>(gate, &group, nullptr));
  // All three come straight out of the queue, so the count drops to zero at once. The single
  // drained call is still posted, and ProcessPending delivers it.
  EXPECT_EQ(pool.CancelWorkItems(nullptr, &group), 3);
  EXPECT_EQ(pool.OutstandingCount(), 0);
  FDispatcher.ProcessPending();
  EXPECT_EQ(drained, 1);
  gate.Open();
}

TEST_F(WorkerPoolTest, ItemsAddedWhileCancellingAreDropped) {
  TWorkerThreadPool pool;
  pool.SetMinWorkerThreads(1);
  pool.SetMaxRunningThreads(1);
  TGate gate;
  std::shared_ptr<TBlockingItem> late;
  // The running item's abort adds another item: it arrives during the cancellation.
  class TAddingOnAbort : public TBlockingItem {
   public:
    TAddingOnAbort(TGate& gate, std::function<void()> onAbort) : TBlockingItem(gate, nullptr, nullptr), FOnAbort(std::move(onAbort)) {}
    // Abort runs during CancelWorkItems, so the AddWorkItem in FOnAbort arrives while the cancel
    // is under way.
    void Abort() override {
      TBlockingItem::Abort();
      FOnAbort();
    }
    std::function<void()> FOnAbort;
  };
  auto first = std::make_shared<TAddingOnAbort>(gate, [&] {
    late = std::make_shared<TBlockingItem>(gate, nullptr, nullptr);
    pool.AddWorkItem(late);
  });
  pool.AddWorkItem(first);
  SpinUntil([&] { return first->Started.load(); });
  // Only first is counted; the item added during the cancel was neither counted nor kept.
  EXPECT_EQ(pool.CancelWorkItems(), 1);
  ASSERT_TRUE(late);
  EXPECT_EQ(late.use_count(), 1);  // the pool kept no reference
  gate.Open();
  platform::WaitInMainThread([&] { return pool.OutstandingCount() == 0; });
  // The dropped item never reached a worker.
  EXPECT_FALSE(late->Started.load());
}

TEST_F(WorkerPoolTest, BurstOfDrainsGivesOneCall) {
  TWorkerThreadPool pool;
  int drained = 0;
  pool.OnQueueDrained = [&](TWorkerThreadPool&) { ++drained; };
  TGate gate;
  gate.Open();
  // The queue runs dry three times while the main thread is not looking.
  for (int i = 0; i < 3; ++i) {
    pool.AddWorkItem(std::make_shared<TBlockingItem>(gate, nullptr, nullptr));
    // Each item finishes before the next is added, and the main thread delivers nothing in
    // between.
    SpinUntil([&] { return pool.OutstandingCount() == 0; });
  }
  // The three drains are delivered as one call.
  FDispatcher.ProcessPending();
  EXPECT_EQ(drained, 1);
  // Once that call ran, the next drain is reported again.
  pool.AddWorkItem(std::make_shared<TBlockingItem>(gate, nullptr, nullptr));
  // WaitInMainThread delivers the posted call for this fourth drain.
  platform::WaitInMainThread([&] { return drained == 2; });
  EXPECT_EQ(drained, 2);
}

TEST_F(WorkerPoolTest, CompletionRunsOnTheMainThreadAfterTheWork) {
  TWorkerThreadPool pool;
  TGate gate;
  gate.Open();
  auto item = std::make_shared<TBlockingItem>(gate, nullptr, nullptr);
  std::thread::id ranOn;
  bool workDone = false;
  // The callback gets the item itself; it records which thread ran it and whether PerformWork had
  // already returned.
  item->SetOnItemDone([&](TBasicWorkItem& done) {
    ranOn = std::this_thread::get_id();
    workDone = static_cast<TBlockingItem&>(done).Ran.load();
  });
  pool.AddWorkItem(item);
  platform::WaitInMainThread([&] { return pool.OutstandingCount() == 0; });
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_TRUE(workDone);
}

TEST_F(WorkerPoolTest, NewestFirstTakesTheLastAddedItem) {
  for (const bool newestFirst : {false, true}) {
    TWorkerThreadPool pool;
    pool.SetNewestFirst(newestFirst);
    pool.SetMinWorkerThreads(1);
    pool.SetMaxRunningThreads(1);
    TGate gate;
    auto blocker = std::make_shared<TBlockingItem>(gate, nullptr, nullptr);
    pool.AddWorkItem(blocker);
    // The blocker holds the only worker, so all three items are queued before any of them is
    // taken.
    SpinUntil([&] { return blocker->Started.load(); });
    std::vector<int> order;
    for (int i = 1; i <= 3; ++i) {
      auto item = std::make_shared<TBlockingItem>(gate, nullptr, nullptr);
      // i is captured by value. With one worker, completion order is the order items were taken:
      // 1,2,3 from the front or 3,2,1 from the back.
      item->SetOnItemDone([&, i](TBasicWorkItem&) { order.push_back(i); });
      pool.AddWorkItem(item);
    }
    gate.Open();
    platform::WaitInMainThread([&] { return pool.OutstandingCount() == 0; });
    EXPECT_EQ(order, newestFirst ? std::vector<int>({3, 2, 1}) : std::vector<int>({1, 2, 3})) << newestFirst;
  }
}

TEST_F(WorkerPoolTest, IdleWorkersEndAndTheNextAddStartsANewOne) {
  TWorkerThreadPool pool;
  // A short idle timeout, so the worker ends soon after its queue is empty.
  pool.SetIdleTimeout(100);
  int ended = 0;
  int allEnded = 0;
  pool.OnThreadEnded = [&](TWorkerThreadPool&, shell::TWorkerThread&) { ++ended; };
  pool.OnAllThreadsEnded = [&](TWorkerThreadPool&) { ++allEnded; };
  TGate gate;
  gate.Open();
  pool.AddWorkItem(std::make_shared<TBlockingItem>(gate, nullptr, nullptr));
  // AddWorkItem starts the worker at once; the count is 1 before any main-thread work runs.
  EXPECT_EQ(pool.ThreadCount(), 1);
  // The ending worker is reported once to each of the two callbacks.
  platform::WaitInMainThread([&] { return pool.ThreadCount() == 0; });
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(allEnded, 1);
  auto next = std::make_shared<TBlockingItem>(gate, nullptr, nullptr);
  pool.AddWorkItem(next);
  // A fresh worker is started for the next item.
  EXPECT_EQ(pool.ThreadCount(), 1);
  platform::WaitInMainThread([&] { return pool.OutstandingCount() == 0; });
  EXPECT_TRUE(next->Ran.load());
}

TEST_F(WorkerPoolTest, ProcessorReadingGatesGrowthAboveTheMinimum) {
  TWorkerThreadPool pool;
  std::atomic<uint64_t> now{1000};
  std::atomic<int> cpu{95};
  // An injected clock and CPU reading replace the real ones; both are atomics because the pool may
  // read them off the test thread.
  pool.SetClock([&] { return now.load(); });
  pool.SetCpuUsageSource([&] { return cpu.load(); });
  pool.SetMinWorkerThreads(1);
  pool.SetMaxRunningThreads(4);
  TGate gate;
  std::vector<std::shared_ptr<TBlockingItem>> items;
  auto add = [&] {
    items.push_back(std::make_shared<TBlockingItem>(gate, nullptr, nullptr));
    pool.AddWorkItem(items.back());
  };
  add();  // below the minimum a worker starts whatever the reading
  EXPECT_EQ(pool.ThreadCount(), 1);
  SpinUntil([&] { return items[0]->Started.load(); });

  now += 1000;
  // A reading of 95 is busy, so the item waits for the existing worker.
  add();  // busy machine: no growth
  EXPECT_EQ(pool.ThreadCount(), 1);

  cpu = 10;
  now += 1000;
  // A reading of 10 is idle.
  add();  // idle machine: one more worker, which takes the waiting item
  EXPECT_EQ(pool.ThreadCount(), 2);
  SpinUntil([&] { return items[1]->Started.load(); });

  add();  // no time has passed since the last growth check: held back
  EXPECT_EQ(pool.ThreadCount(), 2);
  // The interval runs from the growth at clock 3000, not from each refused check. At 3199 (199
  // later) growth is refused; at 3200 it is allowed.
  now += 199;
  add();
  EXPECT_EQ(pool.ThreadCount(), 2);
  now += 1;
  add();
  EXPECT_EQ(pool.ThreadCount(), 3);

  // Opening the gate lets every parked item return, so the pool can empty before it is destroyed.
  gate.Open();
  platform::WaitInMainThread([&] { return pool.OutstandingCount() == 0; });
}

TEST_F(WorkerPoolTest, AnItemThatThrowsDoesNotEndItsWorker) {
  TWorkerThreadPool pool;
  pool.SetMinWorkerThreads(1);
  pool.SetMaxRunningThreads(1);
  class TThrowing : public TBasicWorkItem {
   public:
    // Throws on the worker thread before any result exists.
    void PerformWork() override { throw std::runtime_error("broken item"); }
  };
  bool completed = false;
  auto bad = std::make_shared<TThrowing>();
  bad->SetOnItemDone([&](TBasicWorkItem&) { completed = true; });
  TGate gate;
  gate.Open();
  auto good = std::make_shared<TBlockingItem>(gate, nullptr, nullptr);
  pool.AddWorkItem(bad);
  pool.AddWorkItem(good);
  platform::WaitInMainThread([&] { return pool.OutstandingCount() == 0; });
  EXPECT_TRUE(good->Ran.load());
  EXPECT_FALSE(completed);  // a failed item delivers nothing
  // The same single worker went on to run good.
  EXPECT_EQ(pool.ThreadCount(), 1);
  const auto log = Log();
  EXPECT_NE(std::find(log.begin(), log.end(), "TWorkerThread: work item raised an exception: broken item"), log.end());
}

TEST_F(WorkerPoolTest, ShutdownAbandonsAStuckWorkerAndKeepsItsItemAlive) {
  TGate gate;
  std::weak_ptr<TBlockingItem> watch;
  {
    TWorkerThreadPool pool;
    // A short hard-termination time, so the destructor soon abandons a worker that will not end.
    pool.SetHardTerminationTime(50);
    // Ignores its abort: only the gate ends it.
    class TStuck : public TBlockingItem {
     public:
      using TBlockingItem::TBlockingItem;
      void PerformWork() override {
        Started = true;
        // Waiting without a predicate ignores the abort, so only the gate ends this item.
        FGate.Wait();
        Ran = true;
      }
    };
    auto stuck = std::make_shared<TStuck>(gate, nullptr, nullptr);
    watch = stuck;
    pool.AddWorkItem(stuck);
    SpinUntil([&] { return stuck->Started.load(); });
    // After this, only the worker holds the item; watch tracks whether it is still alive.
    stuck.reset();
  }  // the pool's destructor returns although the item still runs
  const auto log = Log();
  const auto hard = std::find_if(log.begin(), log.end(), [](const std::string& line) {
    return line.rfind("Terminating Thread TWorkerThread the hard way. Thread ID: ", 0) == 0;
  });
  ASSERT_NE(hard, log.end());
  // The line ends with the thread's numeric ID, taken from after the last blank; it must be
  // nonzero.
  EXPECT_GT(std::stoull(hard->substr(hard->rfind(' ') + 1)), 0u);
  // The closing line reports no threads, although the abandoned one is still inside its item.
  EXPECT_NE(std::find(log.begin(), log.end(), "TCustomThreadPool.TerminateThreads done. RunningThreadCount: 0   Count: 0"),
            log.end());
  EXPECT_FALSE(watch.expired());  // the abandoned worker still holds its item
  gate.Open();
  SpinUntil([&] { return watch.expired(); });  // and lets it go when the item returns
}

TEST_F(WorkerPoolTest, ShutdownWaitsForWorkersThatEnd) {
  TGate gate;
  std::shared_ptr<TBlockingItem> item;
  {
    TWorkerThreadPool pool;
    item = std::make_shared<TBlockingItem>(gate, nullptr, nullptr);
    pool.AddWorkItem(item);
    SpinUntil([&] { return item->Started.load(); });
  }  // the abort ends the item
  // The pool's destructor aborted the item, and the item ended without a hard termination.
  EXPECT_TRUE(item->Aborted());
  const auto log = Log();
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const std::string& l) { return l.find("the hard way") != std::string::npos; }),
            0);
}

// Every Qt message of the test, with its category, while it lives; the logging rules it changed are
// put back when it goes.
class TCapturedMessages {
 public:
  TCapturedMessages() {
    // A QtMessageHandler is a plain function pointer, so the lambda cannot capture this. It
    // reaches the lines through the static GLines, which allows only one live instance.
    GLines = &FLines;
    FPrevious = qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& text) {
      GLines->push_back(std::string(context.category != nullptr ? context.category : "") + ": " +
                        text.toStdString());
    });
  }
  ~TCapturedMessages() {
    qInstallMessageHandler(FPrevious);
    // An empty rule string drops whatever rules the test set.
    QLoggingCategory::setFilterRules(QString());
    GLines = nullptr;
  }
  const std::vector<std::string>& Lines() const { return FLines; }

 private:
  static inline std::vector<std::string>* GLines = nullptr;
  std::vector<std::string> FLines;
  QtMessageHandler FPrevious = nullptr;
};

// The line a pool writes when it ends is a developer's: it goes to the logging category
// converter.shell.pool, whose debug messages are off unless the logging rules switch them on, so a
// program that ends says nothing on its terminal.
TEST_F(WorkerPoolTest, TheEndOfAPoolIsLoggedOnlyWhenItsCategoryIsSwitchedOn) {
  shell::SetShellDebugOutput({});  // the default output
  const auto runAPool = [] {
    TGate gate;  // outlives the pool, whose end aborts the item waiting on it
    TWorkerThreadPool pool;
    auto item = std::make_shared<TBlockingItem>(gate, nullptr, nullptr);
    pool.AddWorkItem(item);
    SpinUntil([&] { return item->Started.load(); });
  };
  const std::string endLine =
      "converter.shell.pool: TCustomThreadPool.TerminateThreads done. RunningThreadCount: 0   Count: 0";
  {
    TCapturedMessages messages;
    runAPool();
    // The streamed front() is built only when the check fails, and then Lines() is not empty.
    EXPECT_TRUE(messages.Lines().empty()) << messages.Lines().front();
  }
  {
    TCapturedMessages messages;
    // Switches on debug messages for this category alone.
    QLoggingCategory::setFilterRules(QStringLiteral("converter.shell.pool.debug=true"));
    runAPool();
    // Exactly one line: the pool's closing line, under its category.
    EXPECT_EQ(messages.Lines(), std::vector<std::string>{endLine});
  }
}

TEST(CpuLoadTest, FirstReadingIsABaselineAndNoTimePassedKeepsTheLastValue) {
  // Busy time here is user plus system. Between the second and third lines, busy goes 200 to 300
  // and total 1000 to 1200, so 100 of 200 is 50. An unchanged line keeps the previous value.
  std::vector<std::string> lines = {"cpu  100 0 100 800 0 0 0 0 0 0",  // baseline
                                    "cpu  100 0 100 800 0 0 0 0 0 0",  // no time passed
                                    "cpu  150 0 150 900 0 0 0 0 0 0",  // 100 busy of 200
                                    "cpu  150 0 150 900 0 0 0 0 0 0"};
  size_t next = 0;
  // Each read returns the next line, then keeps repeating the last one.
  shell::TCpuLoad load([&] { return lines[std::min(next++, lines.size() - 1)]; });
  EXPECT_EQ(load.Usage(), 0);
  EXPECT_EQ(load.Usage(), 50);
  EXPECT_EQ(load.Usage(), 50);
}

TEST(CpuLoadTest, ReadsTheSystemWithinRange) {
  shell::TCpuLoad load;
  // A live system reading is checked only against the 0 to 100 range.
  const int usage = load.Usage();
  EXPECT_GE(usage, 0);
  EXPECT_LE(usage, 100);
}

}  // namespace
