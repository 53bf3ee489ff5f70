#include "burning/discburn/stream_relay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "burning/discburn/burn_error.h"
#include "burning/discburn/held_file.h"

namespace discburn {

namespace {

constexpr int ReaderPollMs = 100;  // how often a FIFO is opened again while it has no reader
constexpr size_t ChunkBytes = 64 * 1024;  // a pipe's whole buffer

/// libburn's own forms for a descriptor it is given ("stdio:/dev/fd/N", "stdio:-"): kept.
bool IsLibburnDescriptor(const std::string& path) {
  if (path == "-") return true;
  const std::string prefix = "/dev/fd/";
  if (path.rfind(prefix, 0) != 0 || path.size() == prefix.size()) return false;
  return path.find_first_not_of("0123456789", prefix.size()) == std::string::npos;
}

}  // namespace

TAbortEvent::TAbortEvent() : FFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (FFd < 0) throw EDiscBurn(code::Failed, "No event for the job can be made");
}

TAbortEvent::~TAbortEvent() { close(FFd); }

void TAbortEvent::Signal() {
  const uint64_t one = 1;
  // Only a counter at its limit refuses, and it is readable then as well.
  [[maybe_unused]] const ssize_t written = write(FFd, &one, sizeof one);
}

std::unique_ptr<TStreamRelay> TStreamRelay::OfAddress(const std::string& address) {
  if (address.rfind("stdio:", 0) != 0) return nullptr;
  const std::string path = address.substr(6);
  struct stat st {};
  if (IsLibburnDescriptor(path) || stat(path.c_str(), &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)))
    return nullptr;
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) throw EDiscBurn(code::Failed, CannotWriteText(path, errno));
  return std::unique_ptr<TStreamRelay>(new TStreamRelay(path, ends[0], ends[1]));
}

TStreamRelay::TStreamRelay(std::string path, int read, int write)
    : FPath(std::move(path)), FAddress("stdio:/dev/fd/" + std::to_string(write)), FRead(read), FWrite(write) {}

TStreamRelay::~TStreamRelay() {
  Finish();
  close(FRead);
}

void TStreamRelay::Start(int abort) {
  FAbort = abort;
  FThread = std::thread([this] { Run(); });
}

std::string TStreamRelay::Finish() {
  // libburn's copy of the pipe's end went with its drive: with this one the pipe ends.
  if (FWrite >= 0) close(FWrite);
  FWrite = -1;
  if (FThread.joinable()) FThread.join();
  return FError;
}

void TStreamRelay::Run() {
  // A write into a FIFO whose reader has gone raises SIGPIPE in the writing thread, which would
  // end the program: blocked here, the write fails with EPIPE instead.
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);

  const int out = OpenTarget();
  if (out >= 0) {
    // Waits until `fd` is ready for `events`; false on the abort.
    const auto wait = [this](int fd, short events) {
      pollfd fds[2] = {{fd, events, 0}, {FAbort, POLLIN, 0}};
      while (poll(fds, 2, -1) < 0 && errno == EINTR) {
      }
      return (fds[1].revents & POLLIN) == 0;
    };
    std::vector<char> buffer(ChunkBytes);
    size_t have = 0, at = 0;
    for (;;) {
      if (at == have) {
        if (!wait(FRead, POLLIN)) break;
        const ssize_t n = read(FRead, buffer.data(), buffer.size());
        if (n == 0) break;  // all that libburn wrote has been passed on
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) {
          FError = CannotWriteText(FPath, errno);
          break;
        }
        have = static_cast<size_t>(n);
        at = 0;
      }
      if (!wait(out, POLLOUT)) break;
      const ssize_t n = write(out, buffer.data() + at, have - at);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n < 0) {
        FError = CannotWriteText(FPath, errno);
        break;
      }
      at += static_cast<size_t>(n);
    }
    close(out);
  }
  if (!FError.empty()) FFailed = true;
  Drain();
  // The signal of a failed write, taken back so that it never reaches the program.
  const timespec none{};
  while (sigtimedwait(&pipeSignal, nullptr, &none) > 0) {
  }
}

int TStreamRelay::OpenTarget() {
  for (;;) {
    const int fd = open(FPath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0) return fd;
    struct stat st {};
    // ENXIO: a FIFO that no reader has open (yet). Any other failure is the file's.
    if (errno != EINTR && !(errno == ENXIO && stat(FPath.c_str(), &st) == 0 && S_ISFIFO(st.st_mode))) {
      FError = CannotWriteText(FPath, errno);
      return -1;
    }
    pollfd abort{FAbort, POLLIN, 0};
    if (poll(&abort, 1, ReaderPollMs) > 0) return -1;
  }
}

void TStreamRelay::Drain() {
  char buffer[ChunkBytes];
  for (;;) {
    const ssize_t n = read(FRead, buffer, sizeof buffer);
    if (n == 0 || (n < 0 && errno != EINTR)) return;
  }
}

}  // namespace discburn
