#pragma once
// The open check of a run (file_open_guard.cpp): which run, input and side the calling thread
// works for, the refusal of its last open, and the checks themselves. TReadGuard's scopes set the
// thread's state; the process's own open, fopen, truncate, rename, unlink and pthread_create
// (file_open_entries.cpp, linked only into the programs that run the engine) call the checks.

#include <sys/types.h>

#include <cstdio>
#include <string>

#include "media/engine/read_guard.h"

namespace media::open_guard {

/// The run the calling thread works for, or null.
TRunFiles* ThreadRun();
/// Sets the calling thread's run; returns the previous one.
TRunFiles* SetThreadRun(TRunFiles* run);
/// The input file the calling thread reads for (-1: none); returns the previous one.
int SetThreadInput(int input);
/// Whether the calling thread opens files for an output; returns the previous value.
bool SetThreadOutputSide(bool output);
/// Forgets the refusal of the calling thread's last open.
void ClearRefusal();
/// Whether an open of the calling thread was refused since ClearRefusal, and for which input's
/// file (-1: a file the run reads for another reason; -2: a file the run writes; -3: a file with
/// bytes that no new file can be made beside, the run's refusal says why).
bool Refused(int& input);

/// The run whose files the calling thread's opens are checked against: none outside a run, in
/// the check's own calls, and once the thread's run has ended.
TRunFiles* ActiveRun();

/// While alive, the calling thread's opens pass straight through (the check's own calls).
class TPassThrough {
 public:
  TPassThrough();
  ~TPassThrough();
  TPassThrough(const TPassThrough&) = delete;
  TPassThrough& operator=(const TPassThrough&) = delete;

 private:
  bool FPrevious;
};

// --- The checks, for the entry points ---------------------------------------------------------
// Each is called with the calling thread's active run and a way to call the next definition of
// its entry point (the C library's, or a sanitizer's interceptor before it) with other names.

struct TOpenCall {
  int (*Next)(const TOpenCall& call, const char* path, int flags);
  void* Function;  // the next definition
  int Dir;         // openat's folder, or AT_FDCWD
  mode_t Mode;
};
int Open(TRunFiles& run, const char* path, int flags, const TOpenCall& call);

struct TFopenCall {
  std::FILE* (*Next)(const TFopenCall& call, const char* path, const char* mode);
  void* Function;
};
/// fopen and fopen64: read as fopen reads; for writing, the stream is made over the descriptor
/// the check opened (open: the next open, with the mode 0666).
std::FILE* Fopen(TRunFiles& run, const char* path, const char* mode, const TFopenCall& call,
                 const TOpenCall& open);

struct TFreopenCall {
  std::FILE* (*Next)(const TFreopenCall& call, const char* path, const char* mode, std::FILE* stream);
  void* Function;
};
std::FILE* Freopen(TRunFiles& run, const char* path, const char* mode, std::FILE* stream,
                   const TFreopenCall& call, const TOpenCall& open);

struct TRenameCall {
  int (*Next)(const TRenameCall& call, int oldDir, const char* oldPath, int newDir, const char* newPath);
  void* Function;
  unsigned Flags;  // renameat2's
};
int Rename(TRunFiles& run, int oldDir, const char* oldPath, int newDir, const char* newPath,
           const TRenameCall& call);

struct TRemoveCall {
  int (*Next)(const TRemoveCall& call, int dir, const char* path);
  void* Function;
  int Flags;  // unlinkat's
};
int Remove(TRunFiles& run, int dir, const char* path, const TRemoveCall& call);

struct TTruncateCall {
  int (*Next)(const TTruncateCall& call, const char* path, off_t length);
  void* Function;
};
int Truncate(TRunFiles& run, const char* path, off_t length, const TTruncateCall& call);

/// pthread_create: what a thread started now needs to work for the calling thread's run (null
/// outside a run), and the routine that starts it so.
void* ThreadStart(void* (*routine)(void*), void* argument);
void* StartInRun(void* start);
void FreeThreadStart(void* start);

// --- The run's end ------------------------------------------------------------------------------

/// Ends what the run replaces. With commit, every new file takes the name of the file it
/// replaces (and its owner, group, extended attributes and permission bits), unless the run read
/// one of those files or one name cannot take its new file: then none does, and the names already
/// changed get their old files back. Without, or on a refusal, the new files are removed and the
/// old ones kept. Returns the refusal (naming the file, and what was kept), or empty.
std::string EndReplacements(TRunFiles& run, bool commit);
/// While the run lasts: the text that says which old files the run keeps until what replaces them
/// is whole (for a run that fails for want of room), or empty when it replaces none.
std::string KeptUntilWhole(TRunFiles& run);

// --- The program's entry points -----------------------------------------------------------------

/// Set at the program's start by its entry points: whether the libraries it loads reach them
/// (why not, when they do not).
void SetEntryPointsChecked(bool reached, const char* why);
/// Empty when the program's open, fopen, rename... are the open check's and the libraries reach
/// them; else why no run may start.
std::string EntryPointsProblem();

}  // namespace media::open_guard
