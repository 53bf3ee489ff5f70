#pragma once
// The open check of a run (file_open_guard.cpp): which run, input and side the calling thread
// works for, and the refusal of its last open. TReadGuard's scopes set these; the process's own
// open, fopen, truncate, rename and unlink entry points read them.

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
/// file (-1: a file the run reads for another reason; -2: a file the run writes).
bool Refused(int& input);

}  // namespace media::open_guard
