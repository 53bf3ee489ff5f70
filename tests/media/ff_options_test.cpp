/*
 * Tests the command-line option layer against the loaded FFmpeg libraries. The layer routes
 * unknown options into codec, format, scaler and resampler dictionaries, sorts a word list into
 * global and per-file groups, and writes typed values into a context through offsets. The tests
 * also cover number parsing with SI and binary suffixes, log-level options and per-stream
 * filtering of codec options. Before each test the fixture loads the libraries, makes the logger
 * synchronous, records every logged line, clears the process-wide last option error and starts a
 * fresh parse context. Its Table mixes rows that write a TTestContext member by offset, rows that
 * write a fixture field directly and rows that call a lambda, and it ends with an empty row.
 */
#include "media/ff_options.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "media/ff_exception.h"
#include "media/ff_loader.h"
#include "media/ff_logger.h"

namespace {

using media::TLogLevel;

std::string DictValue(const AVDictionary* dict, const char* key) {
  const AVDictionaryEntry* e = media::FF().av_dict_get(dict, key, nullptr, 0);
  // A missing key becomes the marker "<absent>", so every dictionary check is a plain string
  // comparison.
  return e != nullptr ? e->value : "<absent>";
}

int DictCount(const AVDictionary* dict) { return media::FF().av_dict_count(dict); }

// The per-file context of the test table.
struct TTestContext {
  // Points to the group that ParseOptionGroup reads; only the group tests set it.
  media::TOptionGroup* g = nullptr;
  // The Table rows reach these fields through offsetof, so a renamed or removed field has to
  // change there too.
  std::string format;
  media::TSpecifierOptList codecs;
  media::TSpecifierOptList channels;
  media::TSpecifierOptList scales;
  std::int64_t duration = 0;
  std::int64_t limit = 0;
  float preload = 0;
  int rateEmu = 0;
};

class FFOptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(media::FFLoader().Load(media::EncoderLibraries)) << media::FFLoader().LastErrMsg();
    media::TFFLogger& logger = media::FFLogger();
    // Synchronous delivery puts each line into Lines before the logging call returns, so Logged
    // can see it right away.
    logger.SetSynchronous(true);
    logger.SetTriggerEventInMainThread(false);
    // At verbose level the routing message of opt_default, logged as llVerbose, is still captured.
    logger.SetLogLevel(TLogLevel::llVerbose);
    logger.SetOnLog([this](const media::ILogReporter*, int, TLogLevel level, const std::string& line) {
      Lines.push_back({level, line});
    });
    // The last option error is process-wide and outlives a test, so each test starts with it
    // empty.
    media::SetLastOptionError("");
    // parse_options and OptionParseContext need this fresh context.
    Options.init_parse_context();
  }
  // The logger outlives the fixture, and the callback captures this, so it is unhooked here.
  void TearDown() override { media::FFLogger().SetOnLog(nullptr); }

  bool Logged(TLogLevel level, const std::string& text) const {
    // A line matches when it has the given level and ends with text, so any prefix the logger adds
    // is ignored.
    for (const auto& [l, line] : Lines)
      if (l == level && line.size() >= text.size() &&
          line.compare(line.size() - text.size(), text.size(), text) == 0)
        return true;
    return false;
  }

  // Counts calls of the "h" handler; parse_options must leave it at zero.
  int HandlerCalls = 0;
  // The "y" row points straight at this field, with no offset, so ParseOption can set it with a
  // null context.
  int Overwrite = 0;
  media::TFFOptions Options;
  std::vector<std::pair<TLogLevel, std::string>> Lines;
  // FindOption and the parsers walk the rows up to the empty terminator at the end.
  std::vector<media::TOptionDef> Table{
      {"y", media::OPT_BOOL, &Overwrite, "overwrite output files"},
      {"f", media::HAS_ARG | media::OPT_STRING | media::OPT_OFFSET | media::OPT_INPUT | media::OPT_OUTPUT,
       media::OptionOffset(offsetof(TTestContext, format)), "force format", "fmt"},
      {"c", media::HAS_ARG | media::OPT_STRING | media::OPT_SPEC | media::OPT_INPUT | media::OPT_OUTPUT,
       media::OptionOffset(offsetof(TTestContext, codecs)), "codec name", "codec"},
      {"ac", media::HAS_ARG | media::OPT_INT | media::OPT_SPEC | media::OPT_OUTPUT,
       media::OptionOffset(offsetof(TTestContext, channels)), "audio channels", "channels"},
      {"itsscale", media::HAS_ARG | media::OPT_DOUBLE | media::OPT_SPEC | media::OPT_INPUT,
       media::OptionOffset(offsetof(TTestContext, scales)), "timestamp scale", "scale"},
      {"t", media::HAS_ARG | media::OPT_TIME | media::OPT_OFFSET | media::OPT_INPUT | media::OPT_OUTPUT,
       media::OptionOffset(offsetof(TTestContext, duration)), "duration", "duration"},
      {"fs", media::HAS_ARG | media::OPT_INT64 | media::OPT_OFFSET | media::OPT_OUTPUT,
       media::OptionOffset(offsetof(TTestContext, limit)), "size limit", "limit"},
      {"muxpreload", media::HAS_ARG | media::OPT_FLOAT | media::OPT_OFFSET | media::OPT_OUTPUT,
       media::OptionOffset(offsetof(TTestContext, preload)), "preload", "seconds"},
      {"re", media::OPT_BOOL | media::OPT_OFFSET | media::OPT_INPUT,
       media::OptionOffset(offsetof(TTestContext, rateEmu)), "read at native rate"},
      {"h", media::HAS_ARG,
       [this](void*, const std::string&, const std::string& arg) {
         ++HandlerCalls;
         // "fail" gives an error with no detail of its own, while "explain" first sets a detail,
         // to show how the two are joined.
         if (arg == "fail") return AVERROR(EINVAL);
         if (arg == "explain") {
           media::SetLastOptionError("handler detail");
           return AVERROR_EOF;
         }
         return 0;
       },
       "handler", "arg"},
      {"loglevel", media::HAS_ARG,
       [](void*, const std::string& opt, const std::string& arg) {
         // Lets ParseLogLevel and LocateOption find a "loglevel" row in Table.
         return media::SetLogLevelOption(opt, arg);
       },
       "set logging level", "loglevel"},
      {},
  };
};

// ---------------------------------------------------------------------------------------------
// opt_default

struct TRouteCase {
  const char* Opt;
  const char* Arg;
  // Names the one dictionary that must hold the value; empty means that none may.
  const char* Layer;  // "codec", "format", "sws", "swr" or "" for none
};

class FFOptionsRouteTest : public FFOptionsTest, public ::testing::WithParamInterface<TRouteCase> {};

TEST_P(FFOptionsRouteTest, OptDefaultStoresInTheLayerThatKnowsTheOption) {
  const TRouteCase& c = GetParam();
  // Clearing the dictionaries first removes entries such as the scaler's default "flags", so only
  // this call's store is seen.
  Options.uninit_opts();
  const int ret = Options.opt_default(c.Opt, c.Arg);
  const std::string layer = c.Layer;
  // An option that no layer knows is refused with AVERROR_OPTION_NOT_FOUND, and none of the four
  // dictionaries gets it.
  EXPECT_EQ(ret, layer.empty() ? AVERROR_OPTION_NOT_FOUND : 0);
  EXPECT_EQ(DictValue(Options.codec_opts(), c.Opt), layer == "codec" ? c.Arg : "<absent>");
  EXPECT_EQ(DictValue(Options.format_opts(), c.Opt), layer == "format" ? c.Arg : "<absent>");
  EXPECT_EQ(DictValue(Options.sws_dict(), c.Opt), layer == "sws" ? c.Arg : "<absent>");
  EXPECT_EQ(DictValue(Options.swr_opts(), c.Opt), layer == "swr" ? c.Arg : "<absent>");
}

INSTANTIATE_TEST_SUITE_P(
    Layers, FFOptionsRouteTest,
    ::testing::Values(TRouteCase{"b:v", "1000k", "codec"},  // stored under the full key
                      TRouteCase{"ab", "128k", "codec"},    // "b" with the audio letter
                      TRouteCase{"g", "12", "codec"}, TRouteCase{"probesize", "5000", "format"},
                      TRouteCase{"movflags", "+faststart", "format"},  // a muxer's private option
                      TRouteCase{"sws_flags", "lanczos", "sws"}, TRouteCase{"phase_shift", "8", "swr"},
                      TRouteCase{"no_such_option_here", "1", ""}),
    [](const ::testing::TestParamInfo<TRouteCase>& info) {
      // Test names may hold only letters, digits and underscores, so "b:v" becomes "b_v".
      std::string name = info.param.Opt;
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

TEST_F(FFOptionsTest, AnOptionBothLayersKnowGoesToBothAndSaysSo) {
  // "strict" is known to both the codec and the format layers, so it lands in both dictionaries.
  ASSERT_EQ(Options.opt_default("strict", "experimental"), 0);
  EXPECT_EQ(DictValue(Options.codec_opts(), "strict"), "experimental");
  EXPECT_EQ(DictValue(Options.format_opts(), "strict"), "experimental");
  EXPECT_TRUE(Logged(TLogLevel::llVerbose, "Routing option \"strict\" to both codec and muxer layer"));
}

TEST_F(FFOptionsTest, FlagValuesWithASignAreAppended) {
  // A value starting with "+" is appended to the stored one, giving "+global_header+cgop"; an
  // unsigned value such as "2k" replaces "1k".
  ASSERT_EQ(Options.opt_default("flags", "+global_header"), 0);
  ASSERT_EQ(Options.opt_default("flags", "+cgop"), 0);
  EXPECT_EQ(DictValue(Options.codec_opts(), "flags"), "+global_header+cgop");
  ASSERT_EQ(Options.opt_default("b", "1k"), 0);
  ASSERT_EQ(Options.opt_default("b", "2k"), 0);
  EXPECT_EQ(DictValue(Options.codec_opts(), "b"), "2k");
}

TEST_F(FFOptionsTest, ScalerDimensionOptionsAreRefused) {
  // These six are refused before anything is stored, with a message pointing at -s and -pix_fmt.
  for (const char* opt : {"srcw", "srch", "dstw", "dsth", "src_format", "dst_format"}) {
    media::SetLastOptionError("");
    EXPECT_EQ(Options.opt_default(opt, "64"), AVERROR(EINVAL)) << opt;
    EXPECT_EQ(
        media::LastOptionError(),
        "Directly using swscale dimensions/format options is not supported, please use the -s or -pix_fmt "
        "options");
    EXPECT_EQ(DictValue(Options.sws_dict(), opt), "<absent>");
  }
  EXPECT_TRUE(Logged(TLogLevel::llError, "please use the -s or -pix_fmt options"));
}

TEST_F(FFOptionsTest, BadScalerOrResamplerValuesAreRefused) {
  // A value the scaler or resampler cannot parse fails and is not stored, and the error names the
  // option.
  EXPECT_LT(Options.opt_default("phase_shift", "not-a-number"), 0);
  EXPECT_EQ(media::LastOptionError(), "Error setting option \"phase_shift\"");
  EXPECT_EQ(DictValue(Options.swr_opts(), "phase_shift"), "<absent>");
  EXPECT_LT(Options.opt_default("sws_flags", "no_such_flag"), 0);
  EXPECT_EQ(media::LastOptionError(), "Error setting option \"sws_flags\"");
}

TEST_F(FFOptionsTest, DebugOptionRaisesTheLogLevel) {
  // "debug" is also passed to the logger, which then logs at debug level.
  ASSERT_EQ(Options.opt_default("debug", "1"), 0);
  EXPECT_EQ(media::FFLogger().LogLevel(), TLogLevel::llDebug);
}

TEST_F(FFOptionsTest, FetchSwsFlagsEvaluatesTheScalerFlags) {
  // init_opts starts the scaler at bicubic, both in the dictionary and in sws_flags; FetchSwsFlags
  // evaluates the dictionary, and after "lanczos+accurate_rnd" the two flags are ORed.
  EXPECT_EQ(Options.sws_flags(), SWS_BICUBIC);
  EXPECT_EQ(DictValue(Options.sws_dict(), "flags"), "bicubic");  // init_opts
  EXPECT_EQ(Options.FetchSwsFlags(), 0);
  EXPECT_EQ(Options.sws_flags(), SWS_BICUBIC);
  ASSERT_EQ(Options.opt_default("sws_flags", "lanczos+accurate_rnd"), 0);
  EXPECT_EQ(Options.FetchSwsFlags(), 0);
  EXPECT_EQ(Options.sws_flags(), SWS_LANCZOS | SWS_ACCURATE_RND);
}

// ---------------------------------------------------------------------------------------------
// parse_options and the group machinery

TEST_F(FFOptionsTest, ParseOptionsSortsOptionsIntoGroups) {
  // -y, -noy and -h carry no per-file flags and so go to the global group; -f, -c:v and -re go to
  // the file group, and -b:v, which Table lacks, becomes a codec AVOption.
  const std::vector<std::string> words = {"-y",    "-f",   "mp4", "-c:v", "mpeg4", "-b:v",
                                          "1000k", "-noy", "-re", "-h",   "x"};
  ASSERT_EQ(Options.parse_options(words, Table.data(), true), 0);
  media::TOptionParseContext& octx = Options.OptionParseContext();
  // -noy is kept as its own entry, "y" with "0", after -y, so a later apply sees both in order.
  ASSERT_EQ(octx.global_opts.nb_opts(), 3);
  EXPECT_EQ(octx.global_opts.opts[0].key, "y");
  EXPECT_EQ(octx.global_opts.opts[0].val, "1");
  EXPECT_EQ(octx.global_opts.opts[1].key, "y");  // from -noy
  EXPECT_EQ(octx.global_opts.opts[1].val, "0");
  EXPECT_EQ(octx.global_opts.opts[2].key, "h");
  ASSERT_EQ(octx.file_opts.nb_opts(), 3);
  EXPECT_EQ(octx.file_opts.opts[0].key, "f");
  EXPECT_EQ(octx.file_opts.opts[1].key, "c:v");
  EXPECT_EQ(octx.file_opts.opts[1].val, "mpeg4");
  EXPECT_EQ(octx.file_opts.opts[2].key, "re");
  // The AVOption moved into the file group; TFFOptions starts afresh.
  EXPECT_EQ(DictValue(octx.file_opts.codec_opts, "b:v"), "1000k");
  EXPECT_EQ(DictValue(octx.file_opts.sws_dict, "flags"), "bicubic");
  EXPECT_EQ(DictCount(Options.codec_opts()), 0);
  EXPECT_EQ(DictValue(Options.sws_dict(), "flags"), "bicubic");
  // parse_options only collects the words; the handlers run later, when a group is applied.
  EXPECT_EQ(HandlerCalls, 0);  // collected, not applied
}

struct TParseCase {
  std::vector<std::string> Words;
  // With Strict set, any word that is not an option fails with "Failed to parse options"; without
  // it, such words are taken as file names.
  bool Strict;
  int Result;
  const char* LastError;
};

class FFOptionsParseTest : public FFOptionsTest, public ::testing::WithParamInterface<TParseCase> {};

TEST_P(FFOptionsParseTest, Failures) {
  EXPECT_EQ(Options.parse_options(GetParam().Words, Table.data(), GetParam().Strict), GetParam().Result);
  EXPECT_EQ(media::LastOptionError(), GetParam().LastError);
}

// The cases cover a file name, a lone "-" and an empty word refused under Strict, the same names
// accepted without it, a missing argument, an unknown option that fails only under Strict, and
// -srcw, which opt_default refuses whatever Strict is.
INSTANTIATE_TEST_SUITE_P(
    Cases, FFOptionsParseTest,
    ::testing::Values(
        TParseCase{{"-f", "mp4", "out.mp4"}, true, AVERROR(EINVAL), "Failed to parse options on \"out.mp4\""},
        TParseCase{{"-"}, true, AVERROR(EINVAL), "Failed to parse options on \"-\""},  // a lone "-" is a word
        TParseCase{{""}, true, AVERROR(EINVAL), "Failed to parse options"},
        TParseCase{{"-f", "mp4", "out.mp4", "-"}, false, 0, ""},
        TParseCase{{"-f"}, true, AVERROR(EINVAL), "Missing argument for option 'f'."},
        TParseCase{{"-zzz", "1"}, true, AVERROR_OPTION_NOT_FOUND, "Unrecognized option 'zzz'."},
        // Without the strict switch the unknown option is skipped and "1" read as a stray word.
        TParseCase{{"-zzz", "1", "-y"}, false, 0, "Unrecognized option 'zzz'."},
        TParseCase{{"-srcw", "1"},
                   false,
                   AVERROR(EINVAL),
                   "Directly using swscale dimensions/format options is not supported, please use the -s or "
                   "-pix_fmt "
                   "options"}),
    [](const ::testing::TestParamInfo<TParseCase>& info) { return "Case" + std::to_string(info.index); });

TEST_F(FFOptionsTest, ParseOptionGroupWritesEveryTarget) {
  const std::vector<std::string> words = {
      "-f", "matroska", "-c:v", "mpeg4",         "-c",          "copy", "-ac:a:0", "2", "-itsscale", "0.5",
      "-t", "1:02.5",   "-fs",  "1000000000000", "-muxpreload", "0.25", "-re"};
  ASSERT_EQ(Options.parse_options(words, Table.data(), true), 0);
  TTestContext ctx;
  ctx.g = &Options.OptionParseContext().file_opts;
  // Passing 0 instead of a direction skips the input/output check, so every row in the group is
  // written.
  ASSERT_EQ(media::ParseOptionGroup(&ctx, *ctx.g, "out.mkv", 0), 0);
  EXPECT_EQ(ctx.format, "matroska");
  ASSERT_EQ(ctx.codecs.size(), 2u);
  EXPECT_EQ(ctx.codecs[0].specifier, "v");
  EXPECT_EQ(ctx.codecs[0].u.str, "mpeg4");
  EXPECT_EQ(ctx.codecs[1].specifier, "");
  EXPECT_EQ(ctx.codecs[1].u.str, "copy");
  ASSERT_EQ(ctx.channels.size(), 1u);
  EXPECT_EQ(ctx.channels[0].specifier, "a:0");
  EXPECT_EQ(ctx.channels[0].u.i, 2);
  ASSERT_EQ(ctx.scales.size(), 1u);
  EXPECT_EQ(ctx.scales[0].u.dbl, 0.5);
  // "1:02.5" is 62.5 s, stored in microseconds as 62500000.
  EXPECT_EQ(ctx.duration, 62500000);
  EXPECT_EQ(ctx.limit, 1000000000000LL);
  EXPECT_FLOAT_EQ(ctx.preload, 0.25f);
  EXPECT_EQ(ctx.rateEmu, 1);
}

TEST_F(FFOptionsTest, ParseOptionGroupRefusesAnOptionOfTheOtherDirection) {
  ASSERT_EQ(Options.parse_options({"-re", "-fs", "100"}, Table.data(), true), 0);
  TTestContext ctx;
  // -re is marked only OPT_INPUT, so applying the group as output fails at -re, the first word,
  // before rateEmu is written.
  EXPECT_EQ(
      media::ParseOptionGroup(&ctx, Options.OptionParseContext().file_opts, "out.mp4", media::OPT_OUTPUT),
      AVERROR(EINVAL));
  EXPECT_EQ(media::LastOptionError(),
            "Option re (read at native rate) cannot be applied to output file out.mp4 -- you are trying to "
            "apply an "
            "input option to an output file or vice versa. Move this option before the file it belongs to.");
  EXPECT_EQ(ctx.rateEmu, 0);
}

struct TConversionCase {
  const char* Opt;
  const char* Arg;
  const char* Message;
};

class FFOptionsConversionTest : public FFOptionsTest,
                                public ::testing::WithParamInterface<TConversionCase> {};

TEST_P(FFOptionsConversionTest, BadValuesRaise) {
  TTestContext ctx;
  const media::TOptionDef* po = media::FindOption(Table.data(), GetParam().Opt);
  // FindOption returns a row even for an unknown name, so the check is on the row's name, not on
  // the pointer.
  ASSERT_NE(po->name, nullptr);
  try {
    // A bad value is reported by throwing FFmpegException, not by a return code.
    media::WriteOption(&ctx, po, GetParam().Opt, GetParam().Arg);
    FAIL() << "no exception";
  } catch (const media::FFmpegException& e) {
    EXPECT_STREQ(e.what(), GetParam().Message);
  }
}

// INT64_MAX converted to double rounds to 2^63, which is why the printed upper bound of fs is
// 9223372036854775808. "2.5" and "nan" pass or skip the range check but fail the whole-number
// check, and an empty text is no number at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, FFOptionsConversionTest,
    ::testing::Values(
        // The lines of FFmpeg 5.1's program, which says "int64" for its 32-bit options too.
        TConversionCase{"ac", "two", "Expected number for ac but found: two"},
        TConversionCase{"ac", "99999999999",
                        "The value for ac was 99999999999 which is not within -2147483648.000000 - 2147483647.000000"},
        TConversionCase{"ac", "2.5", "Expected int64 for ac but found 2.5"},
        TConversionCase{"re", "yes", "Expected number for re but found: yes"},
        TConversionCase{"fs", "1.5", "Expected int64 for fs but found 1.5"},
        // Beyond a double's range the number is infinite, not 0; 2^63 is a double but no int64.
        TConversionCase{"fs", "1e400",
                        "The value for fs was 1e400 which is not within -9223372036854775808.000000 - "
                        "9223372036854775808.000000"},
        TConversionCase{"fs", "-1e400",
                        "The value for fs was -1e400 which is not within -9223372036854775808.000000 - "
                        "9223372036854775808.000000"},
        TConversionCase{"fs", "9223372036854775808", "Expected int64 for fs but found 9223372036854775808"},
        TConversionCase{"fs", "nan", "Expected int64 for fs but found nan"},
        TConversionCase{"muxpreload", "abc", "Expected number for muxpreload but found: abc"},
        TConversionCase{"itsscale", "", "Expected number for itsscale but found: "},
        TConversionCase{"t", "abc", "Invalid duration specification for t: abc"}),
    [](const ::testing::TestParamInfo<TConversionCase>& info) {
      return "Case" + std::to_string(info.index);
    });

// Every number takes the SI and binary suffixes of FFmpeg's numbers (av_strtod): "0.1k" is 100.
TEST_F(FFOptionsTest, NumbersTakeSiAndBinarySuffixes) {
  const media::TOptionDef* fs = media::FindOption(Table.data(), "fs");
  const media::TOptionDef* ac = media::FindOption(Table.data(), "ac");
  const media::TOptionDef* scale = media::FindOption(Table.data(), "itsscale");
  const media::TOptionDef* preload = media::FindOption(Table.data(), "muxpreload");
  // "Ki", "Mi" and "Gi" are powers of 1024, and a trailing "B" multiplies by 8, so "1KiB" is 1024
  // * 8 = 8192 and "2B" is 16; "0x10" is read as hexadecimal.
  const std::pair<const char*, std::int64_t> sizes[] = {
      {"10M", 10000000}, {"600k", 600000}, {"600K", 600000}, {"2G", 2000000000}, {"1Ki", 1024},
      {"1Mi", 1048576},  {"1Gi", 1073741824}, {"1KiB", 8192}, {"2B", 16}, {"0x10", 16}, {"+7", 7}, {"1e3", 1000}};
  for (const auto& [text, value] : sizes) {
    TTestContext ctx;
    media::WriteOption(&ctx, fs, "fs", text);
    EXPECT_EQ(ctx.limit, value) << text;
  }
  TTestContext ctx;
  // "0.1k" is the whole number 100, so an int row accepts it; "500m" is 500 / 1000 = 0.5.
  media::WriteOption(&ctx, ac, "ac", "0.1k");
  ASSERT_EQ(ctx.channels.size(), 1u);
  EXPECT_EQ(ctx.channels[0].u.i, 100);
  media::WriteOption(&ctx, scale, "itsscale", "1.5k");
  ASSERT_EQ(ctx.scales.size(), 1u);
  EXPECT_EQ(ctx.scales[0].u.dbl, 1500);
  media::WriteOption(&ctx, preload, "muxpreload", "500m");
  EXPECT_FLOAT_EQ(ctx.preload, 0.5f);
  // A suffix that makes no whole number is still no integer; unknown letters stay refused.
  EXPECT_THROW(media::WriteOption(&ctx, ac, "ac", "1.5"), media::FFmpegException);
  // "3G" is 3000000000, above the int limit of 2147483647, so the int row "ac" refuses it.
  EXPECT_THROW(media::WriteOption(&ctx, ac, "ac", "3G"), media::FFmpegException);
  EXPECT_THROW(media::WriteOption(&ctx, fs, "fs", "10X"), media::FFmpegException);
  EXPECT_THROW(media::WriteOption(&ctx, fs, "fs", "k"), media::FFmpegException);
  EXPECT_THROW(media::WriteOption(&ctx, fs, "fs", "1kk"), media::FFmpegException);
}

TEST_F(FFOptionsTest, HandlerFailuresAreJoinedIntoTheLastError) {
  const media::TOptionDef* h = media::FindOption(Table.data(), "h");
  // A handler row needs no context, so a null pointer is enough.
  EXPECT_EQ(media::WriteOption(nullptr, h, "h", "ok"), 0);
  EXPECT_EQ(media::WriteOption(nullptr, h, "h", "fail"), AVERROR(EINVAL));
  // The error joins the value, the option and the system text of the returned code.
  EXPECT_EQ(media::LastOptionError(), "Failed to set value \"fail\" for option \"h\": Invalid argument");
  EXPECT_TRUE(Logged(TLogLevel::llError, "Failed to set value \"fail\" for option \"h\": Invalid argument"));
  // A detail set by the handler comes first in the last error, followed by a newline and the
  // generic line.
  EXPECT_EQ(media::WriteOption(nullptr, h, "h", "explain"), AVERROR_EOF);
  EXPECT_EQ(media::LastOptionError(),
            "handler detail\nFailed to set value \"explain\" for option \"h\": End of file");
}

TEST_F(FFOptionsTest, ParseOptionFindsWritesAndCounts) {
  TTestContext ctx;
  // ParseOption returns 1 when it consumed the argument and 0 for a Boolean, which takes none.
  EXPECT_EQ(media::ParseOption(&ctx, "f", "avi", Table.data()), 1);
  EXPECT_EQ(ctx.format, "avi");
  EXPECT_EQ(media::ParseOption(nullptr, "y", nullptr, Table.data()), 0);
  EXPECT_EQ(Overwrite, 1);
  EXPECT_EQ(media::ParseOption(nullptr, "noy", nullptr, Table.data()), 0);
  EXPECT_EQ(Overwrite, 0);
  EXPECT_EQ(media::ParseOption(&ctx, "f", nullptr, Table.data()), AVERROR(EINVAL));
  EXPECT_EQ(media::LastOptionError(), "Missing argument for option 'f'");
  // Unlike parse_options, ParseOption reports an unknown name as EINVAL.
  EXPECT_EQ(media::ParseOption(&ctx, "zz", "1", Table.data()), AVERROR(EINVAL));
  EXPECT_EQ(media::LastOptionError(), "Unrecognized option 'zz'");
  EXPECT_EQ(media::ParseOption(&ctx, "nof", "1", Table.data()), AVERROR(EINVAL));  // "no" only for Booleans
}

TEST_F(FFOptionsTest, ParseOptionFallsBackToADefaultRow) {
  std::string seen;
  std::vector<media::TOptionDef> table{{"default", media::HAS_ARG,
                                        [&](void*, const std::string& opt, const std::string& arg) {
                                          seen = opt + "=" + arg;
                                          return 0;
                                        }},
                                       {}};
  EXPECT_EQ(media::ParseOption(nullptr, "anything", "5", table.data()), 1);
  EXPECT_EQ(seen, "anything=5");
}

// A Boolean row with a handler instead of a variable hears "1", and "0" from its "no" form (named
// as written).
TEST_F(FFOptionsTest, ABooleanHandlerRowGetsOneOrZero) {
  std::vector<std::string> seen;
  std::vector<media::TOptionDef> table{{"interact", media::OPT_BOOL,
                                        [&](void*, const std::string& opt, const std::string& arg) {
                                          seen.push_back(opt + "=" + arg);
                                          // The handler's error code is passed back unchanged by
                                          // ParseOption.
                                          return arg == "1" ? AVERROR(EINVAL) : 0;
                                        }},
                                       {}};
  EXPECT_EQ(media::ParseOption(nullptr, "nointeract", nullptr, table.data()), 0);
  EXPECT_EQ(media::ParseOption(nullptr, "interact", nullptr, table.data()), AVERROR(EINVAL));
  EXPECT_EQ(seen, (std::vector<std::string>{"nointeract=0", "interact=1"}));
}

// A Boolean that takes a value ("-autoscale 0") consumes it; its "no" form consumes nothing.
TEST_F(FFOptionsTest, ABooleanWithAValueConsumesItButNotItsNoForm) {
  int value = -1;
  std::vector<media::TOptionDef> table{{"autoscale", media::OPT_BOOL | media::HAS_ARG, &value}, {}};
  // With HAS_ARG, a Boolean reads its value from the next word and reports it consumed.
  EXPECT_EQ(media::ParseOption(nullptr, "autoscale", "0", table.data()), 1);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(media::ParseOption(nullptr, "autoscale", "1", table.data()), 1);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(media::ParseOption(nullptr, "noautoscale", nullptr, table.data()), 0);
  EXPECT_EQ(value, 0);
  // The "no" form counts as the option itself, and since it takes no argument, "-loglevel" right
  // after it is found at index 1.
  EXPECT_EQ(media::LocateOption({"-noautoscale", "-autoscale", "1"}, table.data(), "autoscale"), 0);
  EXPECT_EQ(media::LocateOption({"-noautoscale", "-loglevel"}, table.data(), "loglevel"), 1);
}

TEST_F(FFOptionsTest, LocateOptionSkipsArguments) {
  const std::vector<std::string> words = {"-f",  "-loglevel", "-c:v",      "x",
                                          "-zz", "-loglevel", "-loglevel", "debug"};
  // "-f" eats "-loglevel", the unknown "-zz" eats the next word too.
  EXPECT_EQ(media::LocateOption(words, Table.data(), "loglevel"), 6);
  EXPECT_EQ(media::LocateOption(words, Table.data(), "y"), -1);
  EXPECT_EQ(media::LocateOption({"-noy"}, Table.data(), "y"), 0);
  // A name that Table lacks is still found when it is the one asked for.
  EXPECT_EQ(media::LocateOption({"-v", "quiet"}, Table.data(), "v"), 0);
}

TEST_F(FFOptionsTest, ParseLogLevelAppliesTheOptionFirst) {
  // SkipRepeated is set first, so the test can see "repeat+" clear it.
  media::FFLogger().SetLogFlags(media::LogFlagSkipRepeated | media::LogFlagPrintLevel);
  EXPECT_EQ(media::ParseLogLevel({"-f", "mp4", "-loglevel", "repeat+warning", "-y"}, Table.data()), 0);
  EXPECT_EQ(media::FFLogger().LogLevel(), TLogLevel::llWarning);
  EXPECT_EQ(media::FFLogger().LogFlags() & media::LogFlagSkipRepeated, 0);
  EXPECT_EQ(media::ParseLogLevel({"-v", "error"}, Table.data()), 0);
  EXPECT_EQ(media::FFLogger().LogLevel(), TLogLevel::llError);
  // A trailing -v with no value is ignored and returns 0, leaving the level as it was.
  EXPECT_EQ(media::ParseLogLevel({"-v"}, Table.data()), 0);  // no value: nothing to do
  EXPECT_EQ(media::FFLogger().LogLevel(), TLogLevel::llError);
}

TEST_F(FFOptionsTest, ParseNumberOrExitTakesFFmpegNumbersWithinRange) {
  // The same suffixes apply here: "1k" is 1000, inside 0 to 1e9.
  EXPECT_EQ(media::ParseNumberOrExit("frames", "1k", media::OPT_INT64, 0, 1e9), 1000);
  EXPECT_EQ(media::ParseNumberOrExit("ratio", "0.5", media::OPT_DOUBLE, 0, 1), 0.5);
  struct TCase {
    const char* Text;
    int Type;
    const char* Message;
  };
  for (const TCase& c :
       {TCase{"abc", media::OPT_INT, "Expected number for n but found: abc"},
        TCase{"", media::OPT_INT, "Expected number for n but found: "},
        TCase{"2.5", media::OPT_INT, "Expected int64 for n but found 2.5"},
        TCase{"11", media::OPT_INT, "The value for n was 11 which is not within 0.000000 - 10.000000"}}) {
    try {
      media::ParseNumberOrExit("n", c.Text, c.Type, 0, 10);
      ADD_FAILURE() << c.Text;
    } catch (const media::FFmpegException& e) {
      EXPECT_STREQ(e.what(), c.Message);
    }
  }
}

TEST_F(FFOptionsTest, CheckOptionsRefusesAPerFileRowWithoutDirection) {
  std::vector<media::TOptionDef> bad{{"x", media::OPT_PERFILE | media::HAS_ARG}, {}};
  // A per-file row must say whether it is for input or output; the check throws when it says
  // neither.
  EXPECT_THROW(media::CheckOptions(bad.data()), media::FFmpegException);
  EXPECT_NO_THROW(media::CheckOptions(Table.data()));
}

struct TLogLevelCase {
  const char* Arg;
  int Result;
  TLogLevel Level;
  bool KeepsRepeats;
};

class FFOptionsLogLevelTest : public FFOptionsTest, public ::testing::WithParamInterface<TLogLevelCase> {};

TEST_P(FFOptionsLogLevelTest, SetLogLevelOption) {
  media::TFFLogger& logger = media::FFLogger();
  // Each case starts from info level with skipping of repeats off.
  logger.SetLogLevel(TLogLevel::llInfo);
  logger.SetLogFlags(media::LogFlagPrintLevel);
  EXPECT_EQ(media::SetLogLevelOption("loglevel", GetParam().Arg), GetParam().Result);
  EXPECT_EQ(logger.LogLevel(), GetParam().Level);
  EXPECT_EQ((logger.LogFlags() & media::LogFlagSkipRepeated) == 0, GetParam().KeepsRepeats);
}

// "24" and "-8" are FFmpeg's numeric levels for warning and quiet. A plain level turns skipping of
// repeats on, while "repeat", alone or with "+", keeps repeats and, alone, leaves the level at
// info.
INSTANTIATE_TEST_SUITE_P(Cases, FFOptionsLogLevelTest,
                         ::testing::Values(TLogLevelCase{"repeat+warning", 0, TLogLevel::llWarning, true},
                                           TLogLevelCase{"24", 0, TLogLevel::llWarning, false},
                                           TLogLevelCase{"quiet", 0, TLogLevel::llQuiet, false},
                                           TLogLevelCase{"trace", 0, TLogLevel::llTrace, false},
                                           TLogLevelCase{"-8", 0, TLogLevel::llQuiet, false},
                                           TLogLevelCase{"repeat", 0, TLogLevel::llInfo, true},
                                           TLogLevelCase{"loud", AVERROR(EINVAL), TLogLevel::llInfo, false},
                                           TLogLevelCase{"", AVERROR(EINVAL), TLogLevel::llInfo, false}),
                         [](const ::testing::TestParamInfo<TLogLevelCase>& info) {
                           return "Case" + std::to_string(info.index);
                         });

TEST_F(FFOptionsTest, AnInvalidLogLevelListsTheNames) {
  // The error for an unknown level lists every accepted name, one per line.
  EXPECT_EQ(media::SetLogLevelOption("loglevel", "loud"), AVERROR(EINVAL));
  EXPECT_EQ(media::LastOptionError(),
            "Invalid loglevel \"loud\". Possible levels are numbers "
            "or:\n\"quiet\"\n\"panic\"\n\"fatal\"\n\"error\"\n"
            "\"warning\"\n\"info\"\n\"verbose\"\n\"debug\"\n\"trace\"\n");
}

// ---------------------------------------------------------------------------------------------
// Per-stream filtering of codec options

TEST_F(FFOptionsTest, CheckStreamSpecifierKeepsWhatConcernsTheStream) {
  const media::TFFApi& api = media::FF();
  AVFormatContext* out = nullptr;
  // An avi output context with video mpeg4 as stream 0 and audio mp2 as stream 1 gives the filter
  // two known streams without opening any encoder.
  ASSERT_GE(api.avformat_alloc_output_context2(&out, nullptr, "avi", nullptr), 0);
  AVStream* video = api.avformat_new_stream(out, nullptr);
  video->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
  video->codecpar->codec_id = AV_CODEC_ID_MPEG4;
  AVStream* audio = api.avformat_new_stream(out, nullptr);
  audio->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
  audio->codecpar->codec_id = AV_CODEC_ID_MP2;

  AVDictionary* opts = nullptr;
  for (auto [k, v] : {std::pair{"b:v", "1000k"},
                      {"b:a", "64k"},
                      {"vg", "12"},
                      {"qscale", "3"},
                      {"mpeg_quant", "1"},
                      {"bogus", "1"},
                      {"cutoff:1", "15000"}})
    api.av_dict_set(&opts, k, v, 0);

  // The result has one dictionary per stream of out, in stream order.
  media::TDictionaryArray perStream = media::SetupFindStreamInfoOpts(out, opts);
  ASSERT_EQ(perStream.size(), 2u);
  // video: b from "b:v", "vg" as "g", mpeg4's private mpeg_quant; not cutoff (stream 1 only)
  EXPECT_EQ(DictValue(perStream[0], "b"), "1000k");
  EXPECT_EQ(DictValue(perStream[0], "g"), "12");
  EXPECT_EQ(DictValue(perStream[0], "mpeg_quant"), "1");
  // A key that neither the generic codec options nor the stream's codec knows is dropped.
  EXPECT_EQ(DictValue(perStream[0], "qscale"), "<absent>");  // neither the class nor mpeg4 knows it
  EXPECT_EQ(DictValue(perStream[0], "bogus"), "<absent>");
  EXPECT_EQ(DictValue(perStream[0], "cutoff"), "<absent>");
  // audio: b from "b:a", cutoff from "cutoff:1"; the video-only "g" does not apply
  EXPECT_EQ(DictValue(perStream[1], "b"), "64k");
  EXPECT_EQ(DictValue(perStream[1], "cutoff"), "15000");
  EXPECT_EQ(DictValue(perStream[1], "g"), "<absent>");
  EXPECT_EQ(DictValue(perStream[1], "mpeg_quant"), "<absent>");

  AVDictionary* broken = nullptr;
  api.av_dict_set(&broken, "b:x:y:z", "1", 0);
  // The malformed specifier "b:x:y:z" makes CheckStreamSpecifier throw instead of just skipping
  // the key.
  EXPECT_THROW(media::CheckStreamSpecifier(broken, AV_CODEC_ID_MPEG4, out, video, nullptr),
               media::FFmpegException);
  api.av_dict_free(&broken);
  api.av_dict_free(&opts);
  api.avformat_free_context(out);
}

}  // namespace
