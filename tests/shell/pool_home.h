#pragma once
// FakeHomeTest for the shell controls: the program's QApplication, and a main-thread dispatcher
// through which the worker pool hands its results back. The global pool is stopped before the
// dispatcher goes, so that no worker hands anything to a dispatcher that is gone.

#include <memory>

#include "fake_home.h"
#include "platform/main_thread.h"
#include "platform/qt_main_thread.h"
#include "shell/thread_pool.h"

namespace testing_support {

class PoolHomeTest : public FakeHomeTest {
 protected:
  void SetUp() override {
    ShellApp();
    FDispatcher = std::make_unique<platform::TQtMainThreadDispatcher>();
    platform::SetMainThreadDispatcher(FDispatcher.get());
    FakeHomeTest::SetUp();
  }
  void TearDown() override {
    shell::ShutdownGlobalThreadPool();
    platform::SetMainThreadDispatcher(nullptr);
    FDispatcher.reset();
    FakeHomeTest::TearDown();
  }

 private:
  std::unique_ptr<platform::TQtMainThreadDispatcher> FDispatcher;
};

}  // namespace testing_support
