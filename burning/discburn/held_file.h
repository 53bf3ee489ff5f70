// The files a job writes outside drives: image files (and block devices written as one), held
// against the jobs of other programs for as long as the job runs, and new images written under
// names of their own and put in place only when they are whole.
//
// A job holds each such file with an open file description lock (F_OFD_SETLK): a job of another
// program that asks for the same file is refused at once, and a job whose program dies lets the
// file go with it (the kernel drops the lock with the last descriptor). Drives are not held
// here: libburn opens them exclusively itself.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace discburn {

/// The text of a failure to write the file, with the system's reason for `error` (an errno).
std::string CannotWriteText(const std::string& path, int error);

/// The text of a refusal because another job holds the file.
std::string InUseText(const std::string& path);

/// The name `path` leads to: the path itself, or, for a link, the name it points to, followed
/// through further links, also when no file is there yet (where a shell's `>` creates one).
/// EDiscBurn(Failed) for links that lead round in a loop.
std::string LinkTarget(const std::string& path);

class TFileHold {
 public:
  /// Holds the file at `path` (through links). A file that is not there yet is made, empty and
  /// held from its first moment, and removed again when the hold ends with it still empty.
  /// EDiscBurn(DriveUnavailable) with InUseText when another job holds it; EDiscBurn(Failed)
  /// when it cannot be opened for writing (a folder, a name too long, a folder that cannot be
  /// written), with nothing made.
  explicit TFileHold(const std::string& path);
  ~TFileHold();
  TFileHold(const TFileHold&) = delete;
  TFileHold& operator=(const TFileHold&) = delete;

  /// The hold on the file behind a "stdio:" address, or null for what no job holds here: a
  /// drive (libburn's own exclusive open), a character device (/dev/null), a pipe.
  static std::unique_ptr<TFileHold> OfAddress(const std::string& address);
  /// Refuses the file behind a "stdio:" address that a job of another program holds, as
  /// OfAddress would (EDiscBurn(DriveUnavailable) with InUseText), holding nothing itself:
  /// what it holds is that job's, half written, and no reading of it says what it will be.
  static void CheckFree(const std::string& address);

 private:
  int FFile = -1;
  std::string FPath;   // the name held
  bool FMade = false;  // this hold made the file
};

/// A file written under a short hidden name of its own in the folder of the one it is meant for
/// (whatever the length of that name), so that a file of that name stays as it was until the
/// new one is whole. The name it is meant for is held (TFileHold) from the start, and so is the
/// new file, which keeps the name held once it is put in place. One that was never put in place
/// is removed when this is dropped, on whatever road (a failure, an abort).
class TPendingFile {
 public:
  /// Holds the name (followed through links, TFileHold) and makes the temporary file, empty and
  /// with the mode a new file gets (the process's umask applies), which it keeps once renamed.
  /// Throws like TFileHold, or EDiscBurn(Failed) when the folder takes no new file.
  explicit TPendingFile(const std::string& path);
  ~TPendingFile();
  TPendingFile(const TPendingFile&) = delete;
  TPendingFile& operator=(const TPendingFile&) = delete;

  /// The temporary name, written to until it is put in place.
  const std::string& Path() const { return FPath; }

 private:
  friend void CommitTogether(const std::vector<TPendingFile*>& files);
  std::unique_ptr<TFileHold> FHold;  // first: released last
  std::string FPath, FFinal;
  int FFile = -1;
  bool FCommitted = false;
};

/// Puts the files in the places they are meant for, all or none: when one cannot be put in place
/// (its name became a folder meanwhile, say), those put in place already are put back to the
/// files that were there before, and EDiscBurn(Failed) says why.
void CommitTogether(const std::vector<TPendingFile*>& files);

}  // namespace discburn
