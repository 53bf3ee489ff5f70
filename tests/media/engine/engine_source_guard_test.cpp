// No road of a conversion writes over a file the conversion reads: the output itself (also
// through "file:", links and protocols), the files muxers open by themselves (HLS, DASH, segment,
// tee, image sequences), side files (-progress, -vstats_file, -passlogfile, -sdp_file), files
// filters write, and attachment dumps; and inputs that read more than their name says (nested
// protocols, concat lists, image patterns, lavfi and "movie=" sources). Each case runs the engine
// on a copy of a small clip in a folder of its own and checks that the source keeps every byte and
// that the run fails with a message naming the file. A file the run does not read is still
// overwritten with "-y". The runs go on a conversion thread, as in the application.
//
// Where Debian's ffmpeg refuses the same command, it is run too, as the reference for that refusal.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <latch>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine_test_support.h"
#include "media/engine/custom_ffmpeg.h"
#include "media/engine/read_guard.h"
#include "support/installed_tool.h"

namespace {

namespace fs = std::filesystem;

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A folder of the test's, made anew.
std::string EmptyFolder(const std::string& name) {
  const std::string dir = engine_test::TempPath(name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// What the source of a case is a copy of.
enum class TSourceKind {
  Clip,          // engine_test::SourceClip(): 2 s of mpeg4 video and PCM audio in Matroska
  Picture,       // one PNG frame of the clip
  Attachment,    // the clip with a text attachment ("notes.txt")
  Junk,          // a few bytes that are no media: a file the run does not read
  FragmentInit,  // the initialisation section of a fragmented MP4 HLS stream (TPrepare::LaterMap)
  Playlist,      // an HLS playlist of the clip from an earlier run, naming its segment "pl0.ts"
};

// Files a case makes beside its source.
enum class TPrepare {
  None,
  SymbolicLink,      // %DIR%/link.mkv -> the source
  HardLink,          // %DIR%/hard.mkv, the source's inode under another name
  ConcatfList,       // %DIR%/list.txt naming the source, for "concatf:"
  ConcatList,        // %DIR%/list.ffconcat with "file 'src.mkv'", for "-f concat"
  OtherInput,        // %DIR%/other.mkv, a copy of the clip the run reads instead
  NestedConcatList,  // %DIR%/list1.ffconcat naming other.mkv and list2.ffconcat, which names the source
  Playlist,          // %DIR%/list.m3u8 naming other.mkv (a copy of the clip), then the source
  Descriptor,        // the source opened for reading and writing as descriptor %FD%
  CrList,            // %DIR%/l.txt for "-f concat": other.mkv, then the source, each line ended by a lone CR
  HeadlessList,      // %DIR%/l.txt naming the source without the "ffconcat" header; other.mkv
  DeepLists,         // %DIR%/l0.ffconcat naming other.mkv and l1.ffconcat... l11.ffconcat names the source
  LaterMap,          // %DIR%/p.m3u8: init.mp4 and s0.m4s, then the source as an unquoted later map and s1.m4s
  CacheFolder,       // other.mkv; the case's folder is the user's cache folder (XDG_CACHE_HOME)
  MissingEntryList,  // %DIR%/l.txt for "-f concat": other.mkv, then missing.mkv
  OutputList,        // %DIR%/l.txt for "-f concat": the source, then out.mkv, which the run writes
  PlaylistSegment,   // the earlier run's segment pl0.ts; other.mkv
  FiveFrames,        // %DIR%/img001.png ... img005.png, PNG frames of the clip
};

struct TGuardCase {
  const char* Name;
  TSourceKind Kind;
  const char* Source;  // the source's file name in the case's folder
  TPrepare Prepare;
  const char* InputOptions;
  const char* Input;  // %SRC% is the source's path, %DIR% the case's folder
  const char* Output;
  const char* Options;
  const char* Shown = "%SRC%";  // the name the failure message gives
  const char* Refusal = "same as Input #0 - exiting";
  bool Overwrites = false;  // the source is no file the run reads: it is overwritten
  bool ProgramRefuses = false;
  // What else a run that overwrote the source must have left there (the case's folder).
  void (*Written)(const std::string& dir) = nullptr;
};

std::ostream& operator<<(std::ostream& os, const TGuardCase& c) { return os << c.Name; }

const std::string& Fixture(TSourceKind kind) {
  static const std::string picture = [] {
    const std::string path = engine_test::TempPath("guard-frame.png");
    const std::string command = engine_test::kFFmpeg + " -nostdin -v error -y -i " +
                                engine_test::ShellQuote(engine_test::SourceClip()) + " -frames:v 1 " +
                                engine_test::ShellQuote(path);
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return path;
  }();
  static const std::string attachment = [] {
    const std::string notes = engine_test::TempPath("notes.txt");
    WriteBytes(notes, "attached notes\n");
    const std::string path = engine_test::TempPath("guard-attachment.mkv");
    const std::string command =
        engine_test::kFFmpeg + " -nostdin -v error -y -i " +
        engine_test::ShellQuote(engine_test::SourceClip()) + " -attach " + engine_test::ShellQuote(notes) +
        " -metadata:s:t:0 mimetype=text/plain -c copy " + engine_test::ShellQuote(path);
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return path;
  }();
  static const std::string junk = [] {
    const std::string path = engine_test::TempPath("guard-junk.bin");
    WriteBytes(path, "not a media file, and read by no run\n");
    return path;
  }();
  static const std::string fragments = [] {
    // Two segments of 1 s (a key frame each second) after one initialisation section.
    const std::string dir = engine_test::TempPath("guard-fragments");
    fs::create_directories(dir);
    const std::string command =
        engine_test::kFFmpeg + " -nostdin -v error -y -i " +
        engine_test::ShellQuote(engine_test::SourceClip()) +
        " -map 0:v -c:v libx264 -preset ultrafast -g 25 -f hls -hls_time 1"
        " -hls_segment_type fmp4 -hls_playlist_type vod -hls_fmp4_init_filename init.mp4"
        " -hls_segment_filename " +
        engine_test::ShellQuote(dir + "/s%d.m4s") + " " + engine_test::ShellQuote(dir + "/fragments.m3u8");
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return dir + "/init.mp4";
  }();
  static const std::string playlist = [] {
    const std::string dir = engine_test::TempPath("guard-playlist");
    fs::create_directories(dir);
    const std::string command = engine_test::kFFmpeg + " -nostdin -v error -y -i " +
                                engine_test::ShellQuote(engine_test::SourceClip()) + " -c copy -f hls " +
                                engine_test::ShellQuote(dir + "/pl.m3u8");
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return dir + "/pl.m3u8";
  }();
  switch (kind) {
    case TSourceKind::FragmentInit:
      return fragments;
    case TSourceKind::Playlist:
      return playlist;
    case TSourceKind::Picture:
      return picture;
    case TSourceKind::Attachment:
      return attachment;
    case TSourceKind::Junk:
      return junk;
    case TSourceKind::Clip:
      break;
  }
  return engine_test::SourceClip();
}

// The descriptor of a TPrepare::Descriptor case, while it runs.
int gDescriptor = -1;
// XDG_CACHE_HOME before a TPrepare::CacheFolder case set it (null: unset), while it runs.
std::optional<std::optional<std::string>> gCacheHome;

std::string Substitute(std::string text, const std::string& source, const std::string& dir) {
  for (const auto& [name, value] : {std::pair<std::string, std::string>{"%SRC%", source},
                                    {"%DIR%", dir},
                                    {"%FD%", std::to_string(gDescriptor)}}) {
    std::size_t at = 0;
    while ((at = text.find(name, at)) != std::string::npos) {
      text.replace(at, name.size(), value);
      at += value.size();
    }
  }
  return text;
}

void Prepare(TPrepare prepare, const std::string& source, const std::string& dir) {
  switch (prepare) {
    case TPrepare::None:
      break;
    case TPrepare::SymbolicLink:
      fs::create_symlink(source, dir + "/link.mkv");
      break;
    case TPrepare::HardLink:
      fs::create_hard_link(source, dir + "/hard.mkv");
      break;
    case TPrepare::ConcatfList:
      WriteBytes(dir + "/list.txt", source + "\n");
      break;
    case TPrepare::ConcatList:
      WriteBytes(dir + "/list.ffconcat", "ffconcat version 1.0\nfile 'src.mkv'\n");
      break;
    case TPrepare::OtherInput:
      fs::copy_file(engine_test::SourceClip(), dir + "/other.mkv");
      break;
    case TPrepare::NestedConcatList:
      // The second list is opened when the first entry has been read: during the run.
      fs::copy_file(engine_test::SourceClip(), dir + "/other.mkv");
      WriteBytes(dir + "/list1.ffconcat", "ffconcat version 1.0\nfile 'other.mkv'\nfile 'list2.ffconcat'\n");
      WriteBytes(dir + "/list2.ffconcat",
                 "ffconcat version 1.0\nfile '" + fs::path(source).filename().string() + "'\n");
      break;
    case TPrepare::Playlist:
      fs::copy_file(engine_test::SourceClip(), dir + "/other.mkv");
      WriteBytes(dir + "/list.m3u8",
                 "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n"
                 "#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:2.0,\nother.mkv\n#EXTINF:2.0,\n" +
                     fs::path(source).filename().string() + "\n#EXT-X-ENDLIST\n");
      break;
    case TPrepare::Descriptor:
      gDescriptor = ::open(source.c_str(), O_RDWR | O_CLOEXEC);
      ASSERT_GE(gDescriptor, 0) << source;
      break;
    case TPrepare::CrList:
      fs::copy_file(engine_test::SourceClip(), dir + "/other.mkv");
      WriteBytes(dir + "/l.txt", "file 'other.mkv'\rfile '" + fs::path(source).filename().string() + "'\r");
      break;
    case TPrepare::HeadlessList:
      fs::copy_file(engine_test::SourceClip(), dir + "/other.mkv");
      WriteBytes(dir + "/l.txt", "file '" + fs::path(source).filename().string() + "'\n");
      break;
    case TPrepare::DeepLists:
      // Each list's second entry is the next list: opened while the run reads.
      fs::copy_file(engine_test::SourceClip(), dir + "/other.mkv");
      for (int i = 0; i < 11; i++)
        WriteBytes(
            dir + "/l" + std::to_string(i) + ".ffconcat",
            "ffconcat version 1.0\nfile 'other.mkv'\nfile 'l" + std::to_string(i + 1) + ".ffconcat'\n");
      WriteBytes(dir + "/l11.ffconcat",
                 "ffconcat version 1.0\nfile '" + fs::path(source).filename().string() + "'\n");
      break;
    case TPrepare::LaterMap: {
      const fs::path fragments = fs::path(Fixture(TSourceKind::FragmentInit)).parent_path();
      for (const char* name : {"init.mp4", "s0.m4s", "s1.m4s"})
        fs::copy_file(fragments / name, dir + "/" + name);
      WriteBytes(dir + "/p.m3u8",
                 "#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-TARGETDURATION:1\n#EXT-X-PLAYLIST-TYPE:VOD\n"
                 "#EXT-X-MAP:URI=\"init.mp4\"\n#EXTINF:1.0,\ns0.m4s\n#EXT-X-MAP:URI=" +
                     fs::path(source).filename().string() + "\n#EXTINF:1.0,\ns1.m4s\n#EXT-X-ENDLIST\n");
      break;
    }
    case TPrepare::CacheFolder: {
      fs::copy_file(engine_test::SourceClip(), dir + "/other.mkv");
      const char* home = std::getenv("XDG_CACHE_HOME");
      gCacheHome = home != nullptr ? std::optional<std::string>(home) : std::nullopt;
      ::setenv("XDG_CACHE_HOME", dir.c_str(), 1);
      break;
    }
    case TPrepare::MissingEntryList:
      fs::copy_file(engine_test::SourceClip(), dir + "/other.mkv");
      WriteBytes(dir + "/l.txt", "file 'other.mkv'\nfile 'missing.mkv'\n");
      break;
    case TPrepare::OutputList:
      WriteBytes(dir + "/l.txt", "file '" + fs::path(source).filename().string() + "'\nfile 'out.mkv'\n");
      break;
    case TPrepare::FiveFrames:
      for (int i = 1; i <= 5; i++)
        fs::copy_file(Fixture(TSourceKind::Picture), dir + "/img00" + std::to_string(i) + ".png");
      break;
    case TPrepare::PlaylistSegment:
      fs::copy_file(engine_test::SourceClip(), dir + "/other.mkv");
      fs::copy_file(fs::path(Fixture(TSourceKind::Playlist)).parent_path() / "pl0.ts", dir + "/pl0.ts");
      break;
  }
}

// The files a run left in dir that nobody asked for: a new file it made beside one it was to
// replace, kept after the run.
std::vector<std::string> HiddenFiles(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : fs::recursive_directory_iterator(dir, ignored))
    if (entry.path().filename().string()[0] == '.') names.push_back(entry.path().string());
  return names;
}

class SourceGuardTest : public ::testing::TestWithParam<TGuardCase> {
 protected:
  void SetUp() override { engine_test::LoadLibraries(); }
  void TearDown() override {
    if (gCacheHome.has_value()) {
      if (gCacheHome->has_value())
        ::setenv("XDG_CACHE_HOME", (*gCacheHome)->c_str(), 1);
      else
        ::unsetenv("XDG_CACHE_HOME");
      gCacheHome.reset();
    }
    // Whatever the run did, no file of its own is left beside the files it wrote or kept.
    const std::vector<std::string> left =
        HiddenFiles(engine_test::TempPath(std::string("guard-") + GetParam().Name));
    EXPECT_TRUE(left.empty()) << left.front();
  }
};

TEST_P(SourceGuardTest, NoRoadWritesOverAFileTheRunReads) {
  const TGuardCase& c = GetParam();
  const std::string dir = EmptyFolder(std::string("guard-") + c.Name);
  const std::string source = dir + "/" + c.Source;
  fs::copy_file(Fixture(c.Kind), source);
  const std::string original = ReadBytes(source);
  ASSERT_FALSE(original.empty());
  Prepare(c.Prepare, source, dir);
  auto expand = [&](const char* text) { return Substitute(text, source, dir); };

  bool opened = false;
  bool finished = false;
  std::string message;
  {
    media::TCustomFFmpeg engine;
    std::promise<void> ended;
    engine.OnTerminate = [&ended](media::TCustomFFmpeg*) { ended.set_value(); };
    opened = engine.OpenInput(expand(c.Input), expand(c.InputOptions)) >= 0;
    opened = opened && engine.OpenOutput(expand(c.Output), expand(c.Options)) >= 0;
    if (opened) {
      // On a conversion thread, as the application runs it: muxers open their files there.
      engine.StartConvert(true);
      ASSERT_EQ(ended.get_future().wait_for(std::chrono::minutes(5)), std::future_status::ready);
      engine.Stop(true);
    }
    finished = opened && engine.Finished();
    message = opened ? engine.FatalMessage() : engine.LastErrMsg();
  }
  const std::string shown = expand(c.Shown);
  if (gDescriptor >= 0) ::close(std::exchange(gDescriptor, -1));
  const std::string after = ReadBytes(source);
  if (c.Overwrites) {
    // A file the run does not read: "-y" overwrites it with what the run made.
    EXPECT_TRUE(finished) << message;
    EXPECT_NE(after, original) << "the existing file was not overwritten";
    EXPECT_TRUE(engine_test::Probe(source).Ok) << source;
    if (c.Written != nullptr) c.Written(dir);
    return;
  }
  EXPECT_FALSE(finished) << "the run wrote over a file it reads and called it a success";
  EXPECT_TRUE(after == original) << "the source lost its bytes (" << after.size() << " now, "
                                 << original.size() << " before)";
  EXPECT_NE(message.find(shown), std::string::npos) << message;
  EXPECT_NE(message.find(c.Refusal), std::string::npos) << message;

  if (!c.ProgramRefuses) return;
  const std::string mismatch = engine_test::ReferenceMismatch();
  if (!mismatch.empty()) SKIP_WITHOUT_INSTALLED_TOOL("ffmpeg") << mismatch;
  const std::string command = engine_test::kFFmpeg + " -nostdin -v error -y " + expand(c.InputOptions) +
                              " -i " + engine_test::ShellQuote(expand(c.Input)) + " " + expand(c.Options) +
                              " " + engine_test::ShellQuote(expand(c.Output)) + " >/dev/null 2>&1";
  EXPECT_NE(std::system(command.c_str()), 0) << command;
  EXPECT_TRUE(ReadBytes(source) == original) << "the program wrote the source";
}

using K = TSourceKind;
using P = TPrepare;

const TGuardCase kGuardCases[] = {
    // The output names the source: by name, through "file:", a link, or an input protocol.
    {"SameName", K::Clip, "src.mkv", P::None, "", "%SRC%", "%SRC%", "-c copy", "%SRC%",
     "same as Input #0 - exiting", false, true},
    {"FileProtocolInput", K::Clip, "src.mkv", P::None, "", "file:%SRC%", "%SRC%", "-c copy"},
    {"FileProtocolOutput", K::Clip, "src.mkv", P::None, "", "%SRC%", "file:%SRC%", "-c copy"},
    {"SymbolicLink", K::Clip, "src.mkv", P::SymbolicLink, "", "%SRC%", "%DIR%/link.mkv", "-c copy",
     "%DIR%/link.mkv"},
    {"HardLink", K::Clip, "src.mkv", P::HardLink, "", "%SRC%", "%DIR%/hard.mkv", "-c copy", "%DIR%/hard.mkv"},
    {"ConcatProtocolInput", K::Clip, "src.mkv", P::None, "", "concat:%SRC%", "%SRC%", "-c:v mpeg4 -an"},
    {"CacheInput", K::Clip, "src.mkv", P::None, "", "cache:%SRC%", "%SRC%", "-c copy"},
    {"AsyncInput", K::Clip, "src.mkv", P::None, "", "async:%SRC%", "%SRC%", "-c copy"},
    {"ConcatfInput", K::Clip, "src.mkv", P::ConcatfList, "", "concatf:%DIR%/list.txt", "%SRC%", "-c copy"},
    {"SubfileInput", K::Clip, "src.mkv", P::None, "", "subfile,,start,0,end,0,,:%SRC%", "%SRC%", "-c copy"},
    {"ConcatListEntry", K::Clip, "src.mkv", P::ConcatList, "-f concat -safe 0", "%DIR%/list.ffconcat",
     "%SRC%", "-c copy"},
    // Inputs that stand for more names than their own.
    {"ImagePattern", K::Picture, "img003.png", P::None, "", "%DIR%/img%03d.png", "%SRC%",
     "-vf negate -c:v png -frames:v 1 -update 1"},
    {"ImageGlob", K::Picture, "img003.png", P::None, "-pattern_type glob", "%DIR%/*.png", "%SRC%",
     "-vf negate -c:v png -frames:v 1 -update 1"},
    {"LavfiMovieSource", K::Clip, "src.mkv", P::None, "-f lavfi", "movie=%SRC%", "%SRC%", "-c:v mpeg4"},
    // Filters: a source the output names (the graph is set up before the output is opened), and
    // files filters write.
    {"FilterMovieSource", K::Clip, "src.mkv", P::OtherInput, "", "%DIR%/other.mkv", "%SRC%",
     "-vf movie=%SRC%", "%SRC%", "is a file this conversion reads - exiting"},
    {"MetadataFilterFile", K::Clip, "src.mkv", P::None, "", "%SRC%", "%DIR%/out.mkv",
     "-vf metadata=mode=print:file=%SRC%"},
    {"PsnrStatsFile", K::Clip, "src.mkv", P::None, "", "%SRC%", "%DIR%/out.mkv",
     "-lavfi [0:v]split[a][b];[a][b]psnr=stats_file=%SRC%"},
    // Files muxers open by themselves.
    {"HlsSegment", K::Clip, "seg0.ts", P::None, "", "%SRC%", "%DIR%/list.m3u8",
     "-f hls -hls_segment_filename %DIR%/seg%d.ts -c copy"},
    {"HlsSegmentTempName", K::Clip, "seg0.ts", P::None, "", "%SRC%", "%DIR%/list.m3u8",
     "-f hls -hls_flags temp_file -hls_segment_filename %DIR%/seg%d.ts -c copy", "%SRC%.tmp"},
    {"HlsMasterPlaylist", K::Clip, "src.mkv", P::None, "", "%SRC%", "%DIR%/list.m3u8",
     "-f hls -master_pl_name src.mkv -c copy"},
    {"HlsStrftimeName", K::Clip, "src.mkv", P::None, "", "%SRC%", "%DIR%/list.m3u8",
     "-f hls -strftime 1 -hls_segment_filename %SRC% -c copy"},
    {"DashInitSegment", K::Clip, "src.mkv", P::None, "", "%SRC%", "%DIR%/manifest.mpd",
     "-f dash -init_seg_name src.mkv -c copy"},
    {"SegmentList", K::Clip, "src.mkv", P::None, "", "%SRC%", "%DIR%/part%d.mkv",
     "-f segment -segment_list %SRC% -c copy"},
    {"TeeMuxer", K::Clip, "src.mkv", P::None, "", "%SRC%", "%SRC%", "-f tee -map 0:v -c:v mpeg4"},
    {"TeeMuxerSecondSlave", K::Clip, "src.mkv", P::None, "", "%SRC%",
     "[f=nut]%DIR%/other.nut|[f=matroska]%SRC%", "-f tee -map 0:v -c:v mpeg4"},
    {"ImageUpdated", K::Clip, "src.mkv", P::None, "", "%SRC%", "%SRC%", "-f image2 -update 1 -map 0:v",
     "%SRC%", "same as Input #0 - exiting", false, true},
    {"ImageSequence", K::Clip, "img7.mkv", P::None, "", "%SRC%", "%DIR%/img%d.mkv",
     "-f image2 -map 0:v -c:v mjpeg", "%DIR%/img%d.mkv"},
    // Output protocols that write the file they wrap.
    {"Md5Output", K::Clip, "src.mkv", P::None, "", "%SRC%", "md5:%SRC%", "-f nut -c copy"},
    {"TeeProtocolOutput", K::Clip, "src.mkv", P::None, "", "%SRC%", "tee:%SRC%|%DIR%/other.nut",
     "-f nut -c copy"},
    {"CryptoOutput", K::Clip, "src.mkv", P::None, "", "%SRC%", "crypto:%SRC%",
     "-f nut -c copy -encryption_key 00112233445566778899aabbccddeeff -encryption_iv "
     "0123456789abcdef0123456789abcdef"},
    // Side files.
    {"ProgressFile", K::Clip, "src.mkv", P::None, "", "%SRC%", "%DIR%/out.mkv", "-progress %SRC% -c copy"},
    {"VstatsFile", K::Clip, "src.mkv", P::None, "", "%SRC%", "%DIR%/out.mkv",
     "-vstats_file %SRC% -map 0:v -c:v mpeg4"},
    {"PassLogFile", K::Clip, "pass-0.log", P::None, "", "%SRC%", "%DIR%/out.mkv",
     "-pass 1 -passlogfile %DIR%/pass -map 0:v -c:v mpeg4"},
    {"SdpFile", K::Clip, "src.mkv", P::None, "", "%SRC%", "rtp://127.0.0.1:45680",
     "-map 0:v -c:v copy -f rtp -sdp_file %SRC%"},
    {"DumpAttachment", K::Attachment, "att.mkv", P::None, "-dump_attachment:t:0 %SRC% -y", "%SRC%",
     "%DIR%/out.mkv", "-c copy", "%SRC%", "same as Input #0 - exiting", false, true},
    // Files the run does not read are overwritten as before.
    {"OverwritesUnrelatedOutput", K::Junk, "existing.mkv", P::OtherInput, "", "%DIR%/other.mkv", "%SRC%",
     "-y -c copy", "", "", true},
    {"OverwritesUnrelatedSegment", K::Junk, "seg0.ts", P::OtherInput, "", "%DIR%/other.mkv",
     "%DIR%/list.m3u8", "-y -f hls -hls_segment_filename %DIR%/seg%d.ts -c copy", "", "", true},
};

INSTANTIATE_TEST_SUITE_P(Roads, SourceGuardTest, ::testing::ValuesIn(kGuardCases),
                         [](const ::testing::TestParamInfo<TGuardCase>& info) { return info.param.Name; });

// Roads that no list of names holds: the files are checked where the libraries open them (a
// filter's own file, an encoder's statistics and their temporary names), inputs that a demuxer
// opens later (nested lists, a playlist's segments), descriptors, and files filters read that the
// output names.
const TGuardCase kOpenedFileCases[] = {
    // Files filters write.
    {"DeshakeLogFile", K::Clip, "src.mkv", P::None, "", "%SRC%", "%DIR%/out.mkv",
     "-map 0:v -c:v mpeg4 -vf deshake=filename=%SRC%"},
    {"FirequalizerDumpFile", K::Clip, "src.ts", P::None, "", "%SRC%", "%DIR%/out.mkv",
     "-map 0:a -c:a pcm_s16le -af firequalizer=dumpfile=%SRC%"},
    {"VmafmotionStatsFile", K::Clip, "src.mkv", P::None, "", "%SRC%", "%DIR%/out.mkv",
     "-map 0:v -c:v mpeg4 -vf vmafmotion=stats_file=%SRC%"},
    // Encoders' statistics: written under a temporary name and renamed over the name at the end.
    {"X264StatsRenamedOver", K::Clip, "st.log", P::None, "", "%SRC%", "%DIR%/out.mkv",
     "-map 0:v -c:v libx264 -preset ultrafast -x264-params pass=1:stats=%SRC%"},
    {"X265StatsReplaced", K::Clip, "st.log", P::None, "", "%SRC%", "%DIR%/out.mkv",
     "-map 0:v -c:v libx265 -preset ultrafast -x265-params pass=1:stats=%SRC%:log-level=error", "%SRC%",
     "a file this conversion reads"},
    {"PassLogTemporaryName", K::Clip, "p-0.log.temp", P::None, "", "%SRC%", "%DIR%/out.mkv",
     "-map 0:v -c:v libx264 -preset ultrafast -pass 1 -passlogfile %DIR%/p"},
    {"PassLogMbtreeTemporaryName", K::Clip, "p-0.log.mbtree.temp", P::None, "", "%SRC%", "%DIR%/out.mkv",
     "-map 0:v -c:v libx264 -pass 1 -passlogfile %DIR%/p"},
    // Files filters read, given as the output.
    {"DrawtextTextFile", K::Junk, "t.txt", P::OtherInput, "", "%DIR%/other.mkv", "%SRC%",
     "-f avi -map 0:v -c:v mpeg4 -vf drawtext=textfile=%SRC%", "%SRC%",
     "is a file this conversion reads - exiting"},
    {"CurvesPsFile", K::Junk, "c.acv", P::OtherInput, "", "%DIR%/other.mkv", "%SRC%",
     "-f avi -map 0:v -c:v mpeg4 -vf curves=psfile=%SRC%", "%SRC%",
     "is a file this conversion reads - exiting"},
    {"VidstabTransformInput", K::Junk, "t.trf", P::OtherInput, "", "%DIR%/other.mkv", "%SRC%",
     "-f avi -map 0:v -c:v mpeg4 -vf vidstabtransform=input=%SRC%", "%SRC%",
     "is a file this conversion reads - exiting"},
    // Inputs a demuxer opens later.
    {"NestedConcatListEntry", K::Clip, "s2.mkv", P::NestedConcatList, "-f concat -safe 0",
     "%DIR%/list1.ffconcat", "%SRC%", "-c copy"},
    {"PlaylistSegment", K::Clip, "seg1.mkv", P::Playlist, "", "%DIR%/list.m3u8", "%SRC%", "-c copy"},
    // Descriptors, compared by the file they hold.
    {"PipeDescriptor", K::Clip, "src.mkv", P::Descriptor, "", "%SRC%", "pipe:%FD%", "-f matroska -c copy",
     "pipe:%FD%"},
    {"Md5PipeDescriptor", K::Clip, "src.mkv", P::Descriptor, "", "%SRC%", "md5:pipe:%FD%",
     "-f matroska -c copy", "md5:pipe:%FD%"},
    {"DevFdName", K::Clip, "src.mkv", P::Descriptor, "", "%SRC%", "/dev/fd/%FD%", "-f matroska -c copy",
     "/dev/fd/%FD%"},
};

INSTANTIATE_TEST_SUITE_P(OpenedFiles, SourceGuardTest, ::testing::ValuesIn(kOpenedFileCases),
                         [](const ::testing::TestParamInfo<TGuardCase>& info) { return info.param.Name; });

// An existing file that a run writes over keeps its bytes until the run ends well: what the run
// writes goes to a new file beside it, which takes its name only then, and only when nothing the
// run read was that file. Libraries that open a file only after the run has begun writing (a list
// or playlist the name checks do not read as the demuxer does, a filter after the one that writes
// it) read the old file; the run then fails naming it. A failed run keeps the old file too; the
// muxers' own later opens of the name (faststart's second pass, the playlist append_list reads
// and rewrites) reach what the run wrote.
void ProgressiveMp4(const std::string& dir) {
  const std::string bytes = ReadBytes(dir + "/out.mp4");
  const std::size_t moov = bytes.find("moov");
  const std::size_t mdat = bytes.find("mdat");
  ASSERT_NE(moov, std::string::npos);
  ASSERT_NE(mdat, std::string::npos);
  EXPECT_LT(moov, mdat) << "the index was not moved to the front";
}

void AppendedPlaylist(const std::string& dir) {
  const std::string text = ReadBytes(dir + "/pl.m3u8");
  EXPECT_NE(text.find("pl0.ts"), std::string::npos) << text;
  EXPECT_NE(text.find("pl1.ts"), std::string::npos) << text;
  EXPECT_TRUE(fs::exists(dir + "/pl1.ts"));
}

const TGuardCase kLaterReadCases[] = {
    {"ListWithCrLineEnds", K::Clip, "src.mkv", P::CrList, "-f concat -safe 0", "%DIR%/l.txt", "%SRC%",
     "-c copy"},
    {"HeadlessListInMovie", K::Clip, "src.mkv", P::HeadlessList, "", "%DIR%/other.mkv", "%SRC%",
     "-map 0:v -c:v mpeg4 -vf movie=%DIR%/l.txt:f=concat[m];[in][m]overlay", "%SRC%",
     "is a file this conversion reads - exiting"},
    {"ListsNestedDeeperThanFollowed", K::Clip, "src.mkv", P::DeepLists, "-f concat -safe 0",
     "%DIR%/l0.ffconcat", "%SRC%", "-c copy"},
    {"UnquotedLaterMap", K::FragmentInit, "init2.mp4", P::LaterMap, "", "%DIR%/p.m3u8", "%SRC%", "-c copy"},
    {"WritingFilterBeforeReadingOne", K::Junk, "t.txt", P::OtherInput, "", "%DIR%/other.mkv", "%DIR%/out.mkv",
     "-map 0:v -c:v mpeg4 -vf deshake=filename=%SRC%,drawtext=textfile=%SRC%", "%SRC%",
     "is a file this conversion reads - exiting"},
    {"UnderTheCacheFolder", K::Junk, "t.txt", P::CacheFolder, "", "%DIR%/other.mkv", "%DIR%/out.mkv",
     "-map 0:v -c:v mpeg4 -vf deshake=filename=%SRC%,drawtext=textfile=%SRC%", "%SRC%",
     "is a file this conversion reads - exiting"},
    {"SideFileAmongInputOptions", K::Clip, "src.mkv", P::None, "-progress %SRC%", "%SRC%", "%DIR%/out.mkv",
     "-c copy"},
    // A run that fails after it began writing.
    {"FailedRunKeepsOldOutput", K::Junk, "out.mkv", P::MissingEntryList, "-f concat -safe 0", "%DIR%/l.txt",
     "%SRC%", "-y -c copy", "missing.mkv", "No such file or directory"},
    // The muxer reads back what it wrote.
    {"FaststartReplacesOldOutput", K::Junk, "out.mp4", P::OtherInput, "", "%DIR%/other.mkv", "%SRC%",
     "-y -map 0:v -c:v mpeg4 -movflags faststart", "", "", true, false, ProgressiveMp4},
    {"FaststartInATeeReplacesOldOutput", K::Junk, "out.mp4", P::OtherInput, "", "%DIR%/other.mkv",
     "[f=mp4:movflags=faststart]%SRC%|[f=nut]%DIR%/other.nut", "-y -f tee -map 0:v -c:v mpeg4", "", "", true,
     false, ProgressiveMp4},
    {"SegmentListReplaced", K::Junk, "list.m3u8", P::OtherInput, "", "%DIR%/other.mkv", "%DIR%/part%d.mkv",
     "-y -f segment -segment_list %SRC% -segment_list_type m3u8 -c copy", "", "", true},
    {"AppendListRuns", K::Playlist, "pl.m3u8", P::PlaylistSegment, "", "%DIR%/other.mkv", "%SRC%",
     "-y -f hls -hls_flags append_list -c copy", "", "", true, false, AppendedPlaylist},
    // A file of an input pattern's form beyond the frames the demuxer reads is none of its files.
    {"ImageBeyondThePatternsFrames", K::Junk, "img011.png", P::FiveFrames, "", "%DIR%/img%03d.png", "%SRC%",
     "-y -vf negate -c:v png -frames:v 1 -update 1", "", "", true},
};

INSTANTIATE_TEST_SUITE_P(LaterReads, SourceGuardTest, ::testing::ValuesIn(kLaterReadCases),
                         [](const ::testing::TestParamInfo<TGuardCase>& info) { return info.param.Name; });

// An input that opens a file the run writes (a new one) is refused as it opens it.
const TGuardCase kWrittenFileInputCases[] = {
    {"MovieOfTheOutput", K::Clip, "src.mkv", P::None, "", "%SRC%", "%DIR%/out.mkv",
     "-map 0:v -c:v mpeg4 -vf movie=%DIR%/out.mkv[m];[in][m]overlay", "%DIR%/out.mkv",
     "is a file this conversion writes - exiting"},
    {"ListEntryOfTheOutput", K::Clip, "src.mkv", P::OutputList, "-f concat -safe 0", "%DIR%/l.txt",
     "%DIR%/out.mkv", "-c copy", "%DIR%/out.mkv", "is a file this conversion writes - exiting"},
};

INSTANTIATE_TEST_SUITE_P(WrittenFileInputs, SourceGuardTest, ::testing::ValuesIn(kWrittenFileInputCases),
                         [](const ::testing::TestParamInfo<TGuardCase>& info) { return info.param.Name; });

// The name of the output is swapped for a link to the source between its check by name and its
// opening: the file the opened descriptor holds is checked again, so the source keeps its bytes
// and the run fails naming the output.
TEST(SourceGuardSwapTest, NameSwappedBetweenCheckAndOpenIsCheckedAgain) {
  engine_test::LoadLibraries();
  const std::string dir = EmptyFolder("guard-swap");
  const std::string source = dir + "/src.mkv";
  static std::string output;
  output = dir + "/out.mkv";
  fs::copy_file(engine_test::SourceClip(), source);
  const std::string original = ReadBytes(source);
  static std::atomic<int> swaps{0};
  swaps = 0;
  media::TReadGuard::BetweenCheckAndOpen = [](const char* path) {
    if (output != path) return;
    // The check found no file there; now the name leads to the source.
    fs::create_symlink(fs::path(output).parent_path() / "src.mkv", output);
    swaps++;
  };
  std::string message;
  bool opened = false;
  {
    media::TCustomFFmpeg engine;
    opened = engine.OpenInput(source, "") >= 0 && engine.OpenOutput(output, "-c copy") >= 0;
    message = engine.LastErrMsg();
  }
  media::TReadGuard::BetweenCheckAndOpen = nullptr;
  EXPECT_EQ(swaps.load(), 1);
  EXPECT_FALSE(opened) << "the output was opened through the swapped name";
  EXPECT_TRUE(ReadBytes(source) == original) << "the source lost its bytes";
  EXPECT_NE(message.find(output + " same as Input #0 - exiting"), std::string::npos) << message;
}

// What a run writes over an existing file with bytes goes to a new file beside it, by every road
// (a truncating open, also through a link; a rename onto it; truncate), and takes the name when
// the run ends well: the old file keeps its bytes and permission bits until then, and for good
// when the run fails, or when something of the run that is neither the muxer itself read it
// meanwhile. The run's own later opens of the name (on the output side) reach what it wrote; its
// removal of the name removes the old file at the end.
struct TReplaceCase {
  const char* Name;
  // The run's doing in dir, where "f" holds "old bytes" (and "l" is a link to it); returns what
  // it read back, if anything.
  std::string (*Act)(const std::string& dir);
  bool EndsWell;
  const char* Seen;     // what Act read back
  const char* After;    // f after the run, or null when it is gone
  const char* Refusal;  // part of the run's refusal at its end, or null
};

std::ostream& operator<<(std::ostream& os, const TReplaceCase& c) { return os << c.Name; }

void WriteThrough(const std::string& path, const char* mode, const std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), mode);
  ASSERT_NE(file, nullptr) << path << ": " << std::strerror(errno);
  std::fputs(bytes.c_str(), file);
  std::fclose(file);
}

std::string ReadThrough(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return std::string("(") + std::strerror(errno) + ")";
  char buffer[64] = {};
  const std::size_t length = std::fread(buffer, 1, sizeof buffer - 1, file);
  std::fclose(file);
  return std::string(buffer, length);
}

// The run's doings: f written anew (also through the link), or renamed onto, truncated...
std::string WriteNew(const std::string& dir) {
  WriteThrough(dir + "/f", "w", "new");
  return {};
}

std::string WriteNewThroughLink(const std::string& dir) {
  WriteThrough(dir + "/l", "wb", "new");
  return {};
}

std::string RenameOnto(const std::string& dir, const char* bytes) {
  WriteThrough(dir + "/f.tmp", "w", bytes);
  return std::to_string(std::rename((dir + "/f.tmp").c_str(), (dir + "/f").c_str()));
}

const TReplaceCase kReplaceCases[] = {
    {"TruncatingOpen", WriteNew, true, "", "new", nullptr},
    {"TruncatingOpenOfAFailedRun", WriteNew, false, "", "old bytes", nullptr},
    {"TruncatingOpenThroughALink", WriteNewThroughLink, true, "", "new", nullptr},
    {"RenameOnto", [](const std::string& dir) { return RenameOnto(dir, "new"); }, true, "0", "new", nullptr},
    {"RenameOntoTwice",
     [](const std::string& dir) {
       const std::string first = RenameOnto(dir, "newer");
       return first + RenameOnto(dir, "new");
     },
     true, "00", "new", nullptr},
    {"TruncateByName",
     [](const std::string& dir) { return std::to_string(::truncate((dir + "/f").c_str(), 3)); }, true, "0",
     "old", nullptr},
    {"OutputSideReadsWhatTheRunWrote",
     [](const std::string& dir) {
       WriteNew(dir);
       const media::TReadGuard::TOutputSide output;
       return ReadThrough(dir + "/f");
     },
     true, "new", "new", nullptr},
    {"ReadOfTheOldFileKeepsIt",
     [](const std::string& dir) {
       WriteNew(dir);
       return ReadThrough(dir + "/f");
     },
     true, "old bytes", "old bytes", "f is a file this conversion reads - exiting"},
    {"RemovedAfterReplacing",
     [](const std::string& dir) {
       WriteNew(dir);
       return std::to_string(::unlink((dir + "/f").c_str()));
     },
     true, "0", nullptr, nullptr},
};

class SourceGuardReplaceTest : public ::testing::TestWithParam<TReplaceCase> {};

TEST_P(SourceGuardReplaceTest, TheOldFileStaysUntilTheRunEndsWell) {
  const TReplaceCase& c = GetParam();
  const std::string dir = EmptyFolder(std::string("replace-") + c.Name);
  WriteBytes(dir + "/f", "old bytes");
  fs::permissions(dir + "/f", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_symlink(dir + "/f", dir + "/l");
  media::TReadGuard guard;
  std::string seen;
  {
    const media::TReadGuard::TRunScope run(guard);
    seen = c.Act(dir);
  }
  EXPECT_EQ(seen, c.Seen);
  // Meanwhile the old file is there as it was.
  EXPECT_EQ(ReadBytes(dir + "/f"), "old bytes");
  const std::string refusal = guard.EndRun(c.EndsWell);
  if (c.Refusal != nullptr)
    EXPECT_NE(refusal.find(dir + "/" + c.Refusal), std::string::npos) << refusal;
  else
    EXPECT_EQ(refusal, "");
  if (c.After != nullptr) {
    EXPECT_EQ(ReadBytes(dir + "/f"), c.After);
    EXPECT_EQ(fs::status(dir + "/f").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  } else {
    EXPECT_FALSE(fs::exists(dir + "/f"));
  }
  EXPECT_TRUE(fs::is_symlink(dir + "/l"));
  const std::vector<std::string> left = HiddenFiles(dir);
  EXPECT_TRUE(left.empty()) << left.front();
}

INSTANTIATE_TEST_SUITE_P(Roads, SourceGuardReplaceTest, ::testing::ValuesIn(kReplaceCases),
                         [](const ::testing::TestParamInfo<TReplaceCase>& info) { return info.param.Name; });

// A thread that a run starts (a library's pool) works for the run only as long as the run lasts:
// once it has ended, the thread opens files as any other thread does, also one the run read.
TEST(SourceGuardThreadTest, AThreadStartedDuringARunPassesThroughOnceTheRunEnded) {
  engine_test::LoadLibraries();
  const std::string dir = EmptyFolder("guard-thread");
  const std::string source = dir + "/src.mkv";
  fs::copy_file(engine_test::SourceClip(), source);
  std::promise<void> runEnded;
  std::promise<int> written;  // 0, or the errno of the thread's open
  std::thread worker;
  {
    media::TCustomFFmpeg engine;
    // Started while the input opens, in the run: the run reads the source.
    engine.OnBeforeFindStreamInfo = [&](media::TCustomFFmpegOpt*, AVFormatContext*) {
      if (worker.joinable()) return;
      worker = std::thread([&source, &written, ended = runEnded.get_future()]() mutable {
        ended.wait();
        std::FILE* file = std::fopen(source.c_str(), "w");
        if (file == nullptr) {
          written.set_value(errno);
          return;
        }
        std::fputs("written after the run\n", file);
        written.set_value(std::fclose(file) == 0 ? 0 : errno);
      });
    };
    const bool opened =
        engine.OpenInput(source, "") >= 0 && engine.OpenOutput(dir + "/out.mkv", "-c copy") >= 0;
    EXPECT_TRUE(opened) << engine.LastErrMsg();
    if (opened) engine.StartConvert(false);
    EXPECT_TRUE(engine.Finished()) << engine.FatalMessage();
    runEnded.set_value();
    ASSERT_TRUE(worker.joinable());
    const int error = written.get_future().get();
    EXPECT_EQ(error, 0) << std::strerror(error);
  }
  worker.join();
  EXPECT_EQ(ReadBytes(source), "written after the run\n");
}

// An output whose opening fails after the file was opened: the clean-up removes the empty file
// only when this run made it; an empty file that was there before stays.
TEST(SourceGuardCleanupTest, FailureRemovesOnlyAFileTheRunMade) {
  engine_test::LoadLibraries();
  const std::string dir = EmptyFolder("guard-cleanup");
  for (const bool existed : {true, false}) {
    const std::string output = dir + (existed ? "/existing.mkv" : "/made.mkv");
    if (existed) WriteBytes(output, "");
    std::string message;
    {
      media::TCustomFFmpeg engine;
      ASSERT_GE(engine.OpenInput(engine_test::SourceClip(), ""), 0) << engine.LastErrMsg();
      // The metadata maps are read after the output file was opened.
      EXPECT_LT(engine.OpenOutput(output, "-c copy -map_metadata:q 0"), 0);
      message = engine.LastErrMsg();
    }
    EXPECT_NE(message.find("Invalid metadata specifier"), std::string::npos) << message;
    EXPECT_EQ(fs::exists(output), existed) << output;
  }
}

// --- The end of a run: every new file or none, with the old files' owners and attributes -------

// The program under test as a process of its own (bench/engine_convert).
const std::string kEngineConvert = ENGINE_CONVERT;

// The names in dir, sorted, hidden ones too.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Why a shell run under a mount namespace of its own cannot mount there; empty when it can.
std::string MountProblem() {
  static const std::string problem = [] {
    const std::string dir = EmptyFolder("guard-mount-check");
    const std::string out = engine_test::CommandOutput(
        "unshare --mount --propagation private sh -c " +
        engine_test::ShellQuote("mount -t tmpfs -o size=64k tmpfs \"$0\" && echo mounted") + " " +
        engine_test::ShellQuote(dir) + " 2>&1");
    return out.find("mounted") != std::string::npos
               ? std::string()
               : "no mount in a mount namespace of the test's own (" + out + ")";
  }();
  return problem;
}

// An existing HLS set (a playlist and four segments) that a run replaces, whose playlist cannot take
// the new file at the end (a mount point: renames onto it fail): the run fails, and every name keeps
// its old file, the segments too, so the old playlist still points at its own segments.
TEST(SourceGuardCommitTest, AFailedRenameAtTheEndPutsBackEveryFileAlreadyReplaced) {
  if (const std::string problem = MountProblem(); !problem.empty()) GTEST_SKIP() << problem;
  const std::string dir = EmptyFolder("guard-commit-hls");
  const std::string hls = " -c:v mpeg4 -g 25 -f hls -hls_time 2 -hls_list_size 0 ";
  const std::string old = engine_test::kFFmpeg +
                          " -nostdin -v error -y -f lavfi -i testsrc2=size=64x48:rate=25:d=8" + hls +
                          engine_test::ShellQuote(dir + "/pl.m3u8");
  ASSERT_EQ(std::system(old.c_str()), 0) << old;
  const std::vector<std::string> names = {"pl.m3u8", "pl0.ts", "pl1.ts", "pl2.ts", "pl3.ts"};
  ASSERT_EQ(Names(dir), names);
  std::vector<std::string> before;
  for (const std::string& name : names) before.push_back(ReadBytes(dir + "/" + name));

  const std::string script =
      "mount --bind \"$1/pl.m3u8\" \"$1/pl.m3u8\" || exit 9\n"
      "\"$0\" -i '-f lavfi' testsrc=size=64x48:rate=25:d=8 \"$1/pl.m3u8\" \"$2\"\n"
      "echo \"rc=$?\"\n";
  const std::string out = engine_test::CommandOutput(
      "unshare --mount --propagation private sh -c " + engine_test::ShellQuote(script) + " " +
      engine_test::ShellQuote(kEngineConvert) + " " + engine_test::ShellQuote(dir) + " " +
      engine_test::ShellQuote("-y" + hls) + " 2>&1");
  EXPECT_NE(out.find("rc=1"), std::string::npos) << out;
  EXPECT_NE(out.find("finished=0"), std::string::npos) << out;
  EXPECT_NE(out.find(dir + "/pl.m3u8 could not take what this conversion wrote (" +
                     std::string(std::strerror(EBUSY)) + ")"),
            std::string::npos)
      << out;
  // The message says what was kept: the old files of every name the run was to replace.
  for (const std::string& name : names)
    EXPECT_NE(out.find(dir + "/" + name), std::string::npos) << name << ": " << out;
  EXPECT_NE(out.find("are kept"), std::string::npos) << out;
  EXPECT_EQ(Names(dir), names) << "hidden files left, or names gone";
  for (std::size_t i = 0; i < names.size(); i++)
    EXPECT_TRUE(ReadBytes(dir + "/" + names[i]) == before[i]) << names[i] << " was replaced";
}

// A run that fails for want of room on its disk says why the room was needed: the old file stays
// until the new one is whole. The system's reason stays in the message.
TEST(SourceGuardCommitTest, ARunOutOfSpaceSaysTheOldFileIsKeptUntilTheNewOneIsWhole) {
  if (const std::string problem = MountProblem(); !problem.empty()) GTEST_SKIP() << problem;
  const std::string dir = EmptyFolder("guard-commit-space");
  fs::create_directories(dir + "/small");
  const std::string old(600 * 1024, 'o');
  WriteBytes(dir + "/old.nut", old);
  // 1 MB of room, 600 kB of it the old file: the run's 10 s of raw pictures (11 MB) do not fit.
  const std::string script =
      "mount -t tmpfs -o size=1m tmpfs \"$1/small\" || exit 9\n"
      "cp \"$1/old.nut\" \"$1/small/out.nut\"\n"
      "\"$0\" -i '-f lavfi' testsrc=size=320x240:rate=25:d=10 \"$1/small/out.nut\" "
      "'-y -c:v rawvideo -pix_fmt yuv420p'\n"
      "echo \"rc=$?\"\n"
      "cmp -s \"$1/old.nut\" \"$1/small/out.nut\" && echo kept\n"
      "echo \"names=$(ls -A \"$1/small\")\"\n";
  const std::string out = engine_test::CommandOutput(
      "unshare --mount --propagation private sh -c " + engine_test::ShellQuote(script) + " " +
      engine_test::ShellQuote(kEngineConvert) + " " + engine_test::ShellQuote(dir) + " 2>&1");
  EXPECT_NE(out.find("rc=1"), std::string::npos) << out;
  EXPECT_NE(out.find(std::strerror(ENOSPC)), std::string::npos) << out;
  EXPECT_NE(out.find("The old file " + dir + "/small/out.nut is kept until the new one is whole"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("kept\n"), std::string::npos) << "the old file lost bytes: " << out;
  EXPECT_NE(out.find("names=out.nut\n"), std::string::npos) << out;
}

// A process started on the test's behalf: its exit, and what it wrote.
struct TProgram {
  pid_t Pid = -1;
  std::string OutPath;
  std::string ErrPath;
};

TProgram Start(const std::vector<std::string>& arguments, const std::string& dir) {
  TProgram program;
  program.OutPath = dir + "/stdout.txt";
  program.ErrPath = dir + "/stderr.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, program.OutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, program.ErrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  if (posix_spawn(&program.Pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) program.Pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return program;
}

// engine_convert stopped by an end signal while it replaces an existing file: it ends the run, the
// old file stays as it was and the new one is removed, and it exits as the 5.1 program does (255,
// "Exiting normally, received signal N.").
class SourceGuardStopTest : public ::testing::TestWithParam<int> {};

TEST_P(SourceGuardStopTest, AStoppedEngineConvertLeavesTheOldFileAndNoHiddenOne) {
  const int signal = GetParam();
  const std::string dir = EmptyFolder("guard-stop-" + std::to_string(signal));
  fs::create_directories(dir + "/out");
  const std::string output = dir + "/out/out.mkv";
  WriteBytes(output, "old bytes of an earlier run");
  // Real time, and no end: the run lasts until it is stopped.
  TProgram program = Start(
      {kEngineConvert, "-i", "-re -f lavfi", "testsrc=size=640x480:rate=25", output, "-y -c:v mpeg4"}, dir);
  ASSERT_GT(program.Pid, 0) << kEngineConvert;
  // It writes what it made so far beside the old file.
  const bool writing = engine_test::WaitFor(
      [&] {
        for (const std::string& name : Names(dir + "/out")) {
          std::error_code ignored;
          if (name[0] == '.' && fs::file_size(dir + "/out/" + name, ignored) > 0) return true;
        }
        return false;
      },
      120);
  EXPECT_TRUE(writing) << "no new file beside the old one";
  ::kill(program.Pid, signal);
  int status = 0;
  ASSERT_EQ(::waitpid(program.Pid, &status, 0), program.Pid);
  const std::string out = ReadBytes(program.OutPath);
  const std::string err = ReadBytes(program.ErrPath);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << "\n"
                                 << err;
  EXPECT_EQ(WEXITSTATUS(status), 255) << out << err;
  EXPECT_NE(out.find("finished=0"), std::string::npos) << out;
  EXPECT_NE(err.find("Exiting normally, received signal " + std::to_string(signal) + "."), std::string::npos)
      << err;
  EXPECT_EQ(ReadBytes(output), "old bytes of an earlier run");
  EXPECT_EQ(Names(dir + "/out"), std::vector<std::string>{"out.mkv"});
}

INSTANTIATE_TEST_SUITE_P(Signals, SourceGuardStopTest, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == SIGINT ? std::string("Sigint") : std::string("Sigterm");
                         });

// A replaced file keeps what a truncating open of it would have kept (the 5.1 program writes into
// the same file): its owner and group (where the process may set them), its extended attributes,
// ACLs among them, and its permission bits; the new file takes none of the folder's defaults.
// Read by independent readers: getfacl (owner, group, bits, ACL) and getfattr (every attribute).
struct TAttributeCase {
  const char* Name;
  bool NeedsRoot;  // owners of other users, trusted.* attributes
  // Sets up dir/f ("old bytes") and dir; returns why the file system cannot, or empty.
  std::string (*Setup)(const std::string& dir, const std::string& file);
};

std::ostream& operator<<(std::ostream& os, const TAttributeCase& c) { return os << c.Name; }

std::string CommandProblem(const std::string& command) {
  const std::string out = engine_test::CommandOutput(command + " 2>&1; echo \"rc=$?\"");
  return out.size() >= 5 && out.compare(out.size() - 5, 5, "rc=0\n") == 0 ? std::string()
                                                                          : command + ": " + out;
}

std::string SetAcl(const std::string& options, const std::string& path) {
  const std::string problem = CommandProblem("setfacl " + options + " " + engine_test::ShellQuote(path));
  return problem.empty() ? problem : "the file system takes no ACL here (" + problem + ")";
}

const TAttributeCase kAttributeCases[] = {
    {"OwnerAndGroupOfAnotherUser", true,
     [](const std::string&, const std::string& file) {
       ::chown(file.c_str(), 12345, 23456);
       ::chmod(file.c_str(), 0640);
       return std::string();
     }},
    {"GroupOtherThanTheSetgidFoldersOwn", true,
     [](const std::string& dir, const std::string& file) {
       ::chown(dir.c_str(), 0, 23456);
       ::chmod(dir.c_str(), 02775);
       ::chown(file.c_str(), 12345, 34567);
       ::chmod(file.c_str(), 0750);
       return std::string();
     }},
    {"SetgidFoldersGroup", true,
     [](const std::string& dir, const std::string& file) {
       ::chown(dir.c_str(), 0, 23456);
       ::chmod(dir.c_str(), 02775);
       ::chown(file.c_str(), 12345, 23456);
       ::chmod(file.c_str(), 0664);
       return std::string();
     }},
    {"UserAttributes", false,
     [](const std::string&, const std::string& file) {
       if (::setxattr(file.c_str(), "user.comment", "kept", 4, 0) != 0 ||
           ::setxattr(file.c_str(), "user.empty", "", 0, 0) != 0)
         return std::string("the file system takes no user.* attribute: ") + std::strerror(errno);
       return std::string();
     }},
    {"TrustedAttribute", true,
     [](const std::string&, const std::string& file) {
       if (::setxattr(file.c_str(), "trusted.note", "kept", 4, 0) != 0)
         return std::string("the file system takes no trusted.* attribute: ") + std::strerror(errno);
       return std::string();
     }},
    {"FileCapabilities", true,
     [](const std::string&, const std::string& file) {
       // struct vfs_cap_data, revision 2: CAP_NET_BIND_SERVICE permitted and effective. A change of
       // owner drops it, so it must come after the owner.
       const uint32_t capability[5] = {0x02000001u, 1u << 10, 0, 0, 0};
       if (::setxattr(file.c_str(), "security.capability", capability, sizeof capability, 0) != 0)
         return std::string("no file capabilities here: ") + std::strerror(errno);
       ::chown(file.c_str(), 12345, 23456);
       ::setxattr(file.c_str(), "security.capability", capability, sizeof capability, 0);
       return std::string();
     }},
    {"AccessAcl", false,
     [](const std::string&, const std::string& file) {
       ::chmod(file.c_str(), 0640);
       return SetAcl("-m u:4242:r--,g:4343:rw-", file);
     }},
    {"FoldersDefaultAclNotTaken", false,
     [](const std::string& dir, const std::string& file) {
       // Set after the old file was made: the old file has none of it, so the new one neither.
       ::chmod(file.c_str(), 0644);
       return SetAcl("-d -m u:4242:rwx,g::rwx,o::rwx", dir);
     }},
};

// What the independent readers say of path: owner, group, bits and ACL; every extended attribute.
std::string Attributes(const std::string& path) {
  const std::string quoted = engine_test::ShellQuote(path);
  return engine_test::CommandOutput("getfacl -n -p " + quoted + " 2>&1; getfattr --absolute-names -h -d -m - -e hex " +
                                    quoted + " 2>&1");
}

class SourceGuardAttributeTest : public ::testing::TestWithParam<std::tuple<TAttributeCase, bool>> {};

TEST_P(SourceGuardAttributeTest, TheNewFileTakesTheOldOnesOwnerAndAttributes) {
  const auto& [c, rename] = GetParam();
  if (c.NeedsRoot && ::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  for (const char* tool : {"getfacl", "setfacl", "getfattr"})
    if (!CommandProblem(std::string("command -v ") + tool).empty())
      SKIP_WITHOUT_INSTALLED_TOOL(tool) << "it is not installed (Debian packages acl, attr)";
  const std::string dir = EmptyFolder(std::string("attributes-") + c.Name + (rename ? "-rename" : "-open"));
  const std::string file = dir + "/f";
  WriteBytes(file, "old bytes");
  if (const std::string problem = c.Setup(dir, file); !problem.empty()) GTEST_SKIP() << problem;
  const std::string before = Attributes(file);
  struct stat old {};
  ASSERT_EQ(::stat(file.c_str(), &old), 0);
  media::TReadGuard guard;
  {
    const media::TReadGuard::TRunScope run(guard);
    if (rename)
      EXPECT_EQ(RenameOnto(dir, "new"), "0");
    else
      WriteNew(dir);
  }
  EXPECT_EQ(guard.EndRun(true), "");
  EXPECT_EQ(ReadBytes(file), "new");
  EXPECT_EQ(Attributes(file), before);
  struct stat now {};
  ASSERT_EQ(::stat(file.c_str(), &now), 0);
  EXPECT_NE(now.st_ino, old.st_ino) << "the old file was written over";
  EXPECT_EQ(now.st_uid, old.st_uid);
  EXPECT_EQ(now.st_gid, old.st_gid);
  EXPECT_EQ(now.st_mode, old.st_mode);
  const std::vector<std::string> left = HiddenFiles(dir);
  EXPECT_TRUE(left.empty()) << left.front();
}

INSTANTIATE_TEST_SUITE_P(Roads, SourceGuardAttributeTest,
                         ::testing::Combine(::testing::ValuesIn(kAttributeCases), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<TAttributeCase, bool>>& info) {
                           return std::string(std::get<0>(info.param).Name) +
                                  (std::get<1>(info.param) ? "RenamedOnto" : "Opened");
                         });

// A name near the file system's limit (255 bytes) still has a new file beside it: the hidden name
// keeps at most 200 bytes of it.
TEST(SourceGuardNameTest, ALongOutputNameIsStillReplaced) {
  engine_test::LoadLibraries();
  const std::string dir = EmptyFolder("guard-long-name");
  const std::string output = dir + "/" + std::string(251, 'o') + ".mkv";
  WriteBytes(output, "old bytes");
  const engine_test::TConvertResult result =
      engine_test::Convert(engine_test::SourceClip(), output, "-y -c copy");
  EXPECT_TRUE(result.Finished) << result.Message;
  EXPECT_TRUE(engine_test::Probe(output).Ok);
  const std::vector<std::string> left = HiddenFiles(dir);
  EXPECT_TRUE(left.empty()) << left.front();
}

// Two threads of a run that begin to replace one file at once: the later new file stands for the
// name, and the earlier one is removed, not left beside it. Many rounds, so that the two meet
// between the look-up and the record of the new file.
TEST(SourceGuardRaceTest, TwoThreadsReplacingOneFileLeaveNoSecondNewFile) {
  const std::string dir = EmptyFolder("guard-race");
  const std::string file = dir + "/f";
  for (int round = 0; round < 300; round++) {
    WriteBytes(file, "old bytes");
    media::TReadGuard guard;
    std::latch start(2);
    auto write = [&](const char* bytes) {
      const media::TReadGuard::TRunScope run(guard);
      start.arrive_and_wait();
      WriteThrough(file, "w", bytes);
    };
    std::thread first(write, "first");
    std::thread second(write, "second");
    first.join();
    second.join();
    ASSERT_EQ(guard.EndRun(true), "");
    // What both wrote, through their own descriptors, into one file (as into the old one).
    const std::string after = ReadBytes(file);
    ASSERT_TRUE(after.rfind("first", 0) == 0 || after.rfind("second", 0) == 0) << after;
    const std::vector<std::string> left = HiddenFiles(dir);
    ASSERT_TRUE(left.empty()) << "round " << round << ": " << left.front();
  }
}

// An output whose old file cannot be kept (no new file can be made in its folder) fails with that
// reason, and the old file keeps its bytes.
TEST(SourceGuardNameTest, AnOldFileThatCannotBeKeptFailsWithTheReason) {
  engine_test::LoadLibraries();
  const std::string dir = EmptyFolder("guard-unkept");
  const std::string output = dir + "/out.mkv";
  WriteBytes(output, "old bytes");
  // Root makes files in any folder it may write, but in no immutable one.
  const bool root = ::geteuid() == 0;
  const std::string quoted = engine_test::ShellQuote(dir);
  if (root) {
    if (const std::string problem = CommandProblem("chattr +i " + quoted); !problem.empty())
      GTEST_SKIP() << "no immutable folder here: " << problem;
  } else {
    ::chmod(dir.c_str(), 0555);
  }
  const engine_test::TConvertResult result =
      engine_test::Convert(engine_test::SourceClip(), output, "-y -c copy");
  if (root)
    EXPECT_EQ(CommandProblem("chattr -i " + quoted), "");
  else
    ::chmod(dir.c_str(), 0755);
  EXPECT_FALSE(result.Finished);
  EXPECT_NE(
      result.Message.find("Output " + output +
                          " cannot be written: no new file can be made beside it to keep the old one until "
                          "the conversion ends (" +
                          std::strerror(root ? EPERM : EACCES) + ") - exiting"),
      std::string::npos)
      << result.Message;
  EXPECT_EQ(ReadBytes(output), "old bytes");
}

}  // namespace
