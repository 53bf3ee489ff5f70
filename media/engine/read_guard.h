#pragma once
// TReadGuard: the files one conversion reads and writes, and the checks that keep the first from
// being written over. Two layers:
// - By name, before anything is opened: the output itself, the files a muxer opens by itself
//   (segments, playlists, tee slaves, image sequences), side files (-progress, -vstats_file,
//   -sdp_file, the pass log), attachment dumps and the files filters name, against the inputs and
//   what their names, patterns and lists (concat lists, playlists, also nested) stand for. This
//   gives the friendly refusal ("Output X same as Input #N - exiting") before a byte is written.
// - Where files are opened: while a thread works for a run (TRunScope; threads it starts inherit
//   the run), the process's own open, fopen, truncate, rename and unlink entry points
//   (file_open_guard.cpp) record every regular file opened for reading and check every file opened
//   for writing, truncated, renamed onto or removed against them, through the opened descriptor.
//   That holds the roads no list names: filters' and encoders' own files, demuxers' later opens.
// A file the run reads is never opened for writing; a file the run writes is never opened as an
// input; any other file is written (and overwritten) as before.
//
// Threads: the files are kept under a lock in a state shared with every thread of the run, which
// records and checks from wherever FFmpeg opens a file. The state outlives the guard while a
// thread of the run still runs.

#include <sys/types.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct AVDictionary;
struct AVIOContext;
struct AVIOInterruptCB;

namespace media {

/// The files of one run, shared by the guard and every thread working for the run.
struct TRunFiles : std::enable_shared_from_this<TRunFiles> {
  struct TFile {
    dev_t Dev;
    ino_t Ino;
    int Input;         // the input file this belongs to, or -1 (a filter's source, a script...)
    std::string Name;  // absolute, as read; for the names of a numbered output and for messages
  };
  struct TIdentity {
    dev_t Dev;
    ino_t Ino;
    std::string Name;
  };
  mutable std::mutex Lock;
  std::vector<TFile> Reads;
  std::vector<TIdentity> Writes;   // opened for writing by the run
  std::vector<TIdentity> Created;  // made by the engine's own opening of an output or side file
  std::vector<TIdentity> Named;    // named in a filter's arguments: never an output
  std::string LastRefusal;

  /// The read file with this identity (copied), under the lock.
  bool FindRead(dev_t dev, ino_t ino, TFile& found) const;
  bool IsWritten(dev_t dev, ino_t ino) const;
  void AddRead(dev_t dev, ino_t ino, int input, const std::string& name);
  void AddWritten(dev_t dev, ino_t ino, const std::string& name);
  void Note(const std::string& refusal);
};

class TReadGuard {
 public:
  /// How an input name stands for files: only itself, every name of an image sequence's number
  /// ("img%03d.png"), or every name of a glob ("*.png").
  enum class TPattern { None, Numbered, Glob };
  /// A regular file the process holds open: its identity and the name it was opened by.
  struct TOpenFile {
    dev_t Dev;
    ino_t Ino;
    std::string Name;
  };
  using TOpenFiles = std::vector<TOpenFile>;

  /// While alive, the calling thread works for the guard's run: what it (and every thread it
  /// starts meanwhile) opens is recorded and checked where it is opened. Nests; the previous run
  /// of the thread comes back at the end.
  class TRunScope {
   public:
    explicit TRunScope(const TReadGuard& guard);
    ~TRunScope();
    TRunScope(const TRunScope&) = delete;
    TRunScope& operator=(const TRunScope&) = delete;

   private:
    std::shared_ptr<TRunFiles> FFiles;
    TRunFiles* FPrevious;
  };
  /// While alive, what the calling thread opens for reading belongs to input (the index of an
  /// input file); -1 for a file read for another reason.
  class TInputSide {
   public:
    explicit TInputSide(int input);
    ~TInputSide();
    TInputSide(const TInputSide&) = delete;
    TInputSide& operator=(const TInputSide&) = delete;

   private:
    int FPrevious;
    bool FPreviousOutput;
  };
  /// While alive, the calling thread opens files for an output (a muxer's own files, side files):
  /// what it opens for reading there (a playlist a muxer appends to, a file it reads back) is the
  /// output's and no file the run reads. Writing is checked as everywhere.
  class TOutputSide {
   public:
    TOutputSide();
    ~TOutputSide();
    TOutputSide(const TOutputSide&) = delete;
    TOutputSide& operator=(const TOutputSide&) = delete;

   private:
    bool FPrevious;
  };

  TReadGuard();

  /// Remembers the local files that ffName reads: the name (without "file:"), the parts of
  /// "concat:", the list and entries of "concatf:", the target of "cache:", "async:", "crypto:"
  /// and "subfile:", the file behind "pipe:N". With a pattern, every name it can match, existing
  /// or not. input is the index of the input file these belong to, or -1 for a file read for
  /// another reason (a filter's source, an attachment, a script). A concat list or a playlist
  /// (also one a list names) adds the files it names.
  void AddRead(const std::string& ffName, int input, TPattern pattern = TPattern::None);
  /// The regular files this process has open now (/proc/self/fd).
  static TOpenFiles OpenFiles();
  /// Remembers, for input, every regular file open now that was not open in before: what opening
  /// an input opened behind nested protocols, a concat list or a lavfi graph.
  void AddOpenedSince(const TOpenFiles& before, int input);
  /// Remembers the entries of a "-f concat" list (names relative to the list's folder), and of
  /// the lists and playlists among them.
  void AddConcatList(const std::string& listFfName, int input);
  /// Goes through the filters of a graph description: the files filters read ("movie=" and the
  /// like) are remembered first (as input's, or -1), every existing file an argument names is
  /// kept as no output's, then the files filters write ("metadata" "file", "psnr"
  /// "stats_file"...) are checked. Returns the refusal of the first such file, or empty.
  std::string FilterGraphRefusal(const std::string& graphDesc, int input = -1);
  /// Why ffName (shown to the user as shownName) must not be opened for writing: it is, or may
  /// reach, a file the run reads or a file a filter names; with numbered, a numbered name ("%03d")
  /// stands for every name it gives. Empty when writing may go ahead.
  std::string WriteRefusal(const std::string& ffName, const std::string& shownName,
                           bool numbered = false) const;
  /// Opens ffName for writing through FFmpeg's I/O like avio_open2. A local file is opened
  /// without truncating and written through that descriptor, whose file the run's open check
  /// compares again, so no swap of the name between the check and the write slips through.
  /// Returns AVERROR(EEXIST) with refusal set (nothing opened, nothing truncated) for a file the
  /// run reads; else avio_open2's result. created tells whether the file was made here.
  int OpenIO(AVIOContext** pb, const std::string& ffName, const std::string& shownName, int flags,
             const AVIOInterruptCB* callback, AVDictionary** options, std::string& refusal,
             bool* created = nullptr) const;
  /// The same for a stdio stream ("w" or "wb"): null with refusal set for a file the run reads,
  /// null with errno for a file that cannot be opened.
  std::FILE* OpenFile(const std::string& path, const char* mode, std::string& refusal) const;
  /// Removes path when it is still an empty regular file that OpenIO made for this run: a
  /// failure's clean-up never removes a file the run found there.
  void RemoveIfCreatedEmpty(const std::string& path) const;
  /// Keeps the refusal a muxer met while running, for the run's failure message.
  void NoteRefusal(const std::string& refusal) const;
  /// The first refusal kept by NoteRefusal or met where a file was opened, or empty.
  std::string LastRefusal() const;
  /// For tests: called with the local path between its check by name and its opening for
  /// writing, where a swap of the name would slip through a check by name alone.
  static std::atomic<void (*)(const char* path)> BetweenCheckAndOpen;
  /// The refusal texts, shared with the open check.
  static std::string Refusal(const std::string& shownName, int input);

 private:
  struct TNamePattern {
    std::string Pattern;  // absolute
    bool Glob;
    int Input;
  };
  void AddFile(const std::string& path, int input);
  void AddLists(const std::string& path, int input, int depth);
  std::string PathRefusal(const std::string& path, const std::string& shownName, bool numbered,
                          bool named) const;
  std::string CheckedWriteRefusal(const std::string& ffName, const std::string& shownName, bool numbered,
                                  bool named) const;

  std::shared_ptr<TRunFiles> FFiles;
  std::vector<TNamePattern> FPatterns;
};

}  // namespace media
