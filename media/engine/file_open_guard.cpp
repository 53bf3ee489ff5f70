// The open check of a run (file_open_guard.h): the per-thread state, and the checks that the
// process's own entry points (file_open_entries.cpp) make before the C library opens, renames or
// removes a file.
//
// A thread that works for no run passes straight through (one thread-local load). On a thread of
// a run:
// - an open for writing is made without O_TRUNC (a new file with O_EXCL first, so the run knows
//   it made it), and the file the descriptor holds is compared with the files the run reads: a
//   name swapped between a check by name and the open still leads to the checked file. A file
//   with bytes that the open would truncate is left as it is: the descriptor handed back is a new
//   file beside it (TRunFiles::TReplaced), which takes the name when the run ends well and the
//   run read nothing of the old file (EndReplacements);
// - an open for reading records the file as read (for the input the thread opens, or -1), and
//   refuses a file the run writes. An output's own open of a name the run replaces reaches what
//   the run wrote there (a muxer reading back its file); an input's or a filter's reaches the old
//   file, and is recorded;
// - a rename onto a file with bytes moves the file beside it instead; unlink, rename and truncate
//   of a name the run replaces act on what the run wrote; truncate, rename (onto, or of, a read
//   file) and unlink are refused for a file the run reads.
// A refusal sets errno to EEXIST and keeps its text in the run's files, which makes the run fail.
// The check's own calls pass through (TPassThrough).

#include "media/engine/file_open_guard.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "media/ff_utils.h"

namespace media {

namespace {

// Plain thread-locals: no constructor runs for them, so any thread may call an entry point at
// any time, also before the program's own start-up.
thread_local TRunFiles* tRun = nullptr;
thread_local int tInput = -1;
thread_local bool tOutputSide = false;
thread_local bool tInside = false;
thread_local bool tRefused = false;
thread_local int tRefusedInput = -1;

const char* const kRemoveRefusal = "Removing %s, a file this conversion reads, refused - exiting";

void Refuse(TRunFiles& run, int input, const std::string& text) {
  run.Note(text);
  tRefused = true;
  tRefusedInput = input;
  errno = EEXIST;
}

TFileId IdOf(const struct stat& info) { return TFileId{info.st_dev, info.st_ino}; }

void CloseKeepingErrno(int fd) {
  const int error = errno;
  ::close(fd);
  errno = error;
}

// The name a descriptor's file has now: absolute, links followed. Empty for a file without one.
std::string HeldName(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[PATH_MAX];
  const ssize_t length = ::readlink(link, target, sizeof target - 1);
  if (length <= 0 || target[0] != '/') return {};
  std::string name(target, std::size_t(length));
  const std::string deleted = " (deleted)";
  if (name.size() > deleted.size() &&
      name.compare(name.size() - deleted.size(), deleted.size(), deleted) == 0)
    return {};
  return name;
}

// path as an absolute name, for the record of a file read before the run converts.
std::string AbsoluteName(const char* path) {
  if (path[0] == '/') return path;
  char folder[PATH_MAX];
  if (::getcwd(folder, sizeof folder) == nullptr) return path;
  return std::string(folder) + "/" + path;
}

// The name a rename writes: its folder with links followed, and its last part (a link there is
// replaced, not followed). Empty when the folder cannot be told.
std::string RenameTarget(int dir, const char* path) {
  const std::string name = path;
  const std::size_t slash = name.rfind('/');
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  std::string folder = ".";
  if (slash != std::string::npos) folder = name.substr(0, slash == 0 ? 1 : slash);
  if (name[0] != '/' && dir != AT_FDCWD) folder = FormatStr("/proc/self/fd/%d/%s", dir, folder.c_str());
  char real[PATH_MAX];
  if (base.empty() || base == "." || base == ".." || ::realpath(folder.c_str(), real) == nullptr) return {};
  std::string target = real;
  if (target.back() != '/') target += '/';
  target += base;
  return target;
}

// A name for a new file beside target: hidden, unused so far, within the folder's name limit.
std::string NameBeside(const std::string& target) {
  static std::atomic<uint64_t> counter{0};
  const std::size_t slash = target.rfind('/');
  std::string base = target.substr(slash + 1);
  if (base.size() > 200) base.resize(200);
  uint64_t n = (uint64_t(::getpid()) << 40) ^ uint64_t(::time(nullptr)) ^
               (counter.fetch_add(1) + 1) * 0x9E3779B97F4A7C15ull ^ uint64_t(reinterpret_cast<uintptr_t>(&n));
  std::string suffix;
  for (int i = 0; i < 8; i++, n /= 36) suffix += "0123456789abcdefghijklmnopqrstuvwxyz"[n % 36];
  return target.substr(0, slash + 1) + "." + base + "." + suffix;
}

// Opens a new file beside target with the open's flags and the permission bits of the file
// there; -1 with errno when none can be made.
int OpenBeside(const std::string& target, int flags, mode_t bits, std::string& made) {
  const int newFlags = (flags & ~(O_TRUNC | O_CREAT | O_EXCL | O_DIRECTORY | O_TMPFILE)) | O_CREAT | O_EXCL;
  for (int attempt = 0; attempt < 100; attempt++) {
    made = NameBeside(target);
    const int fd = ::open(made.c_str(), newFlags, 0600);
    if (fd >= 0) {
      ::fchmod(fd, bits & 07777);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

// The record of the name the run replaces whose old file is old (copied), under the lock.
bool FindReplaced(TRunFiles& run, TFileId old, TRunFiles::TReplaced& found) {
  std::lock_guard lock(run.Lock);
  const auto at = run.ReplacedByOld.find(old);
  if (at == run.ReplacedByOld.end()) return false;
  found = run.Replaced[at->second];
  return true;
}

// Records that what the run writes under target (the file old there, opened or renamed as shown)
// lies in staged, a file of the run (written).
void AddReplaced(TRunFiles& run, const std::string& target, TFileId old, const std::string& staged,
                 const std::string& shown, TFileId written) {
  std::string superseded;
  {
    std::lock_guard lock(run.Lock);
    run.Writes.insert(written);
    run.Created.insert(written);
    if (const auto at = run.ReplacedByOld.find(old); at != run.ReplacedByOld.end()) {
      superseded = std::exchange(run.Replaced[at->second].Staged, staged);
    } else {
      run.ReplacedByOld.emplace(old, run.Replaced.size());
      run.Replaced.push_back(TRunFiles::TReplaced{target, old, staged, shown});
    }
  }
  // Two threads that began to replace the same file at once: the later file stands for the name.
  if (!superseded.empty() && superseded != staged) ::unlink(superseded.c_str());
}

// The run removed the name whose old file is old: that file goes when the run ends well.
void RemoveReplaced(TRunFiles& run, TFileId old) {
  std::lock_guard lock(run.Lock);
  if (const auto at = run.ReplacedByOld.find(old); at != run.ReplacedByOld.end())
    run.Replaced[at->second].Staged.clear();
}

// An open of a name the run replaces: the file the run wrote there, or a new one beside it when
// the run had removed the name meanwhile.
int OpenReplaced(TRunFiles& run, const TRunFiles::TReplaced& replaced, int flags, mode_t bits) {
  if (!replaced.Staged.empty()) return ::open(replaced.Staged.c_str(), flags & ~(O_CREAT | O_EXCL), 0600);
  if ((flags & O_CREAT) == 0) {
    errno = ENOENT;
    return -1;
  }
  std::string made;
  const int fd = OpenBeside(replaced.Target, flags, bits, made);
  struct stat info {};
  if (fd >= 0 && ::fstat(fd, &info) == 0)
    AddReplaced(run, replaced.Target, replaced.Old, made, replaced.Shown, IdOf(info));
  return fd;
}

// An existing file with bytes that an open would truncate (held by fd): the run writes a new
// file beside it instead. A file that no name leads to any more is truncated as it is.
int Replace(TRunFiles& run, int fd, const struct stat& info, const char* path, int flags) {
  const std::string target = HeldName(fd);
  if (target.empty()) {
    if (::ftruncate(fd, 0) != 0) {
      CloseKeepingErrno(fd);
      return -1;
    }
    run.AddWritten(info.st_dev, info.st_ino);
    return fd;
  }
  ::close(fd);
  std::string staged;
  const int newFd = OpenBeside(target, flags, info.st_mode, staged);
  struct stat made {};
  if (newFd < 0 || ::fstat(newFd, &made) != 0) {
    const int error = errno;
    if (newFd >= 0) ::close(newFd);
    Refuse(
        run, -3,
        FormatStr("Output %s cannot be written: no new file can be made beside it to keep the old one until "
                  "the conversion ends (%s) - exiting",
                  path, std::strerror(error)));
    errno = error;
    return -1;
  }
  AddReplaced(run, target, IdOf(info), staged, path, IdOf(made));
  return newFd;
}

// Opened for writing without truncating: the checks, then the truncation or the new file.
int OpenForWriting(TRunFiles& run, const char* path, int flags, const open_guard::TOpenCall& call) {
  const bool truncate = (flags & O_TRUNC) != 0;
  const int kept = flags & ~O_TRUNC;
  bool created = false;
  int fd = -1;
  if ((flags & O_CREAT) != 0 && (flags & O_EXCL) == 0) {
    fd = call.Next(call, path, kept | O_EXCL);
    created = fd >= 0;
    if (fd < 0 && errno == EEXIST) {
      fd = call.Next(call, path, kept & ~O_CREAT);
      // A link that leads nowhere: the file is made where it leads.
      if (fd < 0 && errno == ENOENT) {
        fd = call.Next(call, path, kept);
        created = fd >= 0;
      }
    }
  } else {
    fd = call.Next(call, path, kept);
    created = fd >= 0 && (flags & O_CREAT) != 0;
  }
  if (fd < 0) return -1;
  struct stat info {};
  // A device or a FIFO is written as it is.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return fd;
  const TFileId id = IdOf(info);
  // A library's own file in a cache folder is written as the library asks, and read back.
  const bool libraryCache = !tOutputSide && run.LibraryCacheFile(path, id);
  if (created) {
    if (libraryCache) return fd;
    std::lock_guard lock(run.Lock);
    run.Created.insert(id);
    run.Writes.insert(id);
    return fd;
  }
  TRunFiles::TFile read;
  if (run.FindRead(id.Dev, id.Ino, read)) {
    ::close(fd);
    Refuse(run, read.Input, TReadGuard::Refusal(path, read.Input));
    return -1;
  }
  if (TRunFiles::TReplaced replaced; FindReplaced(run, id, replaced)) {
    ::close(fd);
    return OpenReplaced(run, replaced, flags, info.st_mode);
  }
  // So is a file the run wrote itself.
  if (truncate && info.st_size > 0 && !libraryCache && !run.IsWritten(id.Dev, id.Ino))
    return Replace(run, fd, info, path, flags);
  if (truncate && info.st_size > 0 && ::ftruncate(fd, 0) != 0) {
    CloseKeepingErrno(fd);
    return -1;
  }
  if (!libraryCache) run.AddWritten(id.Dev, id.Ino);
  return fd;
}

// What an open for reading of the file fd holds comes to.
enum class TReadCheck { Keep, Refused, Elsewhere };

TReadCheck CheckRead(TRunFiles& run, int fd, const char* path, std::string& elsewhere) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return TReadCheck::Keep;
  const TFileId id = IdOf(info);
  if (tOutputSide) {
    // A muxer's own open of a name the run replaces (faststart's second pass, the playlist an
    // HLS muxer appends to) reads what the run wrote there.
    TRunFiles::TReplaced replaced;
    if (!FindReplaced(run, id, replaced)) return TReadCheck::Keep;
    elsewhere = replaced.Staged;
    if (elsewhere.empty()) errno = ENOENT;
    return TReadCheck::Elsewhere;
  }
  if (run.LibraryCacheFile(path, id)) return TReadCheck::Keep;
  if (run.IsWritten(id.Dev, id.Ino)) {
    Refuse(run, -2, FormatStr("Input %s is a file this conversion writes - exiting", path));
    return TReadCheck::Refused;
  }
  run.AddRead(id.Dev, id.Ino, tInput, run.Converting.load() ? std::string() : AbsoluteName(path));
  return TReadCheck::Keep;
}

int OpenForReading(TRunFiles& run, const char* path, int flags, const open_guard::TOpenCall& call) {
  const int fd = call.Next(call, path, flags);
  if (fd < 0) return fd;
  std::string elsewhere;
  switch (CheckRead(run, fd, path, elsewhere)) {
    case TReadCheck::Keep:
      return fd;
    case TReadCheck::Refused:
      CloseKeepingErrno(fd);
      return -1;
    case TReadCheck::Elsewhere:
      CloseKeepingErrno(fd);
      return elsewhere.empty() ? -1 : call.Next(call, elsewhere.c_str(), flags & ~(O_CREAT | O_EXCL));
  }
  return fd;
}

// fopen's mode as open's flags; -1 for a mode fopen refuses.
int FlagsOfMode(const char* mode) {
  const bool update = std::strchr(mode, '+') != nullptr;
  int flags = 0;
  switch (mode[0]) {
    case 'r':
      flags = update ? O_RDWR : O_RDONLY;
      break;
    case 'w':
      flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
      break;
    case 'a':
      flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
      break;
    default:
      return -1;
  }
  if (std::strchr(mode, 'x') != nullptr) flags |= O_EXCL;
  if (std::strchr(mode, 'e') != nullptr) flags |= O_CLOEXEC;
  return flags;
}

// The refusal for path (followed or not) when it is a file the run reads; empty otherwise.
std::string ReadFileRefusal(TRunFiles& run, const struct stat& info, const char* path, const char* format) {
  TRunFiles::TFile file;
  if (!S_ISREG(info.st_mode) || !run.FindRead(info.st_dev, info.st_ino, file)) return {};
  tRefusedInput = file.Input;
  return format == nullptr ? TReadGuard::Refusal(path, file.Input) : FormatStr(format, path);
}

// Whether a rename or truncation onto the file (named path) would lose bytes no one has kept.
bool HoldsBytesToKeep(TRunFiles& run, const struct stat& info, const char* path) {
  return S_ISREG(info.st_mode) && info.st_size > 0 && !run.IsWritten(info.st_dev, info.st_ino) &&
         !run.LibraryCacheFile(path, IdOf(info));
}

struct TThreadStart {
  void* (*Routine)(void*);
  void* Argument;
  std::shared_ptr<TRunFiles> Run;
  int Input;
  bool OutputSide;
};

std::atomic<int> gEntryPoints{0};  // 0: none linked, 1: reached, 2: not reached
std::atomic<const char*> gEntryPointsWhy{""};

}  // namespace

// --- The run's files ----------------------------------------------------------------------------

TRunFiles::TRunFiles() {
  // The libraries' own files (fontconfig's and shader caches) lie there.
  std::string user;
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && cache[0] == '/')
    user = cache;
  else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
    user = std::string(home) + "/.cache";
  for (std::string folder : {user, std::string("/var/cache")}) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (folder.size() <= 1) continue;
    CacheFolders.push_back(folder);
    char real[PATH_MAX];
    if (::realpath(folder.c_str(), real) != nullptr && folder != real) CacheFolders.push_back(real);
  }
}

bool TRunFiles::LibraryCacheFile(const char* path, TFileId id) const {
  if (path == nullptr || path[0] != '/') return false;
  bool inCache = false;
  for (const std::string& folder : CacheFolders)
    inCache =
        inCache || (std::strncmp(path, folder.c_str(), folder.size()) == 0 && path[folder.size()] == '/');
  if (!inCache) return false;
  const std::string name = std::filesystem::path(path).lexically_normal().string();
  std::lock_guard lock(Lock);
  if (Reads.count(id) > 0) return false;
  for (const TIdentity& named : Named)
    if (named.Dev == id.Dev && named.Ino == id.Ino) return false;
  for (const std::string& named : NamedInCache)
    if (named == name) return false;
  return true;
}

// --- The calling thread -------------------------------------------------------------------------

namespace open_guard {

TRunFiles* ThreadRun() { return tRun; }
TRunFiles* SetThreadRun(TRunFiles* run) { return std::exchange(tRun, run); }
int SetThreadInput(int input) { return std::exchange(tInput, input); }
bool SetThreadOutputSide(bool output) { return std::exchange(tOutputSide, output); }
void ClearRefusal() {
  tRefused = false;
  tRefusedInput = -1;
}
bool Refused(int& input) {
  input = tRefusedInput;
  return tRefused;
}

TRunFiles* ActiveRun() {
  TRunFiles* run = tRun;
  if (run == nullptr || tInside || run->Ended.load(std::memory_order_acquire)) return nullptr;
  return run;
}

TPassThrough::TPassThrough() : FPrevious(tInside) { tInside = true; }
TPassThrough::~TPassThrough() { tInside = FPrevious; }

// --- The checks ---------------------------------------------------------------------------------

int Open(TRunFiles& run, const char* path, int flags, const open_guard::TOpenCall& call) {
  if (path == nullptr || (flags & O_PATH) != 0) return call.Next(call, path, flags);
  const TPassThrough inside;
  if ((flags & O_ACCMODE) != O_RDONLY || (flags & O_TRUNC) != 0)
    return OpenForWriting(run, path, flags, call);
  return OpenForReading(run, path, flags, call);
}

std::FILE* Fopen(TRunFiles& run, const char* path, const char* mode, const TFopenCall& call,
                 const TOpenCall& open) {
  if (path == nullptr || mode == nullptr) return call.Next(call, path, mode);
  const TPassThrough inside;
  if (mode[0] == 'r' && std::strchr(mode, '+') == nullptr) {
    std::FILE* stream = call.Next(call, path, mode);
    if (stream == nullptr) return nullptr;
    std::string elsewhere;
    switch (CheckRead(run, ::fileno(stream), path, elsewhere)) {
      case TReadCheck::Keep:
        return stream;
      case TReadCheck::Refused:
        std::fclose(stream);
        errno = EEXIST;
        return nullptr;
      case TReadCheck::Elsewhere: {
        const int error = errno;
        std::fclose(stream);
        errno = error;
        return elsewhere.empty() ? nullptr : call.Next(call, elsewhere.c_str(), mode);
      }
    }
    return stream;
  }
  const int flags = FlagsOfMode(mode);
  if (flags < 0) return call.Next(call, path, mode);
  const int fd = OpenForWriting(run, path, flags, open);
  if (fd < 0) return nullptr;
  std::FILE* stream = ::fdopen(fd, mode);
  if (stream == nullptr) CloseKeepingErrno(fd);
  return stream;
}

std::FILE* Freopen(TRunFiles& run, const char* path, const char* mode, std::FILE* stream,
                   const TFreopenCall& call, const TOpenCall& open) {
  const int flags = mode != nullptr ? FlagsOfMode(mode) : -1;
  if (path == nullptr || flags < 0) return call.Next(call, path, mode, stream);
  // freopen keeps its stream: it is pointed at the descriptor the check opened.
  const int fd = Open(run, path, flags, open);
  if (fd < 0) {
    const int error = errno;
    std::fclose(stream);
    errno = error;
    return nullptr;
  }
  const TPassThrough inside;
  char held[64];
  std::snprintf(held, sizeof held, "/proc/self/fd/%d", fd);
  std::FILE* reopened = call.Next(call, held, mode, stream);
  CloseKeepingErrno(fd);
  return reopened;
}

int Rename(TRunFiles& run, int oldDir, const char* oldPath, int newDir, const char* newPath,
           const TRenameCall& call) {
  if (oldPath == nullptr || newPath == nullptr) return call.Next(call, oldDir, oldPath, newDir, newPath);
  const TPassThrough inside;
  struct stat from {
  }, onto{};
  const bool fromExists = ::fstatat(oldDir, oldPath, &from, AT_SYMLINK_NOFOLLOW) == 0;
  const bool ontoExists = ::fstatat(newDir, newPath, &onto, AT_SYMLINK_NOFOLLOW) == 0;
  // Refused onto a file the run reads, and for a file the run reads itself.
  std::string refusal = ontoExists ? ReadFileRefusal(run, onto, newPath, nullptr) : "";
  if (refusal.empty() && fromExists) refusal = ReadFileRefusal(run, from, oldPath, kRemoveRefusal);
  if (!refusal.empty()) {
    Refuse(run, tRefusedInput, refusal);
    return -1;
  }
  // An exchange or a rename that replaces nothing loses no bytes.
  if (call.Flags != 0) return call.Next(call, oldDir, oldPath, newDir, newPath);
  TRunFiles::TReplaced fromReplaced;
  TRunFiles::TReplaced ontoReplaced;
  const bool fromIsReplaced =
      fromExists && S_ISREG(from.st_mode) && FindReplaced(run, IdOf(from), fromReplaced);
  const bool ontoIsReplaced =
      ontoExists && S_ISREG(onto.st_mode) && FindReplaced(run, IdOf(onto), ontoReplaced);
  if (fromIsReplaced && fromReplaced.Staged.empty()) {
    errno = ENOENT;  // the run removed that name
    return -1;
  }
  // What moves: the file the run wrote under a name it replaces, else the file named.
  const int moveDir = fromIsReplaced ? AT_FDCWD : oldDir;
  const char* movePath = fromIsReplaced ? fromReplaced.Staged.c_str() : oldPath;
  struct stat moved = from;
  if (fromIsReplaced && ::stat(movePath, &moved) != 0) return -1;
  // Where it goes: onto a name the run replaces, in place of what the run wrote there; onto a file
  // with bytes, beside it.
  std::string target;
  std::string destination;
  TFileId old{};
  if (ontoIsReplaced) {
    target = ontoReplaced.Target;
    old = ontoReplaced.Old;
    destination = ontoReplaced.Staged;
  } else if (ontoExists && HoldsBytesToKeep(run, onto, newPath)) {
    target = RenameTarget(newDir, newPath);
    old = IdOf(onto);
  }
  if (!target.empty() && destination.empty()) destination = NameBeside(target);
  const int result = destination.empty() ? call.Next(call, moveDir, movePath, newDir, newPath)
                                         : call.Next(call, moveDir, movePath, AT_FDCWD, destination.c_str());
  if (result != 0) return result;
  if (!destination.empty()) {
    // With the permission bits of the file it is to replace, which is still there.
    struct stat there {};
    if (::lstat(target.c_str(), &there) == 0 && S_ISREG(there.st_mode))
      ::chmod(destination.c_str(), there.st_mode & 07777);
    AddReplaced(run, target, old, destination, newPath, IdOf(moved));
  }
  // The name the file had goes when the run ends well.
  if (fromIsReplaced) RemoveReplaced(run, fromReplaced.Old);
  return 0;
}

int Remove(TRunFiles& run, int dir, const char* path, const TRemoveCall& call) {
  if (path == nullptr || (call.Flags & AT_REMOVEDIR) != 0) return call.Next(call, dir, path);
  const TPassThrough inside;
  struct stat info {};
  // A link itself is removed, not followed.
  if (::fstatat(dir, path, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
    return call.Next(call, dir, path);
  if (TRunFiles::TReplaced replaced; FindReplaced(run, IdOf(info), replaced)) {
    // What the run wrote there goes now; the old file when the run ends well.
    if (replaced.Staged.empty()) {
      errno = ENOENT;
      return -1;
    }
    const int result = call.Next(call, AT_FDCWD, replaced.Staged.c_str());
    if (result == 0) RemoveReplaced(run, replaced.Old);
    return result;
  }
  const std::string refusal = ReadFileRefusal(run, info, path, kRemoveRefusal);
  if (!refusal.empty()) {
    Refuse(run, tRefusedInput, refusal);
    return -1;
  }
  return call.Next(call, dir, path);
}

int Truncate(TRunFiles& run, const char* path, off_t length, const TTruncateCall& call) {
  if (path == nullptr) return call.Next(call, path, length);
  const TPassThrough inside;
  struct stat info {};
  if (::stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return call.Next(call, path, length);
  if (TRunFiles::TReplaced replaced; FindReplaced(run, IdOf(info), replaced)) {
    if (replaced.Staged.empty()) {
      errno = ENOENT;
      return -1;
    }
    return call.Next(call, replaced.Staged.c_str(), length);
  }
  const std::string refusal = ReadFileRefusal(run, info, path, nullptr);
  if (!refusal.empty()) {
    Refuse(run, tRefusedInput, refusal);
    return -1;
  }
  if (length >= info.st_size || !HoldsBytesToKeep(run, info, path)) return call.Next(call, path, length);
  // Shortened: the run's file beside it starts with the bytes kept.
  const int in = ::open(path, O_RDONLY | O_CLOEXEC);
  if (in < 0) return -1;
  const int out = Replace(run, in, info, path, O_WRONLY | O_CLOEXEC);
  if (out < 0) return -1;
  off_t offset = 0;
  const int source = ::open(path, O_RDONLY | O_CLOEXEC);
  while (source >= 0 && offset < length) {
    const ssize_t copied = ::copy_file_range(source, &offset, out, nullptr, std::size_t(length - offset), 0);
    if (copied <= 0) break;
  }
  const int error = errno;
  if (source >= 0) ::close(source);
  ::close(out);
  if (offset < length) {
    errno = error != 0 ? error : EIO;
    return -1;
  }
  return 0;
}

void* ThreadStart(void* (*routine)(void*), void* argument) {
  TRunFiles* run = ActiveRun();
  if (run == nullptr) return nullptr;
  return new TThreadStart{routine, argument, run->shared_from_this(), tInput, tOutputSide};
}

void* StartInRun(void* data) {
  // The thread works for the run (as long as the run lasts), on the side it was started from.
  const std::unique_ptr<TThreadStart> start(static_cast<TThreadStart*>(data));
  tRun = start->Run.get();
  tInput = start->Input;
  tOutputSide = start->OutputSide;
  return start->Routine(start->Argument);
}

void FreeThreadStart(void* start) { delete static_cast<TThreadStart*>(start); }

}  // namespace open_guard

// --- The run's end ------------------------------------------------------------------------------

namespace {

// Names for a message: "a", "a and b", "a, b and c"; beyond eight, "and N others".
std::string NameList(const std::vector<std::string>& names) {
  constexpr std::size_t kShown = 8;
  std::string list;
  const std::size_t shown = names.size() > kShown + 1 ? kShown : names.size();
  for (std::size_t i = 0; i < shown; i++) {
    if (i > 0) list += i + 1 == names.size() ? " and " : ", ";
    list += names[i];
  }
  if (shown < names.size()) list += FormatStr(" and %zu others", names.size() - shown);
  return list;
}

// What a truncating open of the old file (at target) would have kept, given to the new file at
// path: the owner and group, every extended attribute (ACLs among them) and the permission bits.
// What the process may not set (another user as owner, trusted.* for an ordinary user) stays as
// the new file was made; an ACL it took from its folder's default, which the old file lacks, goes.
void TakeAttributes(const std::string& path, const std::string& target) {
  struct stat old {};
  if (::lstat(target.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) return;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  // The owner first: a change of owner drops the set-ID bits and file capabilities.
  if (::fchown(fd, old.st_uid, old.st_gid) != 0) ::fchown(fd, uid_t(-1), old.st_gid);
  std::vector<char> names(std::size_t(std::max<ssize_t>(::llistxattr(target.c_str(), nullptr, 0), 0)));
  const ssize_t length = names.empty() ? 0 : ::llistxattr(target.c_str(), names.data(), names.size());
  bool accessAcl = false;
  std::vector<char> value;
  for (ssize_t at = 0; at < length; at += ssize_t(std::strlen(&names[std::size_t(at)])) + 1) {
    const char* name = &names[std::size_t(at)];
    accessAcl = accessAcl || std::strcmp(name, "system.posix_acl_access") == 0;
    const ssize_t size = ::lgetxattr(target.c_str(), name, nullptr, 0);
    if (size < 0) continue;
    value.resize(std::size_t(size) + 1);
    const ssize_t got = ::lgetxattr(target.c_str(), name, value.data(), value.size());
    if (got >= 0) ::fsetxattr(fd, name, value.data(), std::size_t(got), 0);
  }
  if (!accessAcl) ::fremovexattr(fd, "system.posix_acl_access");
  ::fchmod(fd, old.st_mode & 07777);
  ::close(fd);
}

// One name the run's end changes, and how to undo that until every name has changed.
struct TChange {
  const TRunFiles::TReplaced* File;
  std::string Kept;  // the hidden name that holds the old file meanwhile; empty: there was none
  bool Exchanged;    // Kept is the new file's hidden name, the two swapped in one step
};

// Gives file's name what the run wrote there, or removes the old file the run removed, keeping the
// old file under a hidden name (change.Kept). At every moment the name holds either its whole old
// file or its whole new one: the two swap in one step, or where the file system cannot swap, a
// second name holds the old file before the new one takes the name. Only where neither can be
// made is the old file moved aside first. False with errno when the name keeps its old file (or,
// with change.Kept set, when its old file could not be put back there).
bool Change(const TRunFiles::TReplaced& file, TChange& change) {
  change = TChange{&file, {}, false};
  const char* target = file.Target.c_str();
  struct stat now {};
  const bool there = ::lstat(target, &now) == 0;
  if (file.Staged.empty()) {
    // The run removed the name: the old file goes, unless another took its place meanwhile.
    if (!there || IdOf(now) != file.Old) return true;
    const std::string kept = NameBeside(file.Target);
    if (::rename(target, kept.c_str()) != 0) return false;
    change.Kept = kept;
    return true;
  }
  const char* staged = file.Staged.c_str();
  if (!there) return ::rename(staged, target) == 0;
  TakeAttributes(file.Staged, file.Target);
  if (::renameat2(AT_FDCWD, staged, AT_FDCWD, target, RENAME_EXCHANGE) == 0) {
    change.Kept = file.Staged;
    change.Exchanged = true;
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS) return false;
  const std::string kept = NameBeside(file.Target);
  const bool linked = ::link(target, kept.c_str()) == 0;
  if (!linked && ::rename(target, kept.c_str()) != 0) return false;
  change.Kept = kept;
  if (::rename(staged, target) == 0) return true;
  // The old file back; should that fail, change.Kept says where it lies.
  const int error = errno;
  if (linked ? ::unlink(kept.c_str()) == 0 : ::rename(kept.c_str(), target) == 0) change.Kept.clear();
  errno = error;
  return false;
}

// Puts the old file back under its name. False when it stays under change.Kept.
bool Undo(const TChange& change) {
  const char* target = change.File->Target.c_str();
  if (change.Exchanged) {
    if (::renameat2(AT_FDCWD, change.Kept.c_str(), AT_FDCWD, target, RENAME_EXCHANGE) != 0) return false;
    ::unlink(change.Kept.c_str());
    return true;
  }
  if (change.Kept.empty()) return ::unlink(target) == 0 || errno == ENOENT;
  return ::rename(change.Kept.c_str(), target) == 0;
}

}  // namespace

namespace open_guard {

std::string EndReplacements(TRunFiles& run, bool commit) {
  const TPassThrough inside;
  std::vector<TRunFiles::TReplaced> replaced;
  std::string refusal;
  {
    std::lock_guard lock(run.Lock);
    replaced.swap(run.Replaced);
    run.ReplacedByOld.clear();
    // A file the run read, also one that took the name meanwhile, stays whole.
    for (const TRunFiles::TReplaced& file : replaced) {
      if (!commit || !refusal.empty()) break;
      std::vector<TFileId> there{file.Old};
      struct stat now {};
      if (::lstat(file.Target.c_str(), &now) == 0 && IdOf(now) != file.Old) there.push_back(IdOf(now));
      for (const TFileId& id : there)
        if (const auto read = run.Reads.find(id); read != run.Reads.end() && refusal.empty())
          refusal = file.Staged.empty() ? FormatStr(kRemoveRefusal, file.Shown.c_str())
                                        : TReadGuard::Refusal(file.Shown, read->second.Input);
    }
  }
  if (!refusal.empty()) commit = false;
  // Every name takes what the run wrote, or none does: a name that cannot undoes those before it.
  std::vector<TChange> changes;
  const TRunFiles::TReplaced* failed = nullptr;
  int error = 0;
  std::vector<TChange> stranded;  // old files that could not be put back under their names
  for (const TRunFiles::TReplaced& file : replaced) {
    if (!commit || failed != nullptr) break;
    TChange change;
    if (Change(file, change)) {
      changes.push_back(change);
      continue;
    }
    error = errno;
    failed = &file;
    if (!change.Kept.empty()) stranded.push_back(change);
  }
  if (failed != nullptr) {
    for (auto change = changes.rbegin(); change != changes.rend(); ++change)
      if (!Undo(*change)) stranded.push_back(*change);
    changes.clear();
  }
  // The old files go once every name has changed; the new ones of a run that changed none (but no
  // hidden name that still holds an old file).
  for (const TChange& change : changes)
    if (!change.Kept.empty()) ::unlink(change.Kept.c_str());
  if (!commit || failed != nullptr)
    for (const TRunFiles::TReplaced& file : replaced)
      if (!file.Staged.empty() && std::none_of(stranded.begin(), stranded.end(), [&](const TChange& change) {
            return change.Kept == file.Staged;
          }))
        ::unlink(file.Staged.c_str());
  if (failed == nullptr) return refusal;
  refusal = FormatStr("Output %s could not take what this conversion wrote (%s); ", failed->Shown.c_str(),
                      std::strerror(error));
  if (replaced.size() == 1) {
    refusal += "the old file is kept";
  } else {
    std::vector<std::string> names;
    for (const TRunFiles::TReplaced& file : replaced) names.push_back(file.Shown);
    refusal += FormatStr("no file was replaced: the old %s are kept", NameList(names).c_str());
  }
  std::vector<std::string> where;
  for (const TChange& change : stranded)
    where.push_back(FormatStr("%s (it lies in %s)", change.File->Shown.c_str(), change.Kept.c_str()));
  if (!where.empty()) refusal += FormatStr("; the old file of %s could not be put back", NameList(where).c_str());
  return refusal;
}

std::string KeptUntilWhole(TRunFiles& run) {
  std::vector<std::string> names;
  {
    std::lock_guard lock(run.Lock);
    for (const TRunFiles::TReplaced& file : run.Replaced)
      if (!file.Staged.empty()) names.push_back(file.Shown);
  }
  if (names.empty()) return {};
  return names.size() == 1
             ? FormatStr(
                   "The old file %s is kept until the new one is whole: the disk needs room for both "
                   "while the conversion runs",
                   names[0].c_str())
             : FormatStr(
                   "The old files %s are kept until the new ones are whole: the disk needs room for "
                   "both while the conversion runs",
                   NameList(names).c_str());
}

// --- The program's entry points -----------------------------------------------------------------

void SetEntryPointsChecked(bool reached, const char* why) {
  gEntryPointsWhy.store(why != nullptr ? why : "");
  gEntryPoints.store(reached ? 1 : 2);
}

std::string EntryPointsProblem() {
  switch (gEntryPoints.load()) {
    case 1:
      return {};
    case 2:
      return FormatStr("The open check does not reach the libraries (%s): no conversion runs without it",
                       gEntryPointsWhy.load());
    default:
      return "The open check is not linked into this program: no conversion runs without it";
  }
}

}  // namespace open_guard

}  // namespace media
