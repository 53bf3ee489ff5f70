// Fuzzes the engine's option layer: an option string is split into words the way the application's
// strings are, then parsed for an output file of an engine that has one lavfi input open (so "-map"
// and stream specifiers have streams to match). Every outcome is a result code or an
// FFmpegException; anything else (a crash, a sanitizer report, a hang) is a finding.
//
// Options that read or write other files, open devices or URLs are left out: the fuzzer must not
// touch the machine it runs on. Their parsing is covered by the unit tests.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "media/engine/custom_ffmpeg.h"
#include "media/ff_exception.h"
#include "media/ff_loader.h"
#include "media/ff_logger.h"
#include "media/ff_utils.h"

namespace {

// Exact option names: a word is left out only when it names one of these (after "-", before any
// ":" specifier, with or without the "no" of a boolean), so "-filter", "-fs", "-frames", "-itsoffset"
// and the like are fuzzed. These read or write files when parsed or later when the output opens,
// open devices, or list them.
const char* const kTouchesTheMachine[] = {
    "progress", "vstats", "vstats_file", "sdp_file", "passlogfile", "attach", "dump_attachment",
    "filter_script", "filter_complex_script", "pre", "fpre", "vpre", "apre", "spre", "init_hw_device",
    "qsv_device", "vaapi_device", "report", "i", "sources", "sinks", "timelimit"};

bool TouchesTheMachine(const std::string& name) {
  for (const char* bad : kTouchesTheMachine)
    if (name == bad) return true;
  return false;
}

bool Allowed(const std::vector<std::string>& words) {
  for (const std::string& word : words) {
    if (word.find("://") != std::string::npos || word.find('|') != std::string::npos) return false;
    if (word.size() < 2 || word[0] != '-') continue;
    std::string name = word.substr(1);
    if (const auto colon = name.find(':'); colon != std::string::npos) name.resize(colon);
    if (TouchesTheMachine(name)) return false;
    if (name.rfind("no", 0) == 0 && TouchesTheMachine(name.substr(2))) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  media::FFLogger().SetSynchronous(true);
  media::FFLogger().SetLogLevel(media::TLogLevel::llQuiet);
  if (!media::FFLoader().Load(media::EncoderLibraries)) __builtin_trap();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (text.find('\0') != std::string::npos) return 0;
  std::vector<std::string> words;
  try {
    words = media::SplitCommandLine(text);
  } catch (const media::FFmpegException&) {
    return 0;
  }
  if (!Allowed(words)) return 0;

  media::TCustomFFmpeg engine;
  try {
    if (engine.OpenInput("testsrc2=size=32x24:rate=5:duration=0.4", "-f lavfi") < 0) __builtin_trap();
    media::TOptionsContext o;
    engine.InitOptionsContext(o);
    try {
      engine.ParseOptions(o, text, "output file", media::OPT_OUTPUT, "out.mkv", {});
    } catch (const media::FFmpegException&) {
    }
    engine.ReleaseOptionsContext(o);
  } catch (const media::FFmpegException&) {
  }
  return 0;
}
