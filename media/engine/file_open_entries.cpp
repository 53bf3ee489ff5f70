// The process's own open, fopen, truncate, rename, unlink and pthread_create: the entry points of
// the open check (file_open_guard.h). Only the programs that run the engine link them
// (media_engine_entry_points in media/engine/CMakeLists.txt), and they export them, so that
// FFmpeg's libraries, loaded at run time, and the libraries they use (x264, x265, libvmaf,
// fontconfig...) reach them first whatever road opens a file: a muxer, a filter's dump file, an
// encoder's statistics, a demuxer's later open. Each forwards to the next definition through
// dlsym(RTLD_NEXT): the sanitizers' interceptors when they are linked in, then the C library's.
// The C library's own functions call its internal entry points, so fopen is checked here itself.
//
// At its start the program checks that the libraries reach them (dlsym(RTLD_DEFAULT, name) is the
// definition here) and ends with a message otherwise: a change of the link must not turn the
// check off unseen. The engine refuses to open anything in a program without them.

// Our definitions of open and its kin replace the C library's; the checked inline forms of
// _FORTIFY_SOURCE would stand in their way.
#undef _FORTIFY_SOURCE

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "media/engine/file_open_guard.h"

namespace {

using media::TRunFiles;
namespace guard = media::open_guard;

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

#define GUARD_NEXT(type, name)                                 \
  ([]() -> type {                                              \
    static std::atomic<type> cache{nullptr};                   \
    return NextOf<type>("__interceptor_" #name, #name, cache); \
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

template <typename F>
F As(void* function) {
  return reinterpret_cast<F>(function);
}

// How the checks call each next definition with a name of their own.
int CallOpen(const guard::TOpenCall& c, const char* path, int flags) {
  return As<TOpenFn>(c.Function)(path, flags, c.Mode);
}
int CallOpenAt(const guard::TOpenCall& c, const char* path, int flags) {
  return As<TOpenAtFn>(c.Function)(c.Dir, path, flags, c.Mode);
}
int CallOpen2(const guard::TOpenCall& c, const char* path, int flags) {
  return As<TOpen2Fn>(c.Function)(path, flags);
}
int CallOpenAt2(const guard::TOpenCall& c, const char* path, int flags) {
  return As<TOpenAt2Fn>(c.Function)(c.Dir, path, flags);
}
FILE* CallFopen(const guard::TFopenCall& c, const char* path, const char* mode) {
  return As<TFopenFn>(c.Function)(path, mode);
}
FILE* CallFreopen(const guard::TFreopenCall& c, const char* path, const char* mode, FILE* stream) {
  return As<TFreopenFn>(c.Function)(path, mode, stream);
}
int CallTruncate(const guard::TTruncateCall& c, const char* path, off_t length) {
  return As<TTruncateFn>(c.Function)(path, length);
}
// rename takes names from the working folder only: a folder of the check's (AT_FDCWD with an
// absolute name) is one.
int CallRename(const guard::TRenameCall& c, int oldDir, const char* oldPath, int newDir,
               const char* newPath) {
  if ((oldDir == AT_FDCWD || oldPath[0] == '/') && (newDir == AT_FDCWD || newPath[0] == '/'))
    return As<TRenameFn>(c.Function)(oldPath, newPath);
  errno = EINVAL;
  return -1;
}
int CallRenameAt(const guard::TRenameCall& c, int oldDir, const char* oldPath, int newDir,
                 const char* newPath) {
  return As<TRenameAtFn>(c.Function)(oldDir, oldPath, newDir, newPath);
}
int CallRenameAt2(const guard::TRenameCall& c, int oldDir, const char* oldPath, int newDir,
                  const char* newPath) {
  return As<TRenameAt2Fn>(c.Function)(oldDir, oldPath, newDir, newPath, c.Flags);
}
int CallUnlink(const guard::TRemoveCall& c, int dir, const char* path) {
  if (dir != AT_FDCWD && path[0] != '/') {
    errno = EINVAL;
    return -1;
  }
  return As<TUnlinkFn>(c.Function)(path);
}
int CallUnlinkAt(const guard::TRemoveCall& c, int dir, const char* path) {
  return As<TUnlinkAtFn>(c.Function)(dir, path, c.Flags);
}

mode_t ModeArgument(int flags, va_list args) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? mode_t(va_arg(args, int)) : 0;
}

void* Address(TOpenFn f) { return reinterpret_cast<void*>(f); }

}  // namespace

extern "C" {

// Named by the link of the programs that run the engine, which so take this file in.
__attribute__((visibility("default"))) void media_open_check_entry_points() {}

// open, open64, openat and openat64: the mode is there with O_CREAT or O_TMPFILE.
#define GUARD_OPEN(name)                                                              \
  __attribute__((visibility("default"))) int name(const char* path, int flags, ...) { \
    va_list args;                                                                     \
    va_start(args, flags);                                                            \
    const mode_t mode = ModeArgument(flags, args);                                    \
    va_end(args);                                                                     \
    const TOpenFn next = GUARD_NEXT(TOpenFn, name);                                   \
    TRunFiles* run = guard::ActiveRun();                                              \
    if (run == nullptr) return next(path, flags, mode);                               \
    return guard::Open(*run, path, flags, {CallOpen, Address(next), AT_FDCWD, mode}); \
  }
#define GUARD_OPENAT(name)                                                                         \
  __attribute__((visibility("default"))) int name(int dir, const char* path, int flags, ...) {     \
    va_list args;                                                                                  \
    va_start(args, flags);                                                                         \
    const mode_t mode = ModeArgument(flags, args);                                                 \
    va_end(args);                                                                                  \
    const TOpenAtFn next = GUARD_NEXT(TOpenAtFn, name);                                            \
    TRunFiles* run = guard::ActiveRun();                                                           \
    if (run == nullptr) return next(dir, path, flags, mode);                                       \
    return guard::Open(*run, path, flags, {CallOpenAt, reinterpret_cast<void*>(next), dir, mode}); \
  }
// The checked forms that _FORTIFY_SOURCE builds call.
#define GUARD_OPEN2(name)                                                                           \
  __attribute__((visibility("default"))) int name(const char* path, int flags) {                    \
    const TOpen2Fn next = GUARD_NEXT(TOpen2Fn, name);                                               \
    TRunFiles* run = guard::ActiveRun();                                                            \
    if (run == nullptr) return next(path, flags);                                                   \
    return guard::Open(*run, path, flags, {CallOpen2, reinterpret_cast<void*>(next), AT_FDCWD, 0}); \
  }
#define GUARD_OPENAT2(name)                                                                      \
  __attribute__((visibility("default"))) int name(int dir, const char* path, int flags) {        \
    const TOpenAt2Fn next = GUARD_NEXT(TOpenAt2Fn, name);                                        \
    TRunFiles* run = guard::ActiveRun();                                                         \
    if (run == nullptr) return next(dir, path, flags);                                           \
    return guard::Open(*run, path, flags, {CallOpenAt2, reinterpret_cast<void*>(next), dir, 0}); \
  }

GUARD_OPEN(open)
GUARD_OPEN(open64)
GUARD_OPENAT(openat)
GUARD_OPENAT(openat64)
GUARD_OPEN2(__open_2)
GUARD_OPEN2(__open64_2)
GUARD_OPENAT2(__openat_2)
GUARD_OPENAT2(__openat64_2)

#define GUARD_CREAT(name, openName)                                                   \
  __attribute__((visibility("default"))) int name(const char* path, mode_t mode) {    \
    const TOpenFn next = GUARD_NEXT(TOpenFn, openName);                               \
    const int flags = O_CREAT | O_WRONLY | O_TRUNC;                                   \
    TRunFiles* run = guard::ActiveRun();                                              \
    if (run == nullptr) return next(path, flags, mode);                               \
    return guard::Open(*run, path, flags, {CallOpen, Address(next), AT_FDCWD, mode}); \
  }

GUARD_CREAT(creat, open)
GUARD_CREAT(creat64, open64)

#define GUARD_FOPEN(name, openName)                                                       \
  __attribute__((visibility("default"))) FILE* name(const char* path, const char* mode) { \
    const TFopenFn next = GUARD_NEXT(TFopenFn, name);                                     \
    TRunFiles* run = guard::ActiveRun();                                                  \
    if (run == nullptr) return next(path, mode);                                          \
    const TOpenFn nextOpen = GUARD_NEXT(TOpenFn, openName);                               \
    return guard::Fopen(*run, path, mode, {CallFopen, reinterpret_cast<void*>(next)},     \
                        {CallOpen, Address(nextOpen), AT_FDCWD, 0666});                   \
  }

GUARD_FOPEN(fopen, open)
GUARD_FOPEN(fopen64, open64)

#define GUARD_FREOPEN(name, openName)                                                                   \
  __attribute__((visibility("default"))) FILE* name(const char* path, const char* mode, FILE* stream) { \
    const TFreopenFn next = GUARD_NEXT(TFreopenFn, name);                                               \
    TRunFiles* run = guard::ActiveRun();                                                                \
    if (run == nullptr) return next(path, mode, stream);                                                \
    const TOpenFn nextOpen = GUARD_NEXT(TOpenFn, openName);                                             \
    return guard::Freopen(*run, path, mode, stream, {CallFreopen, reinterpret_cast<void*>(next)},       \
                          {CallOpen, Address(nextOpen), AT_FDCWD, 0666});                               \
  }

GUARD_FREOPEN(freopen, open)
GUARD_FREOPEN(freopen64, open64)

#define GUARD_TRUNCATE(name)                                                                   \
  __attribute__((visibility("default"))) int name(const char* path, off_t length) {            \
    const TTruncateFn next = GUARD_NEXT(TTruncateFn, name);                                    \
    TRunFiles* run = guard::ActiveRun();                                                       \
    if (run == nullptr) return next(path, length);                                             \
    return guard::Truncate(*run, path, length, {CallTruncate, reinterpret_cast<void*>(next)}); \
  }

GUARD_TRUNCATE(truncate)
GUARD_TRUNCATE(truncate64)

__attribute__((visibility("default"))) int rename(const char* oldPath, const char* newPath) {
  const TRenameFn next = GUARD_NEXT(TRenameFn, rename);
  TRunFiles* run = guard::ActiveRun();
  if (run == nullptr) return next(oldPath, newPath);
  return guard::Rename(*run, AT_FDCWD, oldPath, AT_FDCWD, newPath,
                       {CallRename, reinterpret_cast<void*>(next), 0});
}

__attribute__((visibility("default"))) int renameat(int oldDir, const char* oldPath, int newDir,
                                                    const char* newPath) {
  const TRenameAtFn next = GUARD_NEXT(TRenameAtFn, renameat);
  TRunFiles* run = guard::ActiveRun();
  if (run == nullptr) return next(oldDir, oldPath, newDir, newPath);
  return guard::Rename(*run, oldDir, oldPath, newDir, newPath,
                       {CallRenameAt, reinterpret_cast<void*>(next), 0});
}

__attribute__((visibility("default"))) int renameat2(int oldDir, const char* oldPath, int newDir,
                                                     const char* newPath, unsigned flags) {
  const TRenameAt2Fn next = GUARD_NEXT(TRenameAt2Fn, renameat2);
  TRunFiles* run = guard::ActiveRun();
  if (run == nullptr) return next(oldDir, oldPath, newDir, newPath, flags);
  return guard::Rename(*run, oldDir, oldPath, newDir, newPath,
                       {CallRenameAt2, reinterpret_cast<void*>(next), flags});
}

__attribute__((visibility("default"))) int unlink(const char* path) {
  const TUnlinkFn next = GUARD_NEXT(TUnlinkFn, unlink);
  TRunFiles* run = guard::ActiveRun();
  if (run == nullptr) return next(path);
  return guard::Remove(*run, AT_FDCWD, path, {CallUnlink, reinterpret_cast<void*>(next), 0});
}

__attribute__((visibility("default"))) int unlinkat(int dir, const char* path, int flags) {
  const TUnlinkAtFn next = GUARD_NEXT(TUnlinkAtFn, unlinkat);
  TRunFiles* run = guard::ActiveRun();
  if (run == nullptr) return next(dir, path, flags);
  return guard::Remove(*run, dir, path, {CallUnlinkAt, reinterpret_cast<void*>(next), flags});
}

__attribute__((visibility("default"))) int remove(const char* path) {
  const TUnlinkFn next = GUARD_NEXT(TUnlinkFn, remove);
  TRunFiles* run = guard::ActiveRun();
  if (run == nullptr) return next(path);
  return guard::Remove(*run, AT_FDCWD, path, {CallUnlink, reinterpret_cast<void*>(next), 0});
}

// A thread started by a thread of a run works for the run too (codec, filter and encoder library
// threads), as long as the run lasts.
__attribute__((visibility("default"))) int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                                                          void* (*routine)(void*), void* argument) {
  const TThreadFn next = GUARD_NEXT(TThreadFn, pthread_create);
  void* start = guard::ThreadStart(routine, argument);
  if (start == nullptr) return next(thread, attributes, routine, argument);
  const int result = next(thread, attributes, guard::StartInRun, start);
  if (result != 0) guard::FreeThreadStart(start);
  return result;
}

}  // extern "C"

namespace {

// At the program's start: every entry point above is the one the libraries reach.
__attribute__((constructor)) void CheckEntryPoints() {
  struct TEntry {
    const char* Name;
    void* Ours;
  };
  const TEntry entries[] = {
      {"open", reinterpret_cast<void*>(&open)},
      {"open64", reinterpret_cast<void*>(&open64)},
      {"openat", reinterpret_cast<void*>(&openat)},
      {"openat64", reinterpret_cast<void*>(&openat64)},
      {"__open_2", reinterpret_cast<void*>(&__open_2)},
      {"__open64_2", reinterpret_cast<void*>(&__open64_2)},
      {"__openat_2", reinterpret_cast<void*>(&__openat_2)},
      {"__openat64_2", reinterpret_cast<void*>(&__openat64_2)},
      {"creat", reinterpret_cast<void*>(&creat)},
      {"creat64", reinterpret_cast<void*>(&creat64)},
      {"fopen", reinterpret_cast<void*>(&fopen)},
      {"fopen64", reinterpret_cast<void*>(&fopen64)},
      {"freopen", reinterpret_cast<void*>(&freopen)},
      {"freopen64", reinterpret_cast<void*>(&freopen64)},
      {"truncate", reinterpret_cast<void*>(&truncate)},
      {"truncate64", reinterpret_cast<void*>(&truncate64)},
      {"rename", reinterpret_cast<void*>(&rename)},
      {"renameat", reinterpret_cast<void*>(&renameat)},
      {"renameat2", reinterpret_cast<void*>(&renameat2)},
      {"unlink", reinterpret_cast<void*>(&unlink)},
      {"unlinkat", reinterpret_cast<void*>(&unlinkat)},
      {"remove", reinterpret_cast<void*>(&remove)},
      {"pthread_create", reinterpret_cast<void*>(&pthread_create)},
  };
  for (const TEntry& entry : entries) {
    void* reached = ::dlsym(RTLD_DEFAULT, entry.Name);
    if (reached == entry.Ours) continue;
    Dl_info where{};
    const char* library = reached != nullptr && ::dladdr(reached, &where) != 0 && where.dli_fname != nullptr
                              ? where.dli_fname
                              : "nothing";
    static char why[512];
    std::snprintf(why, sizeof why, "%s reaches %s, not this program", entry.Name, library);
    guard::SetEntryPointsChecked(false, why);
    std::fprintf(stderr,
                 "The open check of the conversion engine is not in place: %s. The program must export its "
                 "own %s; it ends here.\n",
                 why, entry.Name);
    std::_Exit(70);
  }
  guard::SetEntryPointsChecked(true, nullptr);
}

}  // namespace
