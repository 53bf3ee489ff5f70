#pragma once
// TReadGuard: the files one conversion reads, and the one check that every road writing a file
// passes before it writes: the output itself, the files a muxer opens by itself (segments,
// playlists, tee slaves, image sequences), side files (-progress, -vstats_file, -sdp_file, the
// pass log), attachment dumps and the files filters write. A file the run reads is never opened
// for writing; any other file is written (and overwritten) as before.
//
// Threads: filled on the thread that opens the inputs and outputs, before the conversion starts;
// checked on that thread and, through the muxers' io_open, on the conversion thread afterwards
// (starting the thread orders the two). Only the last refusal is shared, under a lock.

#include <sys/types.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

struct AVDictionary;
struct AVIOContext;
struct AVIOInterruptCB;

namespace media {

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

  /// Remembers the local files that ffName reads: the name (without "file:"), the parts of
  /// "concat:", the list and entries of "concatf:", the target of "cache:", "async:", "crypto:"
  /// and "subfile:". With a pattern, every name it can match, existing or not. input is the
  /// index of the input file these belong to, or -1 for a file read for another reason (a
  /// filter's source, an attachment, a script).
  void AddRead(const std::string& ffName, int input, TPattern pattern = TPattern::None);
  /// The regular files this process has open now (/proc/self/fd).
  static TOpenFiles OpenFiles();
  /// Remembers, for input, every regular file open now that was not open in before: what opening
  /// an input opened behind nested protocols, a concat list or a lavfi graph.
  void AddOpenedSince(const TOpenFiles& before, int input);
  /// Remembers the entries of a "-f concat" list (names relative to the list's folder).
  void AddConcatList(const std::string& listFfName, int input);
  /// Goes through the filters of a graph description: the files filters read ("movie=" and the
  /// like) are remembered first (as input's, or -1), then the files filters write ("metadata"
  /// "file", "psnr" "stats_file"...) are checked. Returns the refusal of the first such file, or
  /// empty.
  std::string FilterGraphRefusal(const std::string& graphDesc, int input = -1);
  /// Why ffName (shown to the user as shownName) must not be opened for writing: it is, or may
  /// reach, a file the run reads; with numbered, a numbered name ("%03d") stands for every name
  /// it gives. Empty when writing may go ahead.
  std::string WriteRefusal(const std::string& ffName, const std::string& shownName,
                           bool numbered = false) const;
  /// Opens ffName for writing through FFmpeg's I/O like avio_open2. A local file is opened
  /// without truncating, checked, and written through that descriptor, so no swap of the name
  /// between the check and the write slips through. Returns AVERROR(EEXIST) with refusal set
  /// (nothing opened, nothing truncated) for a file the run reads; else avio_open2's result.
  int OpenIO(AVIOContext** pb, const std::string& ffName, const std::string& shownName, int flags,
             const AVIOInterruptCB* callback, AVDictionary** options, std::string& refusal) const;
  /// The same for a stdio stream ("w" or "wb"): null with refusal set for a file the run reads,
  /// null with errno for a file that cannot be opened.
  std::FILE* OpenFile(const std::string& path, const char* mode, std::string& refusal) const;
  /// Keeps the refusal a muxer met while running, for the run's failure message.
  void NoteRefusal(const std::string& refusal) const;
  /// The last refusal kept by NoteRefusal, or empty.
  std::string LastRefusal() const;

 private:
  struct TFile {
    dev_t Dev;
    ino_t Ino;
    int Input;
    std::string Name;  // absolute, as read; for the names of a numbered output
  };
  struct TNamePattern {
    std::string Pattern;  // absolute
    bool Glob;
    int Input;
  };
  void AddFile(const std::string& path, int input);
  void AddIdentity(dev_t dev, ino_t ino, int input, const std::string& name);
  const TFile* FindIdentity(dev_t dev, ino_t ino) const;
  std::string Refusal(const std::string& shownName, int input) const;
  std::string PathRefusal(const std::string& path, const std::string& shownName, bool numbered) const;

  std::vector<TFile> FFiles;
  std::vector<TNamePattern> FPatterns;
  mutable std::mutex FRefusalLock;
  mutable std::string FLastRefusal;
};

}  // namespace media
