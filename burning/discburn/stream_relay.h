// Writes into a FIFO or a character device that a job can stop wherever it waits. libburn
// writes such a file with blocking calls of its own thread: an open of a FIFO that nobody reads
// never returns, nor does a write into one whose reader stopped reading, and a cancel of the
// drive reaches neither. So libburn writes into a pipe of the job's instead, and a thread of the
// relay passes on what it reads there to the file, opened non-blocking and waited for with
// poll() beside the job's abort event. Once the job is aborted (or the file fails) the relay
// stops writing and takes whatever libburn still writes into the pipe, so libburn's own writes
// never block and its cancel ends its thread.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace discburn {

/// An event that any thread may signal once and that stays signalled: its descriptor is
/// readable from then on (an eventfd), for poll().
class TAbortEvent {
 public:
  TAbortEvent();
  ~TAbortEvent();
  TAbortEvent(const TAbortEvent&) = delete;
  TAbortEvent& operator=(const TAbortEvent&) = delete;

  void Signal();
  int Fd() const { return FFd; }

 private:
  int FFd = -1;
};

class TStreamRelay {
 public:
  /// The relay for a "stdio:" address of a FIFO or a character device; null for any other
  /// address (an image file, a block device, a drive, libburn's own "/dev/fd/N" and "-").
  /// EDiscBurn(Failed) when the pipe cannot be made.
  static std::unique_ptr<TStreamRelay> OfAddress(const std::string& address);
  ~TStreamRelay();
  TStreamRelay(const TStreamRelay&) = delete;
  TStreamRelay& operator=(const TStreamRelay&) = delete;

  /// What libburn is given to write: the pipe ("stdio:/dev/fd/N", which libburn takes as the
  /// descriptor itself; a pipe is a write-only sequential drive like the file).
  const std::string& Address() const { return FAddress; }
  /// Starts passing what libburn writes on to the file, until the pipe ends or `abort` (a
  /// TAbortEvent's descriptor, which must outlive the relay's thread) is signalled.
  void Start(int abort);
  /// True once the file failed (its reader went away, say): the write goes nowhere any more.
  bool Failed() const { return FFailed; }
  /// Once libburn's write has ended and its drive is released: waits until everything written
  /// has reached the file (or the abort), and closes it. "" or the failure text.
  std::string Finish();

 private:
  TStreamRelay(std::string path, int read, int write);
  void Run();
  /// Opens the file for writing, for a FIFO once a reader has it open; -1 on abort, on a
  /// pipe that ended first, or with FError set.
  int OpenTarget();
  /// Reads the pipe to its end, writing nothing.
  void Drain();

  std::string FPath;     // the file
  std::string FAddress;  // what libburn writes to
  int FRead = -1, FWrite = -1;
  int FAbort = -1;  // not owned
  std::thread FThread;
  std::atomic<bool> FFailed{false};
  std::string FError;  // written by the relay's thread, read after it ended
};

}  // namespace discburn
