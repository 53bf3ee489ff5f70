/*
 * Supports the engine tests with a scratch folder, a generated source clip, one-call conversions
 * and independent checks run through the system ffmpeg and ffprobe. Conversions drive a
 * media::TCustomFFmpeg through OpenInput, OpenOutput and a blocking StartConvert, and copy its
 * outcome into a TConvertResult. The checks start ffmpeg or ffprobe through popen and read what
 * they print to standard output. The scratch folder, the source clip, the version comparison and
 * the kept Vulkan device are each made by a function-local static, so the first caller pays the
 * cost and later callers reuse the result. SourceClip writes through TempPath and Convert, so the
 * folder exists before the clip is made.
 */
#include "engine_test_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
#include <thread>

#include "media/ff_loader.h"
#include "media/ff_utils.h"

namespace engine_test {

namespace {

// Owns the per-process scratch folder; its name carries the process id so test processes running
// side by side do not share a folder.
struct TTempDir {
  std::string Path;
  TTempDir() {
    const char* root = std::getenv("CONVERTER_TEST_TMP");
    // An empty CONVERTER_TEST_TMP counts as unset, so the system temporary directory is used.
    std::filesystem::path dir = root != nullptr && *root != '\0' ? std::filesystem::path(root)
                                                                 : std::filesystem::temp_directory_path();
    dir /= "engine-" + std::to_string(::getpid());
    // A folder left by an earlier process with the same id is emptied first; failures here throw
    // from the constructor, since the throwing overloads are used.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    Path = dir.string();
  }
  ~TTempDir() {
    // The error_code overload keeps the destructor from throwing while statics are destroyed at
    // exit.
    std::error_code ignored;
    std::filesystem::remove_all(Path, ignored);
  }
};

}  // namespace

void KeepVulkanDriversLoaded() {
  // The libraries must be loaded before FF() can make the device.
  LoadLibraries();
  // Never freed: reachable from here until the process ends, and so are the drivers' own
  // allocations. Without a Vulkan driver there is nothing to keep.
  static AVBufferRef* const device = [] {
    AVBufferRef* made = nullptr;  // left null when it cannot be made
    media::FF().av_hwdevice_ctx_create(&made, AV_HWDEVICE_TYPE_VULKAN, nullptr, nullptr, 0);
    return made;
  }();
  (void)device;
}

std::vector<std::pair<std::string, std::string>> InputLetters(const std::string& inputs) {
  std::vector<std::pair<std::string, std::string>> items;
  std::string rest = inputs;
  while (!rest.empty()) {
    // The loop ends only because SplitString shortens rest by the piece it returns; for "M|-ss
    // 2;S|" this yields ("M", "-ss 2"), then ("S", "").
    std::string item = media::SplitString(rest, ";", true);
    std::string letter = media::SplitString(item, "|", true);
    items.emplace_back(std::move(letter), std::move(item));
  }
  return items;
}

std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    // Each single quote closes the quoting, adds an escaped quote and reopens it, so "it's"
    // becomes 'it'\''s'.
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

std::string CommandOutput(const std::string& command) {
  // pclose is the deleter, so the pipe is closed and the child waited for on every return; only
  // standard output is read.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  std::string text;
  if (!pipe) return text;
  std::array<char, 65536> buffer{};
  std::size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0) text.append(buffer.data(), n);
  return text;
}

std::vector<uint8_t> DecodedFrame(const std::string& path, int n, const std::string& pixFmt) {
  const std::string text =
      CommandOutput(kFFmpeg + " -nostdin -v error -i " + ShellQuote(path) + " -map 0:v -vf " +
                    ShellQuote("select=eq(n\\," + std::to_string(n) + ")") +
                    " -frames:v 1 -f rawvideo -pix_fmt " + pixFmt + " -");
  // ffmpeg writes the raw frame to "-", so any decoding failure leaves the text, and the vector,
  // empty.
  return std::vector<uint8_t>(text.begin(), text.end());
}

std::string ReferenceMismatch() {
  static const std::string mismatch = [] {
    LoadLibraries();
    const unsigned loaded = media::FF().avformat_version();
    // avformat_version packs major << 16 | minor << 8 | micro; 59.27.100 gives 0x3B1B64, so wanted
    // is "59.27".
    const std::string wanted = std::to_string(loaded >> 16) + "." + std::to_string((loaded >> 8) & 0xff);
    // "libavformat    59. 27.100 / 59. 27.100": the version it was built with, then the one it runs on.
    const std::string text = CommandOutput(kFFmpeg + " -hide_banner -version 2>/dev/null");
    std::smatch found;
    // The captures take the pair after the slash, the version ffmpeg runs on.
    if (!std::regex_search(text, found, std::regex(R"(libavformat +\d+\. *\d+\.\d+ / +(\d+)\. *(\d+)\.)")))
      return kFFmpeg + " does not run or names no libavformat version";
    const std::string program = found[1].str() + "." + found[2].str();
    if (program == wanted) return std::string();
    return kFFmpeg + " runs on libavformat " + program + ", the tests on " + wanted +
           ": its messages and choices are no reference";
  }();
  return mismatch;
}

void LoadLibraries() {
  // ASSERT_TRUE in a void function returns only from LoadLibraries; the calling test goes on,
  // already marked failed.
  ASSERT_TRUE(media::FFLoader().Load(media::EncoderLibraries)) << media::FFLoader().LastErrMsg();
}

const std::string& TempDir() {
  static TTempDir dir;
  return dir.Path;
}

std::string TempPath(const std::string& name) { return TempDir() + "/" + name; }

const std::string& SourceClip() {
  static const std::string path = [] {
    LoadLibraries();
    const std::string out = TempPath("source.mkv");
    // The lavfi graph labels its outputs [out0] and [out1], one per stream; "-f lavfi" is passed
    // as an input option.
    const TConvertResult r = Convert(
        "testsrc2=s=160x120:r=25:d=2[out0];sine=f=440:sample_rate=44100:d=2,aformat=channel_layouts=stereo["
        "out1]",
        out, "-c:v mpeg4 -q:v 3 -c:a pcm_s16le", "-f lavfi");
    // EXPECT rather than ASSERT because the lambda must return a path; after a failure the path is
    // still returned, and the tests using it fail on their own.
    EXPECT_TRUE(r.Finished) << "the source clip could not be made: " << r.Message;
    return out;
  }();
  return path;
}

TConvertResult Convert(const std::string& input, const std::string& output, const std::string& options,
                       const std::string& inputOptions) {
  media::TCustomFFmpeg engine;
  return ConvertWith(engine, input, output, options, inputOptions);
}

TConvertResult ConvertWith(media::TCustomFFmpeg& engine, const std::string& input, const std::string& output,
                           const std::string& options, const std::string& inputOptions) {
  TConvertResult result;
  // The lambda refers to the local result, and it stays installed on a caller's engine after
  // ConvertWith returns.
  engine.OnTerminate = [&result](media::TCustomFFmpeg*) { result.Terminations++; };
  // OpenOutput is tried only when OpenInput succeeded; either failure leaves Opened false and
  // keeps the engine's LastErrMsg.
  if (engine.OpenInput(input, inputOptions) < 0 || engine.OpenOutput(output, options) < 0) {
    result.Message = engine.LastErrMsg();
    return result;
  }
  result.Opened = true;
  // StartConvert returns only when the conversion has ended, so the fields read after it describe
  // its final state.
  engine.StartConvert(false);
  result.Finished = engine.Finished();
  result.FatalException = engine.FatalException();
  result.Message = engine.FatalMessage();
  return result;
}

const TProbeStream* TProbe::First(const std::string& codecType) const {
  for (const TProbeStream& s : Streams)
    if (s.CodecType == codecType) return &s;
  return nullptr;
}

TProbe Probe(const std::string& path, bool countFrames) {
  TProbe probe;
  const std::string command = kFFprobe + " -v error " + (countFrames ? "-count_frames " : "") +
                              "-show_streams -show_format -of json " + ShellQuote(path) + " 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) {
    probe.Error = "cannot run ffprobe";
    return probe;
  }
  std::string text;
  std::array<char, 4096> buffer{};
  std::size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0) text.append(buffer.data(), n);
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
  // Output that is not a JSON object, such as a bare error line, is kept whole as the Error.
  if (error.error != QJsonParseError::NoError || !doc.isObject()) {
    probe.Error = text;
    return probe;
  }
  const QJsonObject root = doc.object();
  const QJsonObject format = root.value("format").toObject();
  probe.FormatName = format.value("format_name").toString().toStdString();
  // ffprobe writes the duration as a string; when it is absent, "-1" stands in and Duration stays
  // -1.
  probe.Duration = format.value("duration").toString("-1").toDouble();
  for (const QJsonValue& v : root.value("streams").toArray()) {
    const QJsonObject s = v.toObject();
    TProbeStream stream;
    stream.CodecType = s.value("codec_type").toString().toStdString();
    stream.CodecName = s.value("codec_name").toString().toStdString();
    stream.CodecTag = s.value("codec_tag_string").toString().toStdString();
    stream.PixFmt = s.value("pix_fmt").toString().toStdString();
    stream.RFrameRate = s.value("r_frame_rate").toString().toStdString();
    stream.Dar = s.value("display_aspect_ratio").toString().toStdString();
    stream.Width = s.value("width").toInt();
    stream.Height = s.value("height").toInt();
    // sample_rate is a JSON string, while width, height and channels are numbers.
    stream.SampleRate = s.value("sample_rate").toString("0").toInt();
    stream.Channels = s.value("channels").toInt();
    // nb_read_frames exists only under -count_frames; otherwise Frames keeps -1.
    if (s.contains("nb_read_frames")) stream.Frames = s.value("nb_read_frames").toString("-1").toLongLong();
    probe.Streams.push_back(stream);
  }
  // A parsed document without format_name still counts as a failure, with the raw text as its
  // Error.
  probe.Ok = !probe.FormatName.empty();
  if (!probe.Ok) probe.Error = text;
  return probe;
}

bool WaitFor(const std::function<bool()>& done, int seconds) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  // done() is tested before the deadline, so a condition that holds at the deadline still returns
  // true, and seconds = 0 tests it once.
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace engine_test
