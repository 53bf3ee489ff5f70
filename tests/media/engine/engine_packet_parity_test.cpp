// What the engine writes, packet by packet, against what Debian's ffmpeg program writes on the
// same input and options: looping inputs, stream copy through bitstream filters, stream copy with
// an input frame rate, the colour signalling of converted pictures, -map_channel with a missing
// channel and the time stamps of decoded audio. Each case names the views it compares; a view is
// a text both outputs must give alike:
//   packets     ffprobe's packets: stream, pts, dts, duration, flags and size of each
//   crc         the program's framecrc of the output read back (time stamps and a CRC of each packet)
//   file        the output's own bytes (for an output that is itself a framecrc text)
//   stream=...  those ffprobe fields of every stream (time_base, color_range, channels...)
// A case whose only view is "refused=TEXT" wants both to refuse the options, each saying TEXT.
//
// The inputs are written by the program (an independent writer), each when a case first needs it:
//   loop.flv   2 s, H.264 (libx264) 160x120 25 fps with B-frames (the file starts at 0.08 s),
//              one key frame.
//   loop.mp4   the same pictures in MP4 (an edit list, starts at 0).
//   g12.mkv    H.264 50 frames, a key frame every 12 frames.
//   intra.mkv  H.264 50 frames, every frame a key frame.
//   raw.h264   H.264 Annex B elementary stream, 50 frames (the demuxer guesses 25 fps).
//   mjpeg.avi  MJPEG 160x120 yuvj420p (full range, BT.470BG matrix, chroma at the centre).
//   y422.mkv   FFV1 160x120 yuv422p, limited range, BT.709 matrix, primaries and transfer.
//   stereo.wav 1 s PCM s16le 44100 Hz stereo.
//   aac.mkv    3 s AAC 44100 Hz mono; Matroska keeps milliseconds, so the packet times jump by
//              23 or 24 ms around the 23.2 ms of a frame.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "engine_test_support.h"
#include "media/ff_utils.h"
#include "support/installed_tool.h"

namespace {

/// The program's options that write each input (to the file named by the key), from lavfi sources.
const std::map<std::string, std::string>& InputRecipes() {
  static const std::string pictures = "-f lavfi -i testsrc2=s=160x120:r=25:d=2 ";
  static const std::string h264 = pictures + "-c:v libx264 -pix_fmt yuv420p ";
  static const std::map<std::string, std::string> recipes = {
      {"loop.flv", h264},
      {"loop.mp4", h264},
      {"g12.mkv", h264 + "-g 12"},
      {"intra.mkv", h264 + "-g 1"},
      {"raw.h264", h264},
      {"mjpeg.avi", pictures + "-c:v mjpeg"},
      {"y422.mkv", pictures + "-c:v ffv1 -pix_fmt yuv422p -color_range tv -colorspace bt709 "
                              "-color_primaries bt709 -color_trc bt709"},
      {"stereo.wav", "-f lavfi -i sine=f=440:sample_rate=44100:d=1 -ac 2 -c:a pcm_s16le"},
      {"aac.mkv", "-f lavfi -i sine=f=440:sample_rate=44100:d=3 -c:a aac"},
  };
  return recipes;
}

/// The input of that name, written by the program on first use; empty when it could not be.
std::string Input(const std::string& name) {
  static std::mutex lock;
  static std::map<std::string, std::string> made;
  const std::lock_guard<std::mutex> guard(lock);
  const auto found = made.find(name);
  if (found != made.end()) return found->second;
  const auto recipe = InputRecipes().find(name);
  if (recipe == InputRecipes().end()) return {};
  const std::string path = engine_test::TempPath("input-" + name);
  const std::string command =
      engine_test::kFFmpeg + " -nostdin -v error -y " + recipe->second + " " + engine_test::ShellQuote(path);
  const bool ok = std::system(command.c_str()) == 0;
  EXPECT_TRUE(ok) << command;
  return made[name] = ok ? path : std::string();
}

struct TPacketCase {
  const char* Name;
  const char* Input;         // a name of InputRecipes()
  const char* InputOptions;  // in the engine's syntax (words split as on its command line)
  const char* Output;
  const char* Options;
  const char* Views;  // "packets; crc; stream=time_base,r_frame_rate"
};

std::ostream& operator<<(std::ostream& os, const TPacketCase& c) { return os << c.Name; }

/// The words of an option string, each quoted for the shell: the program gets what the engine gets.
std::string ShellWords(const std::string& options) {
  std::string text;
  for (const std::string& word : media::SplitCommandLine(options))
    text += " " + engine_test::ShellQuote(word);
  return text;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

/// One view of a file as text (see the top of the file).
std::string View(const std::string& view, const std::string& path) {
  const std::string file = engine_test::ShellQuote(path);
  if (view == "packets")
    return engine_test::CommandOutput(
        engine_test::kFFprobe +
        " -v error -show_entries packet=stream_index,pts,dts,duration,flags,size "
        "-of csv=p=0 " +
        file + " 2>&1");
  if (view == "crc")
    return engine_test::CommandOutput(engine_test::kFFmpeg + " -nostdin -v error -i " + file +
                                      " -map 0 -c copy -f framecrc - 2>&1");
  if (view == "file") return ReadFile(path);
  if (view.rfind("stream=", 0) == 0)
    return engine_test::CommandOutput(engine_test::kFFprobe + " -v error -show_entries " + view +
                                      " -of compact=p=0 " + file + " 2>&1");
  ADD_FAILURE() << "unknown view " << view;
  return {};
}

std::vector<std::string> Views(const std::string& views) {
  std::vector<std::string> list;
  std::istringstream in(views);
  for (std::string item; std::getline(in, item, ';');) {
    while (!item.empty() && item.front() == ' ') item.erase(0, 1);
    if (!item.empty()) list.push_back(item);
  }
  return list;
}

class PacketParityTest : public ::testing::TestWithParam<TPacketCase> {
 protected:
  void SetUp() override { engine_test::LoadLibraries(); }
};

TEST_P(PacketParityTest, OutputMatchesTheProgram) {
  const TPacketCase& c = GetParam();
  const std::string mismatch = engine_test::ReferenceMismatch();
  if (!mismatch.empty()) SKIP_WITHOUT_INSTALLED_TOOL("ffmpeg") << mismatch;
  const std::string input = Input(c.Input);
  ASSERT_FALSE(input.empty()) << c.Input;
  const std::string output = engine_test::TempPath(std::string("engine-") + c.Output);
  const std::string reference = engine_test::TempPath(std::string("program-") + c.Output);
  std::remove(output.c_str());

  const std::string command = engine_test::kFFmpeg + " -nostdin -v error -y" + ShellWords(c.InputOptions) +
                              " -i " + engine_test::ShellQuote(input) + ShellWords(c.Options) + " " +
                              engine_test::ShellQuote(reference) + " 2>&1";
  const engine_test::TConvertResult run = engine_test::Convert(input, output, c.Options, c.InputOptions);
  const std::string refused = std::string(c.Views).rfind("refused=", 0) == 0 ? c.Views + 8 : "";
  if (!refused.empty()) {
    EXPECT_FALSE(run.Finished);
    EXPECT_NE(run.Message.find(refused), std::string::npos) << run.Message;
    const std::string said = engine_test::CommandOutput(command + "; echo exit=$?");
    EXPECT_NE(said.find(refused), std::string::npos) << said;
    EXPECT_EQ(said.find("exit=0"), std::string::npos) << said;
    return;
  }
  ASSERT_TRUE(run.Finished) << run.Message;

  const std::string said = engine_test::CommandOutput(command);
  ASSERT_TRUE(std::ifstream(reference).good()) << command << "\n" << said;

  for (const std::string& view : Views(c.Views)) {
    const std::string expected = View(view, reference);
    ASSERT_FALSE(expected.empty()) << view;
    EXPECT_EQ(View(view, output), expected) << c.Name << ": " << view;
  }
}

const char* const kColour =
    "stream=pix_fmt,color_range,color_space,color_transfer,color_primaries,chroma_location";

const TPacketCase kPacketCases[] = {
    // -stream_loop reads the key frame at the start again on every repeat, also when the file
    // starts after 0.
    {"LoopFlvCopy", "loop.flv", "-stream_loop 2", "loop.flv", "-c copy", "packets"},
    {"LoopMp4Copy", "loop.mp4", "-stream_loop 1", "loopmp4.mkv", "-c copy", "packets"},
    {"LoopFlvEncode", "loop.flv", "-stream_loop 1", "loopenc.framecrc", "-c:v rawvideo -f framecrc", "file"},
    // Converted pictures carry the colour signalling of the first filtered frame.
    {"ColourMjpegToX264", "mjpeg.avi", "", "mjpeg.mkv", "-c:v libx264 -pix_fmt yuv420p", kColour},
    {"ColourMjpegToRgbMkv", "mjpeg.avi", "", "rgb.mkv", "-c:v rawvideo -pix_fmt rgb24 -allow_raw_vfw 1",
     kColour},
    {"ColourMjpegToY4m", "mjpeg.avi", "", "mjpeg.y4m", "-pix_fmt yuv420p", kColour},
    {"Colour422ToX264", "y422.mkv", "", "y422.mkv", "-c:v libx264", kColour},
    // Bitstream filter strings are parsed whole: escaped commas, the first option unnamed.
    {"BsfEscapedComma", "loop.mp4", "", "comma.mkv",
     "-c:v copy -bsf:v setts=pts=if(eq(PTS\\,NOPTS)\\,DTS\\,PTS+1)", "packets"},
    {"BsfShorthandOption", "loop.mp4", "", "short.ts", "-c:v copy -bsf:v h264_mp4toannexb,remove_extra=k",
     "crc"},
    {"BsfUnknownFilter", "loop.mp4", "", "nosuch.mkv", "-c:v copy -bsf:v h264_mp4toannexb,nosuchfilter",
     "refused=Error parsing bitstream filter sequence 'h264_mp4toannexb,nosuchfilter': Bitstream filter not found"},
    {"BsfH264Metadata", "loop.mp4", "", "meta.mkv", "-c:v copy -bsf:v h264_metadata=video_full_range_flag=1",
     "crc; stream=color_range"},
    // A filter that changes the time stamps: every packet is written and the filter drained.
    {"SettsCopyOneKey", "loop.mp4", "", "setts1.mkv", "-c:v copy -bsf:v setts=ts=PTS/2:duration=DURATION/2",
     "packets"},
    {"SettsCopyKeyEvery12", "g12.mkv", "", "setts12.mkv",
     "-c:v copy -bsf:v setts=ts=PTS/2:duration=DURATION/2", "packets"},
    {"SettsCopyAllKeys", "intra.mkv", "", "settsall.mkv",
     "-c:v copy -bsf:v setts=ts=PTS/2:duration=DURATION/2", "packets"},
    // A copy with an input frame rate has the time base of that rate.
    {"CopyInputRateToAvi", "raw.h264", "-r 14", "rate.avi", "-c:v copy",
     "packets; stream=time_base,r_frame_rate,avg_frame_rate"},
    // A channel the input lacks is silence when the map ends in "?".
    {"MapChannelMissing", "stereo.wav", "", "mapch.wav",
     "-map_channel 0.0.0 -map_channel 0.0.2? -map_channel 0.0.1", "crc; stream=channels,channel_layout"},
    {"MapChannelMissingRefused", "stereo.wav", "", "mapchno.wav", "-map_channel 0.0.0 -map_channel 0.0.2",
     "refused=mapchan: invalid audio channel #0.0.2\nTo ignore this, add a trailing '?' to the map_channel."},
    // Decoded audio follows the packets' time stamps again after a jump.
    {"AacInMkvToPcm", "aac.mkv", "", "aac.framecrc", "-c:a pcm_s16le -f framecrc", "file"},
};

INSTANTIATE_TEST_SUITE_P(Program, PacketParityTest, ::testing::ValuesIn(kPacketCases),
                         [](const ::testing::TestParamInfo<TPacketCase>& info) { return info.param.Name; });

}  // namespace
