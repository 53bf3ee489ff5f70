#pragma once
// TReadGuard: the files one conversion reads and writes, and the checks that keep the first from
// being written over. Two layers:
// - By name, before anything is opened: the output itself, the files a muxer opens by itself
//   (segments, playlists, tee slaves, image sequences), side files (-progress, -vstats_file,
//   -sdp_file, the pass log), attachment dumps and the files filters name, against the inputs and
//   what their names, patterns and lists (concat lists, playlists, also nested) stand for. This
//   gives the friendly refusal ("Output X same as Input #N - exiting") before a byte is written.
// - Where files are opened: while a thread works for a run (TRunScope; threads it starts work for
//   the run as long as it lasts), the process's own open, fopen, truncate, rename and unlink entry
//   points (file_open_guard.cpp) record every regular file opened for reading and check every
//   file opened for writing, truncated, renamed onto or removed against them, through the opened
//   descriptor. That holds the roads no list names: filters' and encoders' own files, demuxers'
//   later opens.
// A file the run reads is never opened for writing; a file the run writes is never opened as an
// input. Any other file with bytes that the run truncates or renames onto keeps its name and
// bytes while the run lasts: what the run writes goes to a new file beside it, which takes the
// name when the run ends well and the run read nothing of the old file by then (a library may
// open a file only after the run began writing). A failed or stopped run leaves the old file.
//
// Threads: the files are kept under a lock in a state shared with every thread of the run, which
// records and checks from wherever FFmpeg opens a file. The state outlives the guard while a
// thread of the run still runs.

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

struct AVDictionary;
struct AVIOContext;
struct AVIOInterruptCB;

namespace media {

/// A file's identity: its device and inode.
struct TFileId {
  dev_t Dev = 0;
  ino_t Ino = 0;
  bool operator==(const TFileId&) const = default;
};
struct TFileIdHash {
  std::size_t operator()(const TFileId& id) const noexcept {
    return std::size_t(uint64_t(id.Ino) * 0x9E3779B97F4A7C15ull ^ uint64_t(id.Dev));
  }
};
using TFileIds = std::unordered_set<TFileId, TFileIdHash>;

/// The files of one run, shared by the guard and every thread working for the run.
struct TRunFiles : std::enable_shared_from_this<TRunFiles> {
  struct TFile {
    dev_t Dev;
    ino_t Ino;
    int Input;         // the input file this belongs to, or -1 (a filter's source, a script...)
    std::string Name;  // absolute, as read before the run; for the names of a numbered output
  };
  struct TIdentity {
    dev_t Dev;
    ino_t Ino;
    std::string Name;
  };
  /// A file with bytes that the run writes over: it keeps its name and bytes while the run
  /// writes Staged, a new file beside it, which takes the name when the run ends well.
  struct TReplaced {
    std::string Target;  // absolute, its folder's links followed (a link: the file it leads to)
    TFileId Old;         // the file there when the run began to replace it
    std::string Staged;  // empty once the run removed the name: the old file goes at the end
    std::string Shown;   // the name the run gave, for messages
  };

  /// Takes the user's cache folder from the environment.
  TRunFiles();

  mutable std::mutex Lock;
  std::unordered_map<TFileId, TFile, TFileIdHash> Reads;
  TFileIds Writes;               // opened for writing by the run
  TFileIds Created;              // made by the run
  std::vector<TIdentity> Named;  // named in a filter's arguments: never an output
  std::vector<TReplaced> Replaced;
  std::unordered_map<TFileId, std::size_t, TFileIdHash> ReplacedByOld;  // index into Replaced
  // The cache folders, where libraries keep their own files (the user's, $XDG_CACHE_HOME or
  // ~/.cache, and the system's, /var/cache, where fontconfig keeps its own for root; each also with
  // its links followed), and the names there that the run's options or lists give.
  std::vector<std::string> CacheFolders;
  std::vector<std::string> NamedInCache;
  std::string LastRefusal;
  /// Set when the run begins converting: what is read from then on needs no name.
  std::atomic<bool> Converting{false};
  /// Set when the run has ended: the threads it started no longer work for it.
  std::atomic<bool> Ended{false};

  /// The read file with this identity (copied), under the lock.
  bool FindRead(dev_t dev, ino_t ino, TFile& found) const;
  bool IsWritten(dev_t dev, ino_t ino) const;
  bool IsCreated(dev_t dev, ino_t ino) const;
  void AddRead(dev_t dev, ino_t ino, int input, const std::string& name);
  void AddWritten(dev_t dev, ino_t ino);
  void Note(const std::string& refusal);
  /// Whether an absolute name lies in a cache folder, and the run's options and lists give neither
  /// it nor the file id.
  bool LibraryCacheFile(const char* path, TFileId id) const;
};

class TReadGuard {
 public:
  /// How an input name stands for files: only itself, the frames of an image sequence's number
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
  /// A run that never ended well keeps every file it was to replace.
  ~TReadGuard();
  TReadGuard(const TReadGuard&) = delete;
  TReadGuard& operator=(const TReadGuard&) = delete;

  /// Remembers the names in the cache folders that an option text (an input's or output's options
  /// and name) gives: the libraries' own files there are not checked, these are.
  void NoteNames(const std::string& text);
  /// Remembers the local files that ffName reads: the name (without "file:"), the parts of
  /// "concat:", the list and entries of "concatf:", the target of "cache:", "async:", "crypto:"
  /// and "subfile:", the file behind "pipe:N". With a glob, every file it matches now (the image
  /// demuxer reads those); a numbered name's frames are recorded as the demuxer opens them. input
  /// is the index of the input file these belong to, or -1 for a file read for another reason (a
  /// filter's source, an attachment, a script). A concat list or a playlist (also one a list
  /// names) adds the files it names.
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
  /// Opens ffName through FFmpeg's I/O like avio_open2, on the output side of the run. For
  /// writing, the name is checked first; the open check then compares the file the opened
  /// descriptor holds again, so no swap of the name between the two slips through. Returns
  /// AVERROR(EEXIST) with refusal set (nothing opened, nothing truncated) for a file the run
  /// reads; else avio_open2's result. created tells whether the file was made here.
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
  /// The run is converting: what a demuxer opens from now on is recorded as it is opened only.
  void StartConverting() { FFiles->Converting = true; }
  bool Converting() const { return FFiles->Converting.load(); }
  /// Ends the run: when it ended well (keep), every file it wrote over takes what it wrote (with
  /// the old file's owner and attributes), unless the run read one of them, which is then refused
  /// (the text names it), or one name cannot take it (the text names the files kept): then none
  /// does; otherwise each keeps its bytes. The threads the run started no longer work for it.
  /// Returns the refusal or empty.
  std::string EndRun(bool keep);
  /// For a run that failed for want of room (failure gives the system's reason: "No space left on
  /// device", "Disk quota exceeded") while it replaced files: why the room was needed, naming the
  /// old files kept until the new ones are whole. Empty otherwise. Call before EndRun.
  std::string RoomNote(const std::string& failure) const;
  /// How many files the run replaces so far, and the undoing of those replaced since (an output
  /// whose opening failed).
  std::size_t ReplacedCount() const;
  void KeepReplacedSince(std::size_t count);
  /// For tests: called with the local path between its check by name and its opening for
  /// writing, where a swap of the name would slip through a check by name alone.
  static std::atomic<void (*)(const char* path)> BetweenCheckAndOpen;
  /// The refusal texts, shared with the open check.
  static std::string Refusal(const std::string& shownName, int input);

 private:
  void AddFile(const std::string& path, int input);
  void AddLists(const std::string& path, int input, int depth);
  std::string PathRefusal(const std::string& path, const std::string& shownName, bool numbered,
                          bool named) const;
  std::string CheckedWriteRefusal(const std::string& ffName, const std::string& shownName, bool numbered,
                                  bool named) const;

  std::shared_ptr<TRunFiles> FFiles;
};

}  // namespace media
