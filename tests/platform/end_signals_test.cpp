// TEndSignals: a signal that asks the process to end reaches OnSignal through the event loop, one
// made while another lives (refused: the handlers are the process's) leaves it its signals, and a
// signal that came too late for the event loop is raised again at the end, unless one was
// delivered before. Caught for the process from its first moment (CatchEndSignals), a signal is
// known at once to any loop that asks, reaches the TEndSignals made later, and one that nothing
// delivered is raised again when the signals are given back.

#include "platform/end_signals.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <csignal>
#include <thread>
#include <vector>

#include "support/test_application.h"

namespace {

TEST(EndSignalsTest, ASecondOneMadeAndGoneLeavesTheLivingOneItsSignals) {
  testing_support::TestApplication<QCoreApplication>("platform_tests");
  platform::TEndSignals living;
  std::vector<int> received;
  living.OnSignal = [&received](int signal) { received.push_back(signal); };
  { platform::TEndSignals second; }
  ASSERT_EQ(::raise(SIGHUP), 0);
  // The byte is in the pipe when raise returns; 30 s only for a loaded machine.
  EXPECT_TRUE(QTest::qWaitFor([&received] { return !received.empty(); }, 30000));
  EXPECT_EQ(received, std::vector<int>{SIGHUP});
}

// The handler the signals had before a TEndSignals took them: records the last one it got.
volatile std::sig_atomic_t GFormerHandlerGot = 0;
extern "C" void RecordSignal(int signal) { GFormerHandlerGot = signal; }

struct TLateSignalCase {
  const char* Name;
  int Signal;
  bool OneDeliveredBefore;  // the event loop delivered a signal before the late one came
  int RaisedAgain;          // what the former handler gets at the end (0: nothing)
};

class EndSignalsLateTest : public ::testing::TestWithParam<TLateSignalCase> {};

TEST_P(EndSignalsLateTest, ASignalAfterTheLastDeliveryIsRaisedAgainUnlessOneWasDelivered) {
  const TLateSignalCase c = GetParam();
  testing_support::TestApplication<QCoreApplication>("platform_tests");
  struct sigaction former {};
  former.sa_handler = RecordSignal;
  sigemptyset(&former.sa_mask);
  struct sigaction saved {};
  ASSERT_EQ(::sigaction(c.Signal, &former, &saved), 0);
  GFormerHandlerGot = 0;
  std::vector<int> received;
  {
    platform::TEndSignals ending;
    ending.OnSignal = [&received](int signal) { received.push_back(signal); };
    if (c.OneDeliveredBefore) {
      ASSERT_EQ(::raise(c.Signal), 0);
      ASSERT_TRUE(QTest::qWaitFor([&received] { return !received.empty(); }, 30000));
    }
    // No event loop runs from here on: this one stays in the pipe.
    ASSERT_EQ(::raise(c.Signal), 0);
    EXPECT_EQ(GFormerHandlerGot, 0) << "the former handler ran while TEndSignals held the signal";
  }
  EXPECT_EQ(GFormerHandlerGot, c.RaisedAgain);
  EXPECT_EQ(received, c.OneDeliveredBefore ? std::vector<int>{c.Signal} : std::vector<int>{});
  ::sigaction(c.Signal, &saved, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, EndSignalsLateTest,
                         ::testing::Values(TLateSignalCase{"Term", SIGTERM, false, SIGTERM},
                                           TLateSignalCase{"Int", SIGINT, false, SIGINT},
                                           TLateSignalCase{"TermAfterADelivery", SIGTERM, true, 0}),
                         [](const ::testing::TestParamInfo<TLateSignalCase>& info) { return info.param.Name; });

// Signals caught for the process (as a batch catches them) before any TEndSignals lives.
struct TCaughtCase {
  const char* Name;
  std::vector<int> Raised;     // in this order, with no event loop running
  bool TEndSignalsAfter;       // a TEndSignals is made afterwards and its event loop runs
  std::vector<int> Delivered;  // what its OnSignal gets
  int RaisedAgainAtRelease;    // what the former handler gets when they are given back
};

void PrintTo(const TCaughtCase& c, std::ostream* out) { *out << c.Name; }

class EndSignalsCaughtTest : public ::testing::TestWithParam<TCaughtCase> {};

TEST_P(EndSignalsCaughtTest, ACaughtSignalIsKnownAtOnceAndDeliveredLater) {
  const TCaughtCase& c = GetParam();
  testing_support::TestApplication<QCoreApplication>("platform_tests");
  struct sigaction former {};
  former.sa_handler = RecordSignal;
  sigemptyset(&former.sa_mask);
  struct sigaction saved[3]{};
  const int ends[3] = {SIGTERM, SIGINT, SIGHUP};
  for (int i = 0; i < 3; ++i) ASSERT_EQ(::sigaction(ends[i], &former, &saved[i]), 0);
  GFormerHandlerGot = 0;

  ASSERT_TRUE(platform::CatchEndSignals());
  EXPECT_FALSE(platform::CatchEndSignals()) << "caught already";
  EXPECT_EQ(platform::EndSignalCaught(), 0);
  for (int signal : c.Raised) ASSERT_EQ(::raise(signal), 0);
  // Known without an event loop, to any thread: the first one.
  EXPECT_EQ(platform::EndSignalCaught(), c.Raised.empty() ? 0 : c.Raised.front());
  int fromThread = -1;
  std::thread([&fromThread] { fromThread = platform::EndSignalCaught(); }).join();
  EXPECT_EQ(fromThread, platform::EndSignalCaught());
  EXPECT_EQ(GFormerHandlerGot, 0) << "the former handler ran while the signals were caught";

  std::vector<int> received;
  if (c.TEndSignalsAfter) {
    platform::TEndSignals ending;
    ending.OnSignal = [&received](int signal) { received.push_back(signal); };
    EXPECT_TRUE(QTest::qWaitFor([&] { return received.size() >= c.Delivered.size(); }, 30000));
  }
  EXPECT_EQ(received, c.Delivered);
  platform::ReleaseEndSignals();
  EXPECT_EQ(GFormerHandlerGot, c.RaisedAgainAtRelease);
  EXPECT_EQ(platform::EndSignalCaught(), 0);
  for (int i = 0; i < 3; ++i) ::sigaction(ends[i], &saved[i], nullptr);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, EndSignalsCaughtTest, ::testing::Values(
    TCaughtCase{"DeliveredToTheOneMadeLater", {SIGTERM}, true, {SIGTERM}, 0},
    TCaughtCase{"TheFirstOfTwoIsKnownBothAreDelivered", {SIGHUP, SIGTERM}, true, {SIGHUP, SIGTERM}, 0},
    TCaughtCase{"NeverDeliveredIsRaisedAgain", {SIGINT}, false, {}, SIGINT},
    TCaughtCase{"NoneCaughtRaisesNothing", {}, true, {}, 0}),
    [](const ::testing::TestParamInfo<TCaughtCase>& info) { return info.param.Name; });
// clang-format on

// A signal the process was started ignoring (SIGHUP under nohup, SIGINT of a job a script put
// in the background) stays ignored, whichever way the signals are taken, and is ignored after.
TEST(EndSignalsTest, ASignalIgnoredFromTheStartStaysIgnored) {
  testing_support::TestApplication<QCoreApplication>("platform_tests");
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction saved {};
  ASSERT_EQ(::sigaction(SIGHUP, &ignore, &saved), 0);
  for (const bool processWide : {true, false}) {
    SCOPED_TRACE(processWide ? "CatchEndSignals" : "a TEndSignals alone");
    if (processWide) ASSERT_TRUE(platform::CatchEndSignals());
    std::vector<int> received;
    {
      platform::TEndSignals ending;
      ending.OnSignal = [&received](int signal) { received.push_back(signal); };
      ASSERT_EQ(::raise(SIGHUP), 0);  // the test program ends here when it is not ignored
      ASSERT_EQ(::raise(SIGTERM), 0);
      EXPECT_TRUE(QTest::qWaitFor([&received] { return !received.empty(); }, 30000));
      EXPECT_EQ(platform::EndSignalCaught(), SIGTERM) << "SIGHUP is not taken for a request to end";
    }
    EXPECT_EQ(received, std::vector<int>{SIGTERM});
    if (processWide) platform::ReleaseEndSignals();
    struct sigaction now {};
    ASSERT_EQ(::sigaction(SIGHUP, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_IGN) << "still ignored when given back";
  }
  ::sigaction(SIGHUP, &saved, nullptr);
}

}  // namespace
