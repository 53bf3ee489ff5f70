#pragma once
// The end signals caught for one test case as the program's batch catches them (from its first
// moment), and given back at its end. The actions they had are set aside for the case, and a
// handler that does nothing stands in for them meanwhile: one the case caught and nothing
// delivered, raised again when they are given back, then does nothing to the test program. (Not
// SIG_IGN: a signal ignored from the start stays ignored, and the case would catch nothing.)

#include <gtest/gtest.h>

#include <csignal>

#include "platform/end_signals.h"

namespace testing_support {

class TCaughtEndSignals {
 public:
  TCaughtEndSignals() {
    struct sigaction nothing {};
    nothing.sa_handler = DoNothing;
    sigemptyset(&nothing.sa_mask);
    for (int i = 0; i < 3; ++i) ::sigaction(KSignals[i], &nothing, &FSaved[i]);
    EXPECT_TRUE(platform::CatchEndSignals());
  }
  ~TCaughtEndSignals() {
    platform::ReleaseEndSignals();
    for (int i = 0; i < 3; ++i) ::sigaction(KSignals[i], &FSaved[i], nullptr);
  }
  TCaughtEndSignals(const TCaughtEndSignals&) = delete;
  TCaughtEndSignals& operator=(const TCaughtEndSignals&) = delete;

 private:
  static void DoNothing(int) {}
  static constexpr int KSignals[3] = {SIGTERM, SIGINT, SIGHUP};
  struct sigaction FSaved[3]{};
};

}  // namespace testing_support
