// Handlers of the option rows that need more than a stored value. Each returns 0 on success or a
// negative FFmpeg error; "raise" failures throw FFmpegException through RaiseError. Opening thread.

#include <cstdint>  // UINT64_C for the FFmpeg headers in C++

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/cpu.h>
#include <libavutil/hwcontext.h>
#include <libavutil/mem.h>
#include <libavutil/parseutils.h>
}

#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <ctime>
#include <utility>

#include "media/engine/custom_ffmpeg_opt.h"
#include "media/engine/ffmpeg_util.h"
#include "media/ff_options.h"
#include "media/ff_utils.h"

namespace media {

// Accepts the option and only warns; returning 0 lets parsing go on, and the argument is never
// read.
int TCustomFFmpegOpt::opt_ignore(TOptionsContext*, const std::string& opt, const std::string&) {
  Log(TLogLevel::llWarning, "options \"%s\" not supported, ignore", opt.c_str());
  return 0;
}

// Records the message through SetOptionError and returns AVERROR(EINVAL), so the option counts as
// failed; opt_stdin falls back to this.
int TCustomFFmpegOpt::opt_refuse(TOptionsContext*, const std::string& opt, const std::string&) {
  SetOptionError(TLogLevel::llError, "options \"%s\" not supported", opt.c_str());
  return AVERROR(EINVAL);
}

int TCustomFFmpegOpt::opt_stdin(TOptionsContext* o, const std::string& opt, const std::string& arg) {
  // A Boolean row: "-nostdin" comes with "0", "-stdin" with "1".
  if (arg == "0") return 0;
  // Any argument other than exactly "0" ends here, so "-stdin" fails while "-nostdin" is accepted
  // and does nothing.
  return opt_refuse(o, opt, arg);
}

// Accepts any option and argument and changes no state.
int TCustomFFmpegOpt::opt_empty(TOptionsContext*, const std::string&, const std::string&) { return 0; }

int TCustomFFmpegOpt::opt_loglevel(TOptionsContext*, const std::string& opt, const std::string& arg) {
  // The option name goes along with the value, and the result of SetLogLevelOption is returned
  // unchanged.
  return SetLogLevelOption(opt, arg);
}

int TCustomFFmpegOpt::opt_max_alloc(TOptionsContext*, const std::string&, const std::string& arg) {
  char* tail = nullptr;
  const unsigned long long max = std::strtoull(arg.c_str(), &tail, 10);
  // The explicit empty check is needed because strtoull on "" leaves tail at the terminating '\0',
  // which would otherwise pass; "12k" fails because tail stops at 'k'.
  if (arg.empty() || *tail != '\0') {
    SetOptionError(TLogLevel::llFatal, "Invalid max_alloc \"%s\".", arg.c_str());
    return AVERROR(EINVAL);
  }
  FF().av_max_alloc(std::size_t(max));
  // Marks the allocation limit as set by the user.
  FForcedMaxAlloc = true;
  return 0;
}

int TCustomFFmpegOpt::opt_cpuflags(TOptionsContext*, const std::string&, const std::string& arg) {
  // av_parse_cpu_caps edits the flag word in place, so the parse starts from the flags now in
  // force rather than from zero.
  unsigned flags = unsigned(FF().av_get_cpu_flags());
  const int ret = FF().av_parse_cpu_caps(&flags, arg.c_str());
  if (ret < 0) {
    SetOptionError(TLogLevel::llFatal, "Failed to parse cpu flags \"%s\": %s", arg.c_str(),
                   FormatAVError(ret).c_str());
    return ret;
  }
  FF().av_force_cpu_flags(int(flags));
  // Marks the CPU flags as forced by the user.
  FForcedCpuFlags = true;
  return 0;
}

namespace {

// An input stream matches a specifier: 1, 0, or (malformed) an error raised by the caller.
int MatchSpec(AVFormatContext* s, AVStream* st, const char* spec) {
  // Returns the library result unchanged (1, 0 or negative); each caller turns a negative value
  // into RaiseError.
  return FF().avformat_match_stream_specifier(s, st, spec);
}

}  // namespace

// Accepts "[-]file[:spec][?][,syncfile[:syncspec]]" or "[label]". For example "0:a:1,1:v" splits
// into map "0:a:1" and sync "1:v": the first video stream of file 1 becomes the sync stream, and
// every stream of file 0 matching "a:1" gets a TStreamMap entry.
int TCustomFFmpegOpt::opt_map(TOptionsContext* o, const std::string& opt, const std::string& argText) {
  std::string arg = argText;
  bool negative = false;
  if (!arg.empty() && arg[0] == '-') {
    negative = true;
    // The leading '-' is removed only from the working copy; messages still quote argText as the
    // user typed it.
    arg.erase(0, 1);
  }
  std::string map = arg;
  int syncFileIdx = -1;
  int syncStreamIdx = 0;

  // The sync part first: the first stream of that file that the specifier matches.
  const std::size_t comma = map.find(',');
  if (comma != std::string::npos) {
    const std::string sync = map.substr(comma + 1);
    map.resize(comma);
    char* rest = nullptr;
    // Base 0 lets strtol read "0x1" as hex and "010" as octal; rest is left just after the digits.
    syncFileIdx = int(std::strtol(sync.c_str(), &rest, 0));
    if (syncFileIdx < 0 || syncFileIdx >= int(Finput_files.size()))
      RaiseErrorFmt("Invalid sync file index: %d.", syncFileIdx);
    // Exactly one character after the index is skipped, normally the ':'; with "1" alone, rest
    // stays at the end and the empty specifier is matched.
    if (*rest != '\0') rest++;
    const TInputFile& f = *Finput_files[syncFileIdx];
    int i = 0;
    // The loop stops at the first match, so i equals nb_streams only when no stream matched.
    for (; i < f.nb_streams; i++) {
      const int r = MatchSpec(f.ctx.get(), f.ctx->streams[i], rest);
      if (r < 0) RaiseError(FormatAVError("check_stream_specifier", r));
      if (r == 1) {
        syncStreamIdx = i;
        break;
      }
    }
    if (i == f.nb_streams)
      RaiseErrorFmt("Sync stream specification in map %s does not match any streams.", argText.c_str());
  }

  bool matched = false;
  bool disabledMatched = false;
  bool allowUnused = false;
  // For "[out]" the link label is "out"; any text after ']' is ignored. The entry counts as
  // matched without checking that such a label exists.
  if (!map.empty() && map[0] == '[') {
    // An output of a complex filter graph.
    const std::size_t close = map.find(']');
    if (close == std::string::npos) RaiseErrorFmt("Invalid output link label: %s.", map.c_str());
    TStreamMap m;
    m.linklabel = map.substr(1, close - 1);
    // Only linklabel is set here; the index fields keep TStreamMap's defaults.
    o->stream_maps.push_back(m);
    matched = true;
  } else {
    const std::size_t question = map.find('?');
    if (question != std::string::npos) {
      allowUnused = true;
      // Everything from the first '?' on is dropped, so "0:v?" maps with spec "v" and only relaxes
      // the no-match error.
      map.resize(question);
    }
    char* p = nullptr;
    const int fileIdx = int(std::strtol(map.c_str(), &p, 0));
    if (fileIdx < 0 || fileIdx >= int(Finput_files.size()))
      RaiseErrorFmt("Invalid input file index: %d.", fileIdx);
    // With "0" alone p is at the end, so the empty specifier is used.
    const char* spec = *p == ':' ? p + 1 : p;
    // Only entries added earlier for this file are affected, and they are marked disabled rather
    // than erased, so the positions of the other maps stay put. Label maps are skipped.
    if (negative) {
      // Disable maps given earlier for this file.
      for (TStreamMap& m : o->stream_maps) {
        if (!m.linklabel.empty() || m.file_index != fileIdx) continue;
        AVFormatContext* ctx = Finput_files[m.file_index]->ctx.get();
        const int r = MatchSpec(ctx, ctx->streams[m.stream_index], spec);
        if (r < 0) RaiseError(FormatAVError("check_stream_specifier", r));
        if (r > 0) {
          m.disabled = 1;
          matched = true;
        }
      }
    } else {
      const TInputFile& f = *Finput_files[fileIdx];
      for (int i = 0; i < f.nb_streams; i++) {
        const int r = MatchSpec(f.ctx.get(), f.ctx->streams[i], spec);
        if (r < 0) RaiseError(FormatAVError("check_stream_specifier", r));
        if (r <= 0) continue;
        // Finput_streams is a flat list across all files; ist_index is this file's offset into it.
        if (Finput_streams[std::size_t(f.ist_index + i)]->user_set_discard == AVDISCARD_ALL) {
          disabledMatched = true;  // "-discard all" takes the stream out of every output
          continue;
        }
        TStreamMap m;
        m.file_index = fileIdx;
        m.stream_index = i;
        // Without a sync part, each mapped stream syncs to itself.
        m.sync_file_index = syncFileIdx >= 0 ? syncFileIdx : fileIdx;
        m.sync_stream_index = syncFileIdx >= 0 ? syncStreamIdx : i;
        o->stream_maps.push_back(m);
        matched = true;
      }
    }
  }
  // If any entry was added or disabled, the call succeeds silently. If only discarded streams
  // matched, or nothing matched, it raises unless a '?' was given, in which case it logs and still
  // returns 0. A negative map never sets disabledMatched.
  if (!matched && disabledMatched) {
    if (!allowUnused)
      RaiseErrorFmt(
          "Stream map \"%s\" matches disabled streams.\nTo ignore this, add a trailing \"?\" to the map.",
          argText.c_str());
    Log(TLogLevel::llVerbose, "Stream map \"%s\" matches disabled streams; ignoring.", argText.c_str());
  } else if (!matched) {
    if (allowUnused) {
      Log(TLogLevel::llVerbose, "Stream map \"%s\" matches no streams; ignoring.", argText.c_str());
    } else {
      RaiseErrorFmt("Stream map \"%s\" matches no streams.\nTo ignore this, add a trailing \"?\" to the map.",
                    argText.c_str());
    }
  }
  return 0;
}

int TCustomFFmpegOpt::opt_map_channel(TOptionsContext* o, const std::string&, const std::string& arg) {
  TAudioChannelMap m;
  int a = 0, b = 0, c = 0;
  // The muted form: "-1" alone or "-1:ofile.ostream".
  int n = std::sscanf(arg.c_str(), "%d:%d.%d", &a, &b, &c);
  if ((n == 1 || n == 3) && a == -1) {
    m.file_idx = m.stream_idx = -1;
    m.channel_idx = -1;
    if (n == 1) {
      // -1 for the output file and stream leaves the muted channel without a specific output.
      m.ofile_idx = m.ostream_idx = -1;
    } else {
      m.ofile_idx = b;
      m.ostream_idx = c;
    }
    o->audio_channel_maps.push_back(m);
    return 0;
  }
  // "0.1.2" yields n == 3 and "0.1.2:0.0" yields n == 5; "0.1.2:0" gives 4 and is a syntax error.
  // sscanf stops at a trailing '?', so "0.1.5?" still yields 3.
  n = std::sscanf(arg.c_str(), "%d.%d.%d:%d.%d", &m.file_idx, &m.stream_idx, &m.channel_idx, &m.ofile_idx,
                  &m.ostream_idx);
  if (n != 3 && n != 5)
    RaiseError("Syntax error, mapchan usage: [file.stream.channel|-1][:syncfile:syncstream]");
  // Without the output part, both output fields are -1.
  if (n != 5) m.ofile_idx = m.ostream_idx = -1;
  if (m.file_idx < 0 || m.file_idx >= int(Finput_files.size()))
    RaiseErrorFmt("mapchan: invalid input file index: %d", m.file_idx);
  const TInputFile& f = *Finput_files[m.file_idx];
  if (m.stream_idx < 0 || m.stream_idx >= f.nb_streams)
    RaiseErrorFmt("mapchan: invalid input file stream index #%d.%d", m.file_idx, m.stream_idx);
  const AVStream* st = f.ctx->streams[m.stream_idx];
  if (st->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
    RaiseErrorFmt("mapchan: stream #%d.%d is not an audio stream.", m.file_idx, m.stream_idx);
  // The channel index is checked against the stream's channel count. A '?' anywhere in arg keeps
  // an out-of-range entry with only a verbose log.
  if (m.channel_idx < 0 || m.channel_idx >= st->codecpar->ch_layout.nb_channels) {
    // A trailing "?" keeps the entry: the pan filter gives silence for a channel the input lacks.
    if (arg.find('?') == std::string::npos)
      RaiseErrorFmt(
          "mapchan: invalid audio channel #%d.%d.%d\nTo ignore this, add a trailing '?' to the map_channel.",
          m.file_idx, m.stream_idx, m.channel_idx);
    Log(TLogLevel::llVerbose, "mapchan: invalid audio channel #%d.%d.%d", m.file_idx, m.stream_idx,
        m.channel_idx);
  }
  o->audio_channel_maps.push_back(m);
  return 0;
}

int TCustomFFmpegOpt::opt_attach(TOptionsContext* o, const std::string&, const std::string& arg) {
  // The path is stored as given; nothing checks here that it exists.
  o->attachments.push_back(arg);
  return 0;
}

int TCustomFFmpegOpt::opt_recording_timestamp(TOptionsContext* o, const std::string& opt,
                                              const std::string& arg) {
  int64_t recordingTimestamp = 0;
  // With a duration flag of 0, av_parse_time reads a date and stores microseconds since the epoch.
  if (FF().av_parse_time(&recordingTimestamp, arg.c_str(), 0) < 0)
    RaiseErrorFmt("Invalid date specification for %s: %s", opt.c_str(), arg.c_str());
  // Microseconds are divided by 1000000 to get the seconds that localtime_r expects; the
  // sub-second part is dropped.
  const std::time_t seconds = std::time_t(recordingTimestamp / 1000000);
  std::tm local{};
  localtime_r(&seconds, &local);
  char buf[128];
  std::strftime(buf, sizeof buf, "creation_time=%Y-%m-%d %H:%M:%S", &local);
  // The date is turned into a "creation_time=YYYY-MM-DD HH:MM:SS" entry passed through the normal
  // metadata option; its result is returned after the deprecation warning, which is logged either
  // way.
  const int ret = ParseOptionByName(o, "metadata", buf);
  Log(TLogLevel::llWarning, "%s is deprecated, set the \"creation_time\" metadata tag instead.", opt.c_str());
  return ret;
}

int TCustomFFmpegOpt::opt_progress(TOptionsContext*, const std::string&, const std::string& argText) {
  // "-" is rewritten to "pipe:", the FFmpeg protocol name for standard streams.
  const std::string arg = argText == "-" ? "pipe:" : argText;
  // The last-write time is set before the open.
  FLastWrite = Now();
  TIOContextPtr avio;
  std::string refusal;
  const int ret =
      FReadGuard.OpenIO(OutPtr(avio), arg, arg, AVIO_FLAG_WRITE, &FWriteCallback, nullptr, refusal);
  // A non-empty refusal from the guard is reported as fatal and is checked before the return code.
  if (!refusal.empty()) {
    SetOptionError(TLogLevel::llFatal, "%s", refusal.c_str());
    return ret;
  }
  if (ret < 0) {
    SetOptionError(TLogLevel::llError, "Failed to open progress URL \"%s\": %s", arg.c_str(),
                   FormatAVError(ret).c_str());
    return ret;
  }
  // The new context replaces any earlier progress output only on success; on failure the previous
  // one stays.
  Fprogress_avio = std::move(avio);
  Fprogress_url = arg;
  return 0;
}

int TCustomFFmpegOpt::opt_target(TOptionsContext* o, const std::string&, const std::string& arg) {
  enum { PAL, NTSC, FILM, UNKNOWN } norm = UNKNOWN;
  // Indexed by norm: PAL picks "25", NTSC "30000/1001" and FILM "24000/1001". UNKNOWN never
  // reaches an index because that case raises first.
  static const char* const frameRates[] = {"25", "30000/1001", "24000/1001"};
  std::string type = arg;
  // rfind with position 0 is a starts-with test; the prefix is then removed, so "pal-dvd" leaves
  // type "dvd".
  if (type.rfind("pal-", 0) == 0) {
    norm = PAL;
    type.erase(0, 4);
  } else if (type.rfind("ntsc-", 0) == 0) {
    norm = NTSC;
    type.erase(0, 5);
  } else if (type.rfind("film-", 0) == 0) {
    norm = FILM;
    type.erase(0, 5);
  } else {
    // The norm of the first video stream whose time base tells one.
    for (auto& f : Finput_files) {
      // The inner loop stops as soon as a norm is set, and the outer break then skips the
      // remaining files.
      for (int i = 0; i < f->nb_streams && norm == UNKNOWN; i++) {
        const AVStream* st = f->ctx->streams[i];
        if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || st->time_base.num == 0) continue;
        // A time base of 1/25 gives 25 * 1000 / 1 = 25000, which is PAL; 1001/30000 gives
        // 29970.03, rounded to 29970, which is NTSC.
        const long long fr = std::llround(double(st->time_base.den) * 1000.0 / st->time_base.num);
        if (fr == 25000)
          norm = PAL;
        else if (fr == 29970 || fr == 23976)
          norm = NTSC;
      }
      if (norm != UNKNOWN) break;
    }
    if (norm == UNKNOWN)
      RaiseError(
          "Could not determine norm (PAL/NTSC/NTSC-Film) for target.\nPlease prefix target with \"pal-\", "
          "\"ntsc-\" "
          "or \"film-\",\nor set a framerate with \"-r xxx\".");
    // A guessed 23976 is reported as NTSC, so FILM is chosen only through the "film-" prefix.
    Log(TLogLevel::llInfo, "Assuming %s for target.", norm == PAL ? "PAL" : "NTSC");
  }
  // FILM shares NTSC's frame sizes and GOP lengths, but gets its own rate through frameRates.
  const bool ntscLike = norm != PAL;
  // set goes through the normal option parser and throws on the first failure, which ends the rest
  // of the target. dict only stores a default in FOptions, applied by the copy at the end.
  auto set = [&](const char* name, const std::string& value) {
    const int ret = ParseOptionByName(o, name, value);
    if (ret < 0) throw FFmpegException(LastOptionError());
  };
  auto dict = [&](const char* name, const char* value) { FOptions->opt_default(name, value); };

  if (type == "vcd") {
    set("codec:v", "mpeg1video");
    set("codec:a", "mp2");
    set("f", "vcd");
    set("s", ntscLike ? "352x240" : "352x288");
    set("r", frameRates[norm]);
    dict("g", ntscLike ? "18" : "15");
    // Bitrate, maxrate and minrate all get 1150000, so the video rate cannot vary.
    dict("b:v", "1150000");
    dict("maxrate:v", "1150000");
    dict("minrate:v", "1150000");
    dict("bufsize:v", "327680");  // 40*1024*8
    dict("b:a", "224000");
    set("ar", "44100");
    set("ac", "2");
    dict("packetsize", "2324");
    dict("muxrate", "1411200");  // 2352 * 75 * 8
    // The VCD standard wants the first packet 0.44 s into the stream: (36000 + 3 * 1200) / 90000.
    o->mux_preload = float((36000 + 3 * 1200) / 90000.0);
  } else if (type == "svcd") {
    set("codec:v", "mpeg2video");
    set("codec:a", "mp2");
    set("f", "svcd");
    set("s", ntscLike ? "480x480" : "480x576");
    set("r", frameRates[norm]);
    set("pix_fmt", "yuv420p");
    dict("g", ntscLike ? "18" : "15");
    dict("b:v", "2040000");
    dict("maxrate:v", "2516000");
    dict("minrate:v", "0");        // 1145000
    dict("bufsize:v", "1835008");  // 224*1024*8
    dict("scan_offset", "1");
    dict("b:a", "224000");
    set("ar", "44100");
    dict("packetsize", "2324");
  } else if (type == "dvd") {
    set("codec:v", "mpeg2video");
    set("codec:a", "ac3");
    set("f", "dvd");
    set("s", ntscLike ? "720x480" : "720x576");
    set("r", frameRates[norm]);
    set("pix_fmt", "yuv420p");
    dict("g", ntscLike ? "18" : "15");
    dict("b:v", "6000000");
    dict("maxrate:v", "9000000");
    dict("minrate:v", "0");        // 1500000
    dict("bufsize:v", "1835008");  // 224*1024*8
    dict("packetsize", "2048");    // from www.mpucoder.com: DVD sectors contain 2048 bytes of data
    dict("muxrate", "10080000");   // from mplex project: data_rate = 1260000. mux_rate = data_rate * 8
    dict("b:a", "448000");
    set("ar", "48000");
  } else if (type.rfind("dv", 0) == 0) {
    set("f", "dv");
    set("s", ntscLike ? "720x480" : "720x576");
    set("pix_fmt", type == "dv50" ? "yuv422p" : (ntscLike ? "yuv411p" : "yuv420p"));
    set("r", frameRates[norm]);
    set("ar", "48000");
    set("ac", "2");
  } else {
    // Reached for types such as "foo" or "pal-foo", reported after the prefix is removed, and
    // nothing has been set yet. Without a prefix, the norm guess above may already have raised.
    SetOptionError(TLogLevel::llError, "Unknown target: %s", type.c_str());
    return AVERROR(EINVAL);
  }
  // Options the user gave for this file win over the target's.
  FF().av_dict_copy(&o->g->codec_opts, FOptions->codec_opts(), AV_DICT_DONT_OVERWRITE);
  FF().av_dict_copy(&o->g->format_opts, FOptions->format_opts(), AV_DICT_DONT_OVERWRITE);
  return 0;
}

int TCustomFFmpegOpt::ParseVsync(const std::string& opt, const std::string& arg, int& method) {
  static const std::pair<const char*, int> names[] = {
      {"cfr", 1}, {"vfr", 2}, {"passthrough", 0}, {"drop", 255}, {"auto", -1}};
  // Names are compared without regard to case, so "CFR" gives 1; numbers are tried only if no name
  // matches.
  for (const auto& [name, value] : names) {
    if (FF().av_strcasecmp(arg.c_str(), name) == 0) {
      method = value;
      return 0;
    }
  }
  double value = 0;
  // The range test is written as a negation so that a NaN fails it as well. "-1", "0", "1", "2"
  // and "255" pass; "3" and "2.5" fail.
  if (!ParseSuffixedNumber(arg, value) || !(value >= -1 && (value <= 2 || value == 255)) ||
      value != std::trunc(value)) {
    SetOptionError(TLogLevel::llError, "The value for \"%s\" was \"%s\" which is invalid", opt.c_str(),
                   arg.c_str());
    return AVERROR(EINVAL);
  }
  // method is written only on success, so a failed parse leaves the caller's value unchanged.
  method = int(value);
  return 0;
}

int TCustomFFmpegOpt::opt_vsync(TOptionsContext*, const std::string& opt, const std::string& arg) {
  // Writes straight into Fvideo_sync_method, which keeps its old value when parsing fails.
  return ParseVsync(opt, arg, Fvideo_sync_method);
}

int TCustomFFmpegOpt::opt_stats_period(TOptionsContext*, const std::string& opt, const std::string& arg) {
  const int64_t period = ParseTimeOrExit(opt, arg, true);
  // Zero is rejected as well as negative periods.
  if (period <= 0) {
    SetOptionError(TLogLevel::llError, "stats_period %s must be positive.", arg.c_str());
    return AVERROR(EINVAL);
  }
  Fstats_period = period;
  return 0;
}

int TCustomFFmpegOpt::opt_cpucount(TOptionsContext*, const std::string& opt, const std::string& arg) {
  double count = 0;
  // Only whole numbers from -1 to INT_MAX pass; "1.5" fails the trunc test.
  if (!ParseSuffixedNumber(arg, count) || count < -1 || count > INT_MAX || count != std::trunc(count)) {
    SetOptionError(TLogLevel::llError, "The value for \"%s\" was \"%s\" which is invalid", opt.c_str(),
                   arg.c_str());
    return AVERROR(EINVAL);
  }
  FF().av_cpu_force_count(int(count));
  // Marks the CPU count as forced by the user.
  FForcedCpuCount = true;
  return 0;
}

// "-vaapi_device X": a VAAPI device named "vaapi" on X, which also becomes the filters' device.
int TCustomFFmpegOpt::opt_vaapi_device(TOptionsContext* o, const std::string& opt, const std::string& arg) {
  // "-vaapi_device /dev/dri/renderD128" becomes the device string
  // "vaapi=vaapi:/dev/dri/renderD128".
  const int ret = opt_init_hw_device(o, opt, "vaapi=vaapi:" + arg);
  if (ret < 0) return ret;
  // The filter device is set only when none is set yet, so an earlier -filter_hw_device wins and
  // the "Only one filter device" error is avoided.
  if (Ffilter_hw_device == nullptr) return opt_filter_hw_device(o, opt, "vaapi");
  return 0;
}

int TCustomFFmpegOpt::opt_filter_complex(TOptionsContext*, const std::string&, const std::string& arg) {
  auto fg = std::make_unique<TFilterGraph>();
  // The graph's index is its position in Ffiltergraphs, so indices run from 0 in the order the
  // options were given.
  fg->index = int(Ffiltergraphs.size());
  fg->graph_desc = arg;
  Ffiltergraphs.push_back(std::move(fg));
  // Set to 1 for each graph added.
  Finput_stream_potentially_available = 1;
  return 0;
}

int TCustomFFmpegOpt::opt_filter_complex_script(TOptionsContext* o, const std::string& opt,
                                                const std::string& arg) {
  std::string text;
  if (!ReadFileText(arg, text)) return AVERROR(EINVAL);
  // The whole file text becomes the graph description, exactly as if given inline.
  return opt_filter_complex(o, opt, text);
}

int TCustomFFmpegOpt::opt_streamid(TOptionsContext* o, const std::string& opt, const std::string& arg) {
  // The text is split at the first colon: "2:301" gives index "2" and value "301".
  const std::size_t colon = arg.find(':');
  if (colon == std::string::npos) {
    SetOptionError(TLogLevel::llError,
                   "Invalid value \"%s\" for option \"%s\", required syntax is \"index:value\"", arg.c_str(),
                   opt.c_str());
    return AVERROR(EINVAL);
  }
  const std::string indexText = arg.substr(0, colon);
  const std::string valueText = arg.substr(colon + 1);
  double index = 0;
  if (!ParseSuffixedNumber(indexText, index) || index < 0 || index > 1023 || index != std::trunc(index)) {
    SetOptionError(TLogLevel::llError, "The value for \"%s\" was \"%s\" which is not within %d - %d",
                   "streamid", indexText.c_str(), 0, 1023);
    return AVERROR(EINVAL);
  }
  double value = 0;
  if (!ParseSuffixedNumber(valueText, value) || value < 0 || value > INT32_MAX ||
      value != std::trunc(value)) {
    SetOptionError(TLogLevel::llError, "The value for \"%s\" was \"%s\" which is not within %d - %d",
                   "streamid", valueText.c_str(), 0, INT32_MAX);
    return AVERROR(EINVAL);
  }
  // The table only grows: index 2 on an empty table resizes it to 3, with zeros at 0 and 1. A
  // repeated index overwrites its earlier value.
  if (o->streamid_map.size() <= std::size_t(index)) o->streamid_map.resize(std::size_t(index) + 1, 0);
  o->streamid_map[std::size_t(index)] = int(value);
  return 0;
}

int TCustomFFmpegOpt::opt_vstats(TOptionsContext*, const std::string&, const std::string&) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The name uses the local time of day only; at 14:05:09 it is "vstats_140509.log". This and
  // opt_vstats_file write the same field, so the last one given wins.
  Fvstats_filename = FormatStr("vstats_%02d%02d%02d.log", local.tm_hour, local.tm_min, local.tm_sec);
  return 0;
}

int TCustomFFmpegOpt::opt_vstats_file(TOptionsContext*, const std::string&, const std::string& arg) {
  Fvstats_filename = arg;
  return 0;
}

int TCustomFFmpegOpt::opt_sdp_file(TOptionsContext*, const std::string&, const std::string& arg) {
  // The name is stored as given.
  Fsdp_filename = arg;
  return 0;
}

int TCustomFFmpegOpt::opt_init_hw_device(TOptionsContext*, const std::string&, const std::string& arg) {
  // "list" logs every device type the library supports and returns -1 without creating any device.
  if (arg == "list") {
    Log(TLogLevel::llInfo, "Supported hardware device types:");
    AVHWDeviceType type = AV_HWDEVICE_TYPE_NONE;
    // Iteration starts from AV_HWDEVICE_TYPE_NONE; each call returns the next type, and NONE marks
    // the end.
    while ((type = FF().av_hwdevice_iterate_types(type)) != AV_HWDEVICE_TYPE_NONE)
      Log(TLogLevel::llInfo, "%s", FF().av_hwdevice_get_type_name(type));
    return -1;
  }
  return HWDeviceInitFromString(arg, nullptr);
}

int TCustomFFmpegOpt::opt_filter_hw_device(TOptionsContext*, const std::string&, const std::string& arg) {
  // Only one filter device may be set per run; a second call fails even with the same name.
  if (Ffilter_hw_device != nullptr) {
    SetOptionError(TLogLevel::llError, "Only one filter device can be used.");
    return AVERROR(EINVAL);
  }
  for (auto& dev : Fhw_devices) {
    // Names must match exactly; the first device with that name wins. The pointer is borrowed from
    // the entry in Fhw_devices.
    if (dev->name == arg) {
      Ffilter_hw_device = dev.get();
      return 0;
    }
  }
  SetOptionError(TLogLevel::llError, "Invalid filter device %s.", arg.c_str());
  return AVERROR(EINVAL);
}

int TCustomFFmpegOpt::opt_codec_kind(TOptionsContext* o, const std::string& opt, const std::string& arg) {
  // The first letter of the option name gives the stream type: "vcodec" becomes "codec:v" and
  // "acodec" becomes "codec:a".
  return ParseOptionByName(o, std::string("codec:") + opt[0], arg);
}

int TCustomFFmpegOpt::opt_frames_kind(TOptionsContext* o, const std::string& opt, const std::string& arg) {
  // "vframes" becomes "frames:v".
  return ParseOptionByName(o, std::string("frames:") + opt[0], arg);
}

int TCustomFFmpegOpt::opt_filter_kind(TOptionsContext* o, const std::string& opt, const std::string& arg) {
  // "af" becomes "filter:a".
  return ParseOptionByName(o, std::string("filter:") + opt[0], arg);
}

int TCustomFFmpegOpt::opt_audio_qscale(TOptionsContext* o, const std::string&, const std::string& arg) {
  return ParseOptionByName(o, "q:a", arg);
}

int TCustomFFmpegOpt::opt_old2new(TOptionsContext* o, const std::string& opt, const std::string& arg) {
  // "vtag" becomes "tag:v": the name without its first letter, then ':' and that letter.
  return ParseOptionByName(o, opt.substr(1) + ":" + opt[0], arg);
}

int TCustomFFmpegOpt::opt_qscale(TOptionsContext* o, const std::string& opt, const std::string& arg) {
  // The bare name is taken as video; the warning asks for an explicit stream type.
  if (opt == "qscale") {
    Log(TLogLevel::llWarning, "Please use -q:a or -q:v, -qscale is ambiguous");
    return ParseOptionByName(o, "q:v", arg);
  }
  // "qscale:v" becomes "q:v" (appended: GCC 12 warns falsely about "q" + a temporary string).
  std::string key(1, 'q');
  // Position 6 is just past "qscale", so opt must begin with that word.
  key.append(opt, 6, std::string::npos);
  return ParseOptionByName(o, key, arg);
}

// The value is written directly into the group's codec dictionary, bypassing ParseOptionByName;
// names other than "ab" and "b", such as "b:a", are kept as given.
int TCustomFFmpegOpt::opt_bitrate(TOptionsContext* o, const std::string& opt, const std::string& arg) {
  std::string key = opt;
  if (opt == "ab") {
    key = "b:a";
  } else if (opt == "b") {
    Log(TLogLevel::llWarning, "Please use -b:a or -b:v, -b is ambiguous");
    key = "b:v";
  }
  return FF().av_dict_set(&o->g->codec_opts, key.c_str(), arg.c_str(), 0);
}

int TCustomFFmpegOpt::opt_profile(TOptionsContext* o, const std::string& opt, const std::string& arg) {
  std::string key = opt;
  if (opt == "profile") {
    Log(TLogLevel::llWarning, "Please use -profile:a or -profile:v, -profile is ambiguous");
    key = "profile:v";
  }
  // Returns the av_dict_set result, 0 or a negative error.
  return FF().av_dict_set(&o->g->codec_opts, key.c_str(), arg.c_str(), 0);
}

int TCustomFFmpegOpt::opt_video_channel(TOptionsContext* o, const std::string&, const std::string& arg) {
  Log(TLogLevel::llWarning, "This option is deprecated, use -channel.");
  // With no per-file context, the value becomes a global default in FOptions instead.
  return o != nullptr ? ApplyDefaultToFile(o, "channel", arg) : FOptions->opt_default("channel", arg);
}

int TCustomFFmpegOpt::opt_video_standard(TOptionsContext* o, const std::string&, const std::string& arg) {
  Log(TLogLevel::llWarning, "This option is deprecated, use -standard.");
  return o != nullptr ? ApplyDefaultToFile(o, "standard", arg) : FOptions->opt_default("standard", arg);
}

int TCustomFFmpegOpt::opt_timecode(TOptionsContext* o, const std::string&, const std::string& arg) {
  const int ret = ParseOptionByName(o, "metadata:g", "timecode=" + arg);
  // gop_timecode is set only after the metadata succeeded; its own result is ignored and the
  // metadata result is returned.
  if (ret >= 0) FF().av_dict_set(&o->g->codec_opts, "gop_timecode", arg.c_str(), 0);
  return ret;
}

int TCustomFFmpegOpt::opt_channel_layout(TOptionsContext* o, const std::string& opt, const std::string& arg) {
  AVChannelLayout layout{};
  // A layout that parses but has no channels is rejected too. The uninit on this path releases
  // anything the failed parse left.
  if (FF().av_channel_layout_from_string(&layout, arg.c_str()) < 0 || layout.nb_channels == 0) {
    FF().av_channel_layout_uninit(&layout);
    SetOptionError(TLogLevel::llError, "Unknown channel layout: %s", arg.c_str());
    return AVERROR(EINVAL);
  }
  const int channels = layout.nb_channels;
  // Only a native-order layout has a bitmask; any other order gives 0. The count and mask are kept
  // before uninit frees the layout.
  const uint64_t mask = layout.order == AV_CHANNEL_ORDER_NATIVE ? layout.u.mask : 0;
  FF().av_channel_layout_uninit(&layout);
  // "-ch_layout" is the FFmpeg 5.1 name: both set the layout the filters down-mix to, never the
  // encoder's own option of that name.
  const std::string key = opt.rfind("ch_layout", 0) == 0 ? "channel_layout" + opt.substr(9) : opt;
  // The mask goes in as decimal text, under a key that keeps any stream specifier: "ch_layout:a"
  // becomes "channel_layout:a".
  int ret = ApplyDefaultToFile(o, key, std::to_string(mask));
  if (ret < 0) return ret;
  // Also set the channel count, with the same stream specifier.
  const std::size_t colon = opt.find(':');
  // "ch_layout:a" with "stereo" also sets "ac:a" to 2; without a colon the plain "ac" is used.
  const std::string ac = colon == std::string::npos ? std::string("ac") : "ac" + opt.substr(colon);
  ret = ParseOptionByName(o, ac, std::to_string(channels));
  return ret;
}

int TCustomFFmpegOpt::opt_sameq(TOptionsContext*, const std::string& opt, const std::string&) {
  // The message is logged at warning level, but the option still fails with EINVAL.
  SetOptionError(
      TLogLevel::llWarning,
      "Option \"%s\" was removed. If you are looking for an option to preserve the quality (which is not "
      "what -%s was for), use -qscale 0 or an equivalent quality factor option.",
      opt.c_str(), opt.c_str());
  return AVERROR(EINVAL);
}

int TCustomFFmpegOpt::opt_time_seconds(TOptionsContext* o, const std::string& opt, const std::string& arg) {
  // Seconds as a decimal number; the locale plays no part (from_chars is locale-independent).
  double seconds = 0;
  const char* begin = arg.data();
  const char* end = arg.data() + arg.size();
  // A leading '+' is skipped by hand because from_chars does not accept it; "+1.5" is then read as
  // 1.5.
  if (begin != end && *begin == '+') ++begin;
  const auto [stop, ec] = std::from_chars(begin, end, seconds);
  // An empty string, trailing text such as "1.5s", or "inf" and "nan" (parsed by from_chars but
  // not finite) are all rejected.
  if (ec != std::errc() || stop != end || !std::isfinite(seconds)) {
    SetOptionError(TLogLevel::llError, "\"%s\" is not a valid floating point value", arg.c_str());
    return AVERROR(EINVAL);
  }
  // Rounds to whole microseconds: 1.5 becomes 1500000, passed as text to the microsecond option.
  const long long micro = std::llround(seconds * 1000000.0);
  // Only these two spellings select the start time; every other name sets the duration.
  const bool start = opt == "TimeStart" || opt == "timestart";
  return ParseOptionByName(o, start ? "ss_microsecond" : "t_microsecond", std::to_string(micro));
}

int TCustomFFmpegOpt::OptVideoHookBitsPixel(TOptionsContext*, const std::string&, const std::string& arg) {
  int value = 0;
  // from_chars reads a plain decimal with an optional '-', so "-3" passes, while "+3", " 3" and
  // "3x" fail.
  const auto [end, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), value);
  if (ec != std::errc() || end != arg.data() + arg.size() || arg.empty()) {
    SetOptionError(TLogLevel::llError, "\"%s\" is not a valid integer value", arg.c_str());
    return AVERROR(EINVAL);
  }
  FVideoHookBitsPixel = value;
  return 0;
}

}  // namespace media
