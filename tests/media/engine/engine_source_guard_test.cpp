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
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>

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

// What the source of a case is a copy of.
enum class TSourceKind {
  Clip,        // engine_test::SourceClip(): 2 s of mpeg4 video and PCM audio in Matroska
  Picture,     // one PNG frame of the clip
  Attachment,  // the clip with a text attachment ("notes.txt")
  Junk,        // a few bytes that are no media: a file the run does not read
};

// Files a case makes beside its source.
enum class TPrepare {
  None,
  SymbolicLink,  // %DIR%/link.mkv -> the source
  HardLink,      // %DIR%/hard.mkv, the source's inode under another name
  ConcatfList,   // %DIR%/list.txt naming the source, for "concatf:"
  ConcatList,    // %DIR%/list.ffconcat with "file 'src.mkv'", for "-f concat"
  OtherInput,    // %DIR%/other.mkv, a copy of the clip the run reads instead
  NestedConcatList,  // %DIR%/list1.ffconcat naming other.mkv and list2.ffconcat, which names the source
  Playlist,          // %DIR%/list.m3u8 naming other.mkv (a copy of the clip), then the source
  Descriptor,        // the source opened for reading and writing as descriptor %FD%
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
  switch (kind) {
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
      WriteBytes(dir + "/list.m3u8", "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n"
                                     "#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:2.0,\nother.mkv\n#EXTINF:2.0,\n" +
                                         fs::path(source).filename().string() + "\n#EXT-X-ENDLIST\n");
      break;
    case TPrepare::Descriptor:
      gDescriptor = ::open(source.c_str(), O_RDWR | O_CLOEXEC);
      ASSERT_GE(gDescriptor, 0) << source;
      break;
  }
}

class SourceGuardTest : public ::testing::TestWithParam<TGuardCase> {
 protected:
  void SetUp() override { engine_test::LoadLibraries(); }
};

TEST_P(SourceGuardTest, NoRoadWritesOverAFileTheRunReads) {
  const TGuardCase& c = GetParam();
  const std::string dir = engine_test::TempPath(std::string("guard-") + c.Name);
  fs::remove_all(dir);
  fs::create_directories(dir);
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
     "-map 0:v -c:v libx265 -preset ultrafast -x265-params pass=1:stats=%SRC%:log-level=error",
     "%SRC%", "a file this conversion reads"},
    {"PassLogTemporaryName", K::Clip, "p-0.log.temp", P::None, "", "%SRC%", "%DIR%/out.mkv",
     "-map 0:v -c:v libx264 -preset ultrafast -pass 1 -passlogfile %DIR%/p"},
    {"PassLogMbtreeTemporaryName", K::Clip, "p-0.log.mbtree.temp", P::None, "", "%SRC%", "%DIR%/out.mkv",
     "-map 0:v -c:v libx264 -pass 1 -passlogfile %DIR%/p"},
    // Files filters read, given as the output.
    {"DrawtextTextFile", K::Junk, "t.txt", P::OtherInput, "", "%DIR%/other.mkv", "%SRC%",
     "-f avi -map 0:v -c:v mpeg4 -vf drawtext=textfile=%SRC%", "%SRC%", "is a file this conversion reads - exiting"},
    {"CurvesPsFile", K::Junk, "c.acv", P::OtherInput, "", "%DIR%/other.mkv", "%SRC%",
     "-f avi -map 0:v -c:v mpeg4 -vf curves=psfile=%SRC%", "%SRC%", "is a file this conversion reads - exiting"},
    {"VidstabTransformInput", K::Junk, "t.trf", P::OtherInput, "", "%DIR%/other.mkv", "%SRC%",
     "-f avi -map 0:v -c:v mpeg4 -vf vidstabtransform=input=%SRC%", "%SRC%",
     "is a file this conversion reads - exiting"},
    // Inputs a demuxer opens later.
    {"NestedConcatListEntry", K::Clip, "s2.mkv", P::NestedConcatList, "-f concat -safe 0", "%DIR%/list1.ffconcat",
     "%SRC%", "-c copy"},
    {"PlaylistSegment", K::Clip, "seg1.mkv", P::Playlist, "", "%DIR%/list.m3u8", "%SRC%", "-c copy"},
    // Descriptors, compared by the file they hold.
    {"PipeDescriptor", K::Clip, "src.mkv", P::Descriptor, "", "%SRC%", "pipe:%FD%", "-f matroska -c copy",
     "pipe:%FD%"},
    {"Md5PipeDescriptor", K::Clip, "src.mkv", P::Descriptor, "", "%SRC%", "md5:pipe:%FD%", "-f matroska -c copy",
     "md5:pipe:%FD%"},
    {"DevFdName", K::Clip, "src.mkv", P::Descriptor, "", "%SRC%", "/dev/fd/%FD%", "-f matroska -c copy",
     "/dev/fd/%FD%"},
};

INSTANTIATE_TEST_SUITE_P(OpenedFiles, SourceGuardTest, ::testing::ValuesIn(kOpenedFileCases),
                         [](const ::testing::TestParamInfo<TGuardCase>& info) { return info.param.Name; });

// The name of the output is swapped for a link to the source between its check by name and its
// opening: the file the opened descriptor holds is checked again, so the source keeps its bytes
// and the run fails naming the output.
TEST(SourceGuardSwapTest, NameSwappedBetweenCheckAndOpenIsCheckedAgain) {
  engine_test::LoadLibraries();
  const std::string dir = engine_test::TempPath("guard-swap");
  fs::remove_all(dir);
  fs::create_directories(dir);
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


// An output whose opening fails after the file was opened: the clean-up removes the empty file
// only when this run made it; an empty file that was there before stays.
TEST(SourceGuardCleanupTest, FailureRemovesOnlyAFileTheRunMade) {
  engine_test::LoadLibraries();
  const std::string dir = engine_test::TempPath("guard-cleanup");
  fs::remove_all(dir);
  fs::create_directories(dir);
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

}  // namespace
