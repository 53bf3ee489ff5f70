// The open check of a run (file_open_guard.h): the process's own entry points for opening,
// truncating, renaming and removing files. The program exports them (media/engine/CMakeLists.txt),
// so FFmpeg's libraries, loaded at run time, and the libraries they use (x264, x265, libvmaf,
// fontconfig...) reach them first whatever road opens a file: a muxer, a filter's dump file, an
// encoder's statistics, a demuxer's later open. Each forwards to the next definition through
// dlsym(RTLD_NEXT): the sanitizers' interceptors when they are linked in, then the C library's.
//
// A thread that works for no run passes straight through (one thread-local load). On a thread of
// a run:
// - an open for writing is made without O_TRUNC, the file the descriptor holds is compared with
//   the files the run reads, and only then truncated: a name swapped between a check by name and
//   the open still leads to the checked file;
// - an open for reading records the file as read (for the input the thread opens, or -1), and
//   refuses a file the run writes;
// - truncate, rename (onto, or of, a read file) and unlink are refused for a file the run reads.
// A refusal sets errno to EEXIST and keeps its text in the run's files, which makes the run fail.
// The C library's own functions call its internal entry points, so fopen is checked here itself;
// the check's own calls pass through.

// Our definitions of open and its kin replace the C library's; the checked inline forms of
// _FORTIFY_SOURCE would stand in their way.
#undef _FORTIFY_SOURCE

#include "media/engine/file_open_guard.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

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

// The definition an entry point forwards to. A sanitizer whose run-time is linked into the
// program (clang's) defines its interceptors there as weak symbols, which ours replace, so the
// next definition would skip them: its interceptor, exported as __interceptor_NAME, comes first.
// A run-time of its own (gcc's libasan.so, libtsan.so) is the next definition anyway.
template <typename F>
F NextOf(const char* interceptor, const char* name, std::atomic<F>& cache) {
  F next = cache.load(std::memory_order_acquire);
  if (next == nullptr) {
    next = reinterpret_cast<F>(::dlsym(RTLD_DEFAULT, interceptor));
    if (next == nullptr) next = reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
    if (next == nullptr) std::abort();  // the C library defines every one of them
    cache.store(next, std::memory_order_release);
  }
  return next;
}

#define GUARD_NEXT(type, name)                                                \
  ([]() -> type {                                                             \
    static std::atomic<type> cache{nullptr};                                  \
    return media::NextOf<type>("__interceptor_" #name, #name, cache);         \
  }())

using TOpenFn = int (*)(const char*, int, ...);
using TOpenAtFn = int (*)(int, const char*, int, ...);
using TOpen2Fn = int (*)(const char*, int);
using TOpenAt2Fn = int (*)(int, const char*, int);
using TFopenFn = FILE* (*)(const char*, const char*);
using TFreopenFn = FILE* (*)(const char*, const char*, FILE*);
using TTruncateFn = int (*)(const char*, off_t);
using TRenameFn = int (*)(const char*, const char*);
using TRenameAtFn = int (*)(int, const char*, int, const char*);
using TRenameAt2Fn = int (*)(int, const char*, int, const char*, unsigned);
using TUnlinkFn = int (*)(const char*);
using TUnlinkAtFn = int (*)(int, const char*, int);
using TThreadFn = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

// The check's own calls (stat, fdopen, the C++ library) pass through.
class TInside {
 public:
  TInside() : FPrevious(tInside) { tInside = true; }
  ~TInside() { tInside = FPrevious; }

 private:
  bool FPrevious;
};

TRunFiles* ActiveRun() { return tInside ? nullptr : tRun; }

void Refuse(TRunFiles& run, int input, const std::string& text) {
  run.Note(text);
  tRefused = true;
  tRefusedInput = input;
  errno = EEXIST;
}

// The name a descriptor's file has now, for the record and messages.
std::string HeldName(int fd, const char* path) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[4096];
  const ssize_t length = ::readlink(link, target, sizeof target - 1);
  return length > 0 ? std::string(target, std::size_t(length)) : std::string(path);
}

// The user's cache folder holds the libraries' own files (fontconfig's and shader caches), which
// they read, write, read back and replace as they see fit: no file of the user's that a run reads
// or writes.
bool InCacheFolder(const std::string& name) {
  std::string folder;
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && cache[0] == '/')
    folder = cache;
  else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
    folder = std::string(home) + "/.cache";
  else
    return false;
  return name.size() > folder.size() && name.compare(0, folder.size(), folder) == 0 &&
         name[folder.size()] == '/';
}

// After an open for writing (made without O_TRUNC): true, with the refusal kept, when the file
// the descriptor holds is one the run reads; else the file is truncated when asked and recorded
// as written. Also true, with errno, when the truncation fails.
bool WriteRefused(TRunFiles& run, int fd, const char* path, bool truncate) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  TRunFiles::TFile file;
  if (run.FindRead(info.st_dev, info.st_ino, file)) {
    Refuse(run, file.Input, TReadGuard::Refusal(path, file.Input));
    return true;
  }
  if (truncate && info.st_size != 0 && ::ftruncate(fd, 0) != 0) return true;
  const std::string name = HeldName(fd, path);
  if (!InCacheFolder(name)) run.AddWritten(info.st_dev, info.st_ino, name);
  return false;
}

// After an open for reading: true, with the refusal kept, when the file is one the run writes
// (an input that would read the run's own output); else it is recorded as read.
bool ReadRefused(TRunFiles& run, int fd, const char* path) {
  if (tOutputSide) return false;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  if (run.IsWritten(info.st_dev, info.st_ino)) {
    Refuse(run, -2, FormatStr("Input %s is a file this conversion writes - exiting", path));
    return true;
  }
  const std::string name = HeldName(fd, path);
  if (!InCacheFolder(name)) run.AddRead(info.st_dev, info.st_ino, tInput, name);
  return false;
}

// open and its kin: open(flags) opens with the flags given.
template <typename Open>
int GuardedOpen(const char* path, int flags, Open&& open) {
  TRunFiles* run = ActiveRun();
  if (run == nullptr || path == nullptr || (flags & O_PATH) != 0) return open(flags);
  const TInside inside;
  const int access = flags & O_ACCMODE;
  const bool writes = access != O_RDONLY;
  const int fd = open(writes ? flags & ~O_TRUNC : flags);
  if (fd < 0) return fd;
  if (writes ? WriteRefused(*run, fd, path, (flags & O_TRUNC) != 0) : ReadRefused(*run, fd, path)) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

mode_t ModeArgument(int flags, va_list args) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? mode_t(va_arg(args, int)) : 0;
}

FILE* GuardedFopen(const char* path, const char* mode, TFopenFn next, TOpenFn nextOpen) {
  TRunFiles* run = ActiveRun();
  if (run == nullptr || path == nullptr || mode == nullptr) return next(path, mode);
  const TInside inside;
  const bool update = std::strchr(mode, '+') != nullptr;
  if (mode[0] == 'r' && !update) {
    FILE* stream = next(path, mode);
    if (stream != nullptr && ReadRefused(*run, ::fileno(stream), path)) {
      std::fclose(stream);
      errno = EEXIST;
      return nullptr;
    }
    return stream;
  }
  // For writing: opened without truncating, checked, truncated, then a stream over it.
  int flags = update ? O_RDWR : O_WRONLY;
  if (mode[0] == 'w') flags |= O_CREAT;
  if (mode[0] == 'a') flags |= O_CREAT | O_APPEND;
  if (std::strchr(mode, 'x') != nullptr) flags |= O_EXCL;
  if (std::strchr(mode, 'e') != nullptr) flags |= O_CLOEXEC;
  const int fd = nextOpen(path, flags, 0666);
  if (fd < 0) return nullptr;
  FILE* stream = nullptr;
  if (!WriteRefused(*run, fd, path, mode[0] == 'w')) stream = ::fdopen(fd, mode);
  if (stream == nullptr) {
    const int error = errno;
    ::close(fd);
    errno = error;
  }
  return stream;
}

// The refusal for path (followed or not) when it is a file the run reads; empty otherwise.
std::string ReadFileRefusal(TRunFiles& run, int dirfd, const char* path, bool follow, const char* format) {
  struct stat info {};
  if (path == nullptr || ::fstatat(dirfd, path, &info, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(info.st_mode))
    return {};
  TRunFiles::TFile file;
  if (!run.FindRead(info.st_dev, info.st_ino, file)) return {};
  tRefusedInput = file.Input;
  return format == nullptr ? TReadGuard::Refusal(path, file.Input) : FormatStr(format, path);
}

const char* const kRemoveRefusal = "Removing %s, a file this conversion reads, refused - exiting";

// rename and its kin: refused onto a file the run reads, and for a file the run reads itself.
template <typename Rename>
int GuardedRename(int oldDir, const char* oldPath, int newDir, const char* newPath, Rename&& rename) {
  TRunFiles* run = ActiveRun();
  if (run == nullptr) return rename();
  const TInside inside;
  std::string refusal = ReadFileRefusal(*run, newDir, newPath, false, nullptr);
  if (refusal.empty()) refusal = ReadFileRefusal(*run, oldDir, oldPath, false, kRemoveRefusal);
  if (!refusal.empty()) {
    Refuse(*run, tRefusedInput, refusal);
    return -1;
  }
  return rename();
}

// unlink and truncate: refused for a file the run reads (a link itself is removed, not followed;
// truncate follows it).
template <typename Call>
int GuardedByName(int dir, const char* path, bool follow, const char* format, Call&& call) {
  TRunFiles* run = ActiveRun();
  if (run == nullptr) return call();
  const TInside inside;
  const std::string refusal = ReadFileRefusal(*run, dir, path, follow, format);
  if (!refusal.empty()) {
    Refuse(*run, tRefusedInput, refusal);
    return -1;
  }
  return call();
}

template <typename Remove>
int GuardedRemove(int dir, const char* path, Remove&& remove) {
  return GuardedByName(dir, path, false, kRemoveRefusal, remove);
}

template <typename Truncate>
int GuardedTruncate(const char* path, Truncate&& truncate) {
  return GuardedByName(AT_FDCWD, path, true, nullptr, truncate);
}

// A thread started by a thread of a run works for the run too (codec, filter and encoder
// library threads), as long as it runs.
struct TThreadStart {
  void* (*Routine)(void*);
  void* Argument;
  std::shared_ptr<TRunFiles> Run;
};

void* StartInRun(void* data) {
  const std::unique_ptr<TThreadStart> start(static_cast<TThreadStart*>(data));
  tRun = start->Run.get();
  return start->Routine(start->Argument);
}

}  // namespace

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

}  // namespace open_guard

}  // namespace media

using media::GuardedFopen;
using media::GuardedOpen;
using media::GuardedRemove;
using media::GuardedRename;
using media::GuardedTruncate;
using media::ModeArgument;
using media::TFopenFn;
using media::TFreopenFn;
using media::TOpen2Fn;
using media::TOpenAt2Fn;
using media::TOpenAtFn;
using media::TOpenFn;
using media::TRenameAt2Fn;
using media::TRenameAtFn;
using media::TRenameFn;
using media::TThreadFn;
using media::TTruncateFn;
using media::TUnlinkAtFn;
using media::TUnlinkFn;

extern "C" {

// open, open64, openat and openat64: the mode is there with O_CREAT or O_TMPFILE.
#define GUARD_OPEN(name)                                                              \
  __attribute__((visibility("default"))) int name(const char* path, int flags, ...) { \
    va_list args;                                                                     \
    va_start(args, flags);                                                            \
    const mode_t mode = ModeArgument(flags, args);                                    \
    va_end(args);                                                                     \
    const TOpenFn next = GUARD_NEXT(TOpenFn, name);                                   \
    return GuardedOpen(path, flags, [&](int f) { return next(path, f, mode); });      \
  }
#define GUARD_OPENAT(name)                                                                     \
  __attribute__((visibility("default"))) int name(int dir, const char* path, int flags, ...) { \
    va_list args;                                                                              \
    va_start(args, flags);                                                                     \
    const mode_t mode = ModeArgument(flags, args);                                             \
    va_end(args);                                                                              \
    const TOpenAtFn next = GUARD_NEXT(TOpenAtFn, name);                                        \
    return GuardedOpen(path, flags, [&](int f) { return next(dir, path, f, mode); });          \
  }
// The checked forms that _FORTIFY_SOURCE builds call.
#define GUARD_OPEN2(name)                                                        \
  __attribute__((visibility("default"))) int name(const char* path, int flags) { \
    const TOpen2Fn next = GUARD_NEXT(TOpen2Fn, name);                            \
    return GuardedOpen(path, flags, [&](int f) { return next(path, f); });       \
  }
#define GUARD_OPENAT2(name)                                                               \
  __attribute__((visibility("default"))) int name(int dir, const char* path, int flags) { \
    const TOpenAt2Fn next = GUARD_NEXT(TOpenAt2Fn, name);                                 \
    return GuardedOpen(path, flags, [&](int f) { return next(dir, path, f); });           \
  }

GUARD_OPEN(open)
GUARD_OPEN(open64)
GUARD_OPENAT(openat)
GUARD_OPENAT(openat64)
GUARD_OPEN2(__open_2)
GUARD_OPEN2(__open64_2)
GUARD_OPENAT2(__openat_2)
GUARD_OPENAT2(__openat64_2)

__attribute__((visibility("default"))) int creat(const char* path, mode_t mode) {
  const TOpenFn next = GUARD_NEXT(TOpenFn, open);
  const int flags = O_CREAT | O_WRONLY | O_TRUNC;
  return GuardedOpen(path, flags, [&](int f) { return next(path, f, mode); });
}

__attribute__((visibility("default"))) int creat64(const char* path, mode_t mode) {
  const TOpenFn next = GUARD_NEXT(TOpenFn, open64);
  const int flags = O_CREAT | O_WRONLY | O_TRUNC;
  return GuardedOpen(path, flags, [&](int f) { return next(path, f, mode); });
}

__attribute__((visibility("default"))) FILE* fopen(const char* path, const char* mode) {
  return GuardedFopen(path, mode, GUARD_NEXT(TFopenFn, fopen), GUARD_NEXT(TOpenFn, open));
}

__attribute__((visibility("default"))) FILE* fopen64(const char* path, const char* mode) {
  return GuardedFopen(path, mode, GUARD_NEXT(TFopenFn, fopen64), GUARD_NEXT(TOpenFn, open64));
}

// freopen keeps its stream, so it is checked by name before.
#define GUARD_FREOPEN(name)                                                                             \
  __attribute__((visibility("default"))) FILE* name(const char* path, const char* mode, FILE* stream) { \
    const TFreopenFn next = GUARD_NEXT(TFreopenFn, name);                                               \
    if (path == nullptr || mode == nullptr || (mode[0] == 'r' && std::strchr(mode, '+') == nullptr))    \
      return next(path, mode, stream);                                                                  \
    return GuardedTruncate(path, [] { return 0; }) != 0 ? nullptr : next(path, mode, stream);           \
  }

GUARD_FREOPEN(freopen)
GUARD_FREOPEN(freopen64)

__attribute__((visibility("default"))) int truncate(const char* path, off_t length) {
  const TTruncateFn next = GUARD_NEXT(TTruncateFn, truncate);
  return GuardedTruncate(path, [&] { return next(path, length); });
}

__attribute__((visibility("default"))) int truncate64(const char* path, off_t length) {
  const TTruncateFn next = GUARD_NEXT(TTruncateFn, truncate64);
  return GuardedTruncate(path, [&] { return next(path, length); });
}

__attribute__((visibility("default"))) int rename(const char* oldPath, const char* newPath) {
  const TRenameFn next = GUARD_NEXT(TRenameFn, rename);
  return GuardedRename(AT_FDCWD, oldPath, AT_FDCWD, newPath, [&] { return next(oldPath, newPath); });
}

__attribute__((visibility("default"))) int renameat(int oldDir, const char* oldPath, int newDir,
                                                    const char* newPath) {
  const TRenameAtFn next = GUARD_NEXT(TRenameAtFn, renameat);
  return GuardedRename(oldDir, oldPath, newDir, newPath, [&] { return next(oldDir, oldPath, newDir, newPath); });
}

__attribute__((visibility("default"))) int renameat2(int oldDir, const char* oldPath, int newDir,
                                                     const char* newPath, unsigned flags) {
  const TRenameAt2Fn next = GUARD_NEXT(TRenameAt2Fn, renameat2);
  return GuardedRename(oldDir, oldPath, newDir, newPath,
                       [&] { return next(oldDir, oldPath, newDir, newPath, flags); });
}

__attribute__((visibility("default"))) int unlink(const char* path) {
  const TUnlinkFn next = GUARD_NEXT(TUnlinkFn, unlink);
  return GuardedRemove(AT_FDCWD, path, [&] { return next(path); });
}

__attribute__((visibility("default"))) int unlinkat(int dir, const char* path, int flags) {
  const TUnlinkAtFn next = GUARD_NEXT(TUnlinkAtFn, unlinkat);
  if ((flags & AT_REMOVEDIR) != 0) return next(dir, path, flags);
  return GuardedRemove(dir, path, [&] { return next(dir, path, flags); });
}

__attribute__((visibility("default"))) int remove(const char* path) {
  const TUnlinkFn next = GUARD_NEXT(TUnlinkFn, remove);
  return GuardedRemove(AT_FDCWD, path, [&] { return next(path); });
}

__attribute__((visibility("default"))) int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                                                          void* (*routine)(void*), void* argument) {
  const TThreadFn next = GUARD_NEXT(TThreadFn, pthread_create);
  media::TRunFiles* run = media::tRun;
  if (run == nullptr) return next(thread, attributes, routine, argument);
  auto* start = new media::TThreadStart{routine, argument, run->shared_from_this()};
  const int result = next(thread, attributes, media::StartInRun, start);
  if (result != 0) delete start;
  return result;
}

}  // extern "C"
