// The main() of every test executable. CTest starts each test case as its own process, and the
// settings below must hold however the executable is started (ctest, by hand, under gdb), so they
// are made here rather than through CTest's ENVIRONMENT property.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/run_alone.h"

// Sanitizer run-time defaults; the sanitizers call these before main() when they are linked in
// and ignore them otherwise.
extern "C" const char* __asan_default_options() { return "detect_leaks=1:detect_stack_use_after_return=0"; }
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1"; }
// A test that starts a program (QProcess) forks while threads run; the child only calls exec.
extern "C" const char* __tsan_default_options() { return "die_after_fork=0"; }
// Leaks inside system libraries that the tests do not own (font and GL discovery, the D-Bus
// connection cache, dlopen of plug-ins), and in encoder libraries that keep allocations when
// they refuse parameters on open (x264, libvorbisenc). x265 keeps what a failed
// x265_encoder_open made (its statistics file could not be opened): the encoder's tables and the
// copies of its parameters, and the strings x265_param_parse copied for it ("stats="); seen with
// full stacks, every one is allocated inside x265 (x265_malloc, strdup) and none of ours. It is
// named by its library, not by those calls: x265 keeps no frame pointers, so the default (fast)
// unwinding stops at x265_malloc and the calls' names are missing from the stack.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libdbus-1.so\n"
         "leak:libQt6DBus.so\n"
         "leak:libglib-2.0.so\n"
         "leak:_dl_open\n"
         "leak:libxkbcommon\n"
         "leak:libx264.so\n"
         "leak:libx265.so\n"
         "leak:libvorbisenc.so\n"
         // Mesa's Vulkan drivers (lavapipe behind the hardware tests) keep one-time allocations
         // for the life of the process; on some CPUs (AMD EPYC) the CPU detection keeps a table.
         // The tests that make Vulkan devices keep the drivers loaded (engine_test::
         // KeepVulkanDriversLoaded), so such an allocation stays reachable, and should a driver
         // really lose one, its frames carry the driver's name for this line to match (the
         // Vulkan loader, libvulkan.so.1, is not matched).
         "leak:libvulkan_\n";
}

// ThreadSanitizer entries. Each race entry names one function (of Qt or libdbus) at one end of a
// hand-over that TSan cannot see: none may match a race whose two accesses are both in our code,
// so no race entry names a whole library (a race entry matches any frame of either access's
// stack and of the allocation's): Qt's event dispatch and glib's main loop run our slots and
// posted calls, Qt Core's object destruction runs our destructors, Qt Network and Qt D-Bus run
// our slots, and FFmpeg's libraries run our callbacks. A library is named by
// called_from_lib instead, which leaves only its own calls into the C library unrecorded, or by
// mutex, for its own locks.
// A program whose own libraries need more adds its entries (ConverterProgramTsanSuppressions).
extern "C" const char* ConverterProgramTsanSuppressions() __attribute__((weak));

namespace {
// Runs while ThreadSanitizer starts, before its interceptors work: no library call (the loop is
// kept from becoming one), no instrumented access.
char GTsanSuppressions[8192];
unsigned GTsanUsed = 0;
__attribute__((no_sanitize("thread"), optimize("no-tree-loop-distribute-patterns"))) void AppendSuppressions(
    const char* text) {
  while (*text != 0 && GTsanUsed + 1 < sizeof GTsanSuppressions) GTsanSuppressions[GTsanUsed++] = *text++;
  GTsanSuppressions[GTsanUsed] = 0;
}
}  // namespace

extern "C" __attribute__((no_sanitize("thread"))) const char* __tsan_default_suppressions() {
  if (GTsanUsed != 0) return GTsanSuppressions;
  AppendSuppressions(
         // FFmpeg and its codec libraries are not instrumented, and their worker threads hand
         // work over through atomics TSan cannot see; what is reported from inside them says
         // nothing about our code (their calls into ours are still checked). The same holds for
         // the encoders' own frame and slice threads (x264's, libvpx's): they share picture
         // buffers in code TSan does not see, so no race entry is needed for them.
         "called_from_lib:libavcodec.so\n"
         "called_from_lib:libavformat.so\n"
         "called_from_lib:libavfilter.so\n"
         "called_from_lib:libavutil.so\n"
         "called_from_lib:libswscale.so\n"
         "called_from_lib:libswresample.so\n"
         "called_from_lib:libx264.so\n"
         "called_from_lib:libx265.so\n"
         "called_from_lib:libvpx.so\n"
         "called_from_lib:libdav1d.so\n"
         "called_from_lib:libmp3lame.so\n"
         "called_from_lib:libvorbisenc.so\n"
         // The Vulkan loader and Mesa's software Vulkan device (lavapipe, with LLVM's JIT) behind
         // the hardware tests: not instrumented, their internal locking is invisible to TSan. (The
         // device's driver is loaded and unloaded by the loader, which called_from_lib forbids.)
         // Their work is not seen, and nothing of theirs is reported: no race entry.
         "called_from_lib:libvulkan.so\n"
         "mutex:libvulkan.so\n"
         "mutex:libvulkan_lvp.so\n"
         // Qt's D-Bus module and libdbus synchronise the bus connection inside themselves (Qt is
         // not instrumented); their thread is unchecked from its start to its end
         // (support/tsan_qt_own_threads.cpp), and their own calls into the C library are not
         // recorded. But TSan records every descriptor opened, on an unchecked thread too, and
         // libdbus reads the machine's id file on that thread through the program's own open
         // (media/engine/file_open_guard.cpp stands in for the C library's, so called_from_lib
         // does not reach it): when our thread next opens and closes a file (Qt's directory
         // listing) under the same number, that close is reported against libdbus's open. The
         // entry names the libdbus function that opens and closes the file; of ours only the open
         // guard runs under it.
         "called_from_lib:libQt6DBus.so\n"
         "called_from_lib:libdbus-1.so\n"
         "race:_dbus_file_get_contents\n"
         // Qt Network's thread (QNetworkAccessManager's HTTP thread, unchecked to its end) frees
         // the requests, URLs and replies that Qt Network allocated on our thread, after
         // hand-overs inside Qt. Qt Network's own calls into the C library (those allocations)
         // are not recorded; our slots that it calls, and their calls, are still checked. The URL
         // a request shares with our thread is freed in its destructor.
         "called_from_lib:libQt6Network.so\n"
         "race:QUrl::~QUrl\n"
         // Qt Core hands memory between threads under its own futex-based locks and atomics,
         // which TSan cannot see. Each entry names the Qt function at the far end of such a
         // hand-over, where none of our code runs.
         // A queued call (QMetaObject::invokeMethod, a queued connection) made by our thread and
         // freed by the receiving one, and posted events that a receiver's removal frees.
         "race:QMetaCallEvent::~QMetaCallEvent\n"
         "race:QCoreApplication::removePostedEvents\n"
         // A wake-up of another thread's event loop: written to the file descriptor that loop
         // made as it started, on a Qt thread (support/tsan_qt_own_threads.cpp).
         "race:QEventDispatcherUNIX::wakeUp\n"
         // A queued call to another thread's object (QMetaObject::invokeMethod): the receiving
         // thread runs it, then the posting thread drops its hold on the call and may free it.
         "race:QMetaObject::invokeMethodImpl\n"
         // A queued call of a QEventLoop's own function (quit, to end another thread's wait): its
         // slot object, made by the posting thread, read as the receiving thread calls it.
         "race_top:QtPrivate::QSlotObject<void (QEventLoop::*)()\n"
         // glib's main loop, under Qt's event dispatcher, woken from other threads under its own
         // futex-based locks, which TSan cannot see: a thread's wake-up descriptor (an eventfd)
         // is made by that thread as its loop starts and written by the threads that post to it.
         // glib's own calls into the C library (that descriptor, its allocations) are not
         // recorded; our slots and posted calls, which it runs, and their calls are still checked.
         "called_from_lib:libglib-2.0.so\n"
         // A QWaitCondition woken by wakeAll and then destroyed by the woken thread.
         "race:QWaitCondition::~QWaitCondition\n"
         "race:QWaitCondition::wakeAll\n"
         // A QObject's connection lists and thread data, guarded by Qt's internal mutex pool.
         "race:QObject::moveToThread\n"
         "race:QObjectPrivate::connectImpl\n"
         "race:QObject::disconnect\n");
  if (ConverterProgramTsanSuppressions != nullptr) AppendSuppressions(ConverterProgramTsanSuppressions());
  return GTsanSuppressions;
}

namespace {

// Whether Qt's D-Bus connection thread is still in the process (Linux keeps the first 15
// characters of the name Qt gives a thread).
bool QtDBusThreadPresent() {
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return false;
  bool present = false;
  while (const dirent* task = readdir(tasks)) {
    if (task->d_name[0] == '.') continue;
    char path[sizeof "/proc/self/task//comm" + sizeof task->d_name];
    std::snprintf(path, sizeof path, "/proc/self/task/%s/comm", task->d_name);
    const int file = open(path, O_RDONLY);
    if (file < 0) continue;  // the thread has just ended
    char name[32] = {};
    const ssize_t size = read(file, name, sizeof name - 1);
    close(file);
    if (size > 0 && std::strcmp(name, "QDBusConnection\n") == 0) present = true;
  }
  closedir(tasks);
  return present;
}

// The first QDBusConnection::sessionBus() (the main window's taskbar backend calls it) starts
// Qt's D-Bus connection thread, which lives until an exit handler of Qt D-Bus stops it. That
// handler's wait returns before the thread has ended: the thread still holds its record in Qt
// Core (a QThreadData, which it frees itself as it ends). LeakSanitizer's check, the last exit
// handler, would now and then find that record held by nothing and report it, with a stack that
// ends in Qt Core's unnamed frames (Qt is built without frame pointers), so no suppression could
// name it without also hiding our own leaks from slots, timers and queued calls. Registered
// before any test starts, this handler runs after Qt's and waits for the thread to be gone: up to
// 20 s, as a thread of a program under the sanitizers, among others run by ctest -j, may wait
// long for a core; the wait ends as soon as the thread has.
void WaitForQtDBusThread() {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (QtDBusThreadPresent() && std::chrono::steady_clock::now() < until) usleep(1000);
}

}  // namespace

int main(int argc, char** argv) {
  std::atexit(WaitForQtDBusThread);
  // Widgets are tested without a display.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // The update check of any window or program a test starts stays on this machine (nothing
  // listens on the discard port, so it ends at once).
  setenv("CONVERTER_UPDATE_URL", "http://127.0.0.1:9/upd_converter.ini", 0);
#ifdef CONVERTER_TEST_TMP
  // Scratch files go into the build tree, where a failed run leaves them for a look.
  setenv("CONVERTER_TEST_TMP", CONVERTER_TEST_TMP, 0);
#endif
  // The signals that ask a program to end start at their default actions, as in a program
  // started from a terminal, however the tests were started (a script's background job ignores
  // SIGINT, nohup SIGHUP): the program ignores one it was started ignoring, and the cases about
  // them, and the programs they start, would see nothing.
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) std::signal(signal, SIG_DFL);
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  // A run whose cases all skipped (CTest starts one case a process) ends with kSkippedExitCode,
  // which CTest reports as skipped (tests/CMakeLists.txt). A sanitizer that reports at exit
  // replaces the code with its own.
  const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
  if (result == 0 && unit.skipped_test_count() > 0 && unit.successful_test_count() == 0)
    return test_support::kSkippedExitCode;
  return result;
}
