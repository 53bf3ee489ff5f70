// Output streams: one per selected input stream, filter-graph output or attachment, with its
// encoder (or stream copy) and the per-stream settings of the options context. Opening thread.

#include <cstdint>  // UINT64_C for the FFmpeg headers in C++

extern "C" {
#include <libavcodec/bsf.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/parseutils.h>
#include <libavutil/pixdesc.h>
}

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "media/engine/custom_ffmpeg_opt.h"
#include "media/engine/ffmpeg_util.h"
#include "media/ff_utils.h"

namespace media {

// Builds the output-stream records of the output file being opened. NewOutputStream creates the
// container stream and its TOutputStream in Foutput_streams, picks an encoder or stream copy
// through ChooseEncoder, then applies the generic per-stream options that MatchPerStream selects
// from the options context. Each type-specific New*Stream calls it first and adds its own
// settings; video and audio return early on stream copy after CheckStreamcopyFilters has refused
// any filter option. The video path then sets matrices, rate-control overrides and two-pass
// logging, and ends with the filter text from GetOstFilters, which reads a -filter_script through
// ReadFileText. FreeOutputStreams destroys every record with the FFmpeg objects it owns.
bool TCustomFFmpegOpt::ReadFileText(const std::string& fileName, std::string& text) {
  TIOContextPtr pb;
  FLastRead = Now();
  if (FF().avio_open2(OutPtr(pb), fileName.c_str(), AVIO_FLAG_READ, &FReadCallback, nullptr) < 0) {
    Log(TLogLevel::llError, "Error opening file %s.", fileName.c_str());
    return false;
  }
  FReadGuard.AddRead(fileName, -1);
  text.clear();
  unsigned char buffer[4096];
  int n = 0;
  // Reads in 4096-byte chunks until avio_read returns zero or a negative code; both end the loop,
  // and the text gathered so far is returned with true.
  while ((n = FF().avio_read(pb.get(), buffer, sizeof buffer)) > 0)
    text.append(reinterpret_cast<char*>(buffer), std::size_t(n));
  return true;
}

// Returns 0, or the negative code from Refuse when automatic selection finds no encoder. An empty
// codec name means automatic: the codec id is guessed from the output format and URL, e.g. a video
// stream in "out.mkv" gets that format's default video codec. The name "copy" leaves enc as
// nullptr.
int TCustomFFmpegOpt::ChooseEncoder(TOptionsContext& o, AVFormatContext* s, TOutputStream& ost) {
  const AVMediaType type = ost.st->codecpar->codec_type;
  std::string codecName;
  MatchPerStream(o.codec_names, s, ost.st, codecName);
  if (type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO || type == AVMEDIA_TYPE_SUBTITLE) {
    if (codecName.empty()) {
      ost.st->codecpar->codec_id = FF().av_guess_codec(s->oformat, nullptr, s->url, nullptr, type);
      ost.enc = FF().avcodec_find_encoder(ost.st->codecpar->codec_id);
      if (ost.enc == nullptr) {
        return Refuse(TLogLevel::llFatal,
                      FormatStr("Automatic encoder selection failed for output stream #%d:%d. Default encoder for "
                                "format %s (codec %s) is probably disabled. Please choose an encoder manually.",
                                ost.file_index, ost.index, s->oformat->name,
                                FF().avcodec_get_name(ost.st->codecpar->codec_id)),
                      AVERROR_ENCODER_NOT_FOUND);
      }
    } else if (codecName != "copy") {
      ost.enc = FindCodecOrDie(codecName, type, true);
      ost.st->codecpar->codec_id = ost.enc->id;
    }
    // True for any name but "copy", so the automatic (empty) case also encodes.
    ost.encoding_needed = codecName != "copy";
  } else {
    // Data, attachments and unknown streams are copied.
    ost.encoding_needed = 0;
  }
  // stream_copy is kept as the exact inverse of encoding_needed.
  ost.stream_copy = !ost.encoding_needed;
  return 0;
}

TOutputStream* TCustomFFmpegOpt::NewOutputStream(TOptionsContext& o, AVFormatContext* oc, AVMediaType type,
                                                 int sourceIndex) {
  AVStream* st = FF().avformat_new_stream(oc, nullptr);
  if (st == nullptr) RaiseError("Could not alloc stream.");
  // avformat_new_stream appends, so the new stream's index is the last one; a zero entry in
  // streamid_map keeps the container's default id.
  const int idx = int(oc->nb_streams) - 1;
  if (std::size_t(idx) < o.streamid_map.size() && o.streamid_map[std::size_t(idx)])
    st->id = o.streamid_map[std::size_t(idx)];

  Foutput_streams.push_back(std::make_unique<TOutputStream>());
  TOutputStream& ost = *Foutput_streams.back();
  // Takes the last output file as this stream's file, so the file's record must be pushed before
  // its streams are made.
  ost.file_index = int(Foutput_files.size()) - 1;
  ost.index = idx;
  ost.st = st;
  st->codecpar->codec_type = type;

  // The encoder must be known before the context is allocated; with enc nullptr (stream copy) the
  // context gets no codec-specific defaults.
  if (ChooseEncoder(o, oc, ost) < 0)
    RaiseErrorFmt("Error selecting an encoder for stream %d:%d", ost.file_index, ost.index);
  ost.enc_ctx.reset(FF().avcodec_alloc_context3(ost.enc));
  if (ost.enc_ctx == nullptr) RaiseError("Error allocating the encoding context.");
  ost.enc_ctx->codec_type = type;
  ost.ref_par.reset(FF().avcodec_parameters_alloc());
  if (ost.ref_par == nullptr) RaiseError("Error allocating the encoding parameters.");

  if (ost.enc != nullptr) {
    // The option dictionary is filtered for this stream and encoder; stream copy filters it with
    // AV_CODEC_ID_NONE.
    ost.encoder_opts.reset(CheckStreamSpecifier(o.g->codec_opts, ost.enc->id, oc, st, ost.enc));
    ost.is_filter_codec_opts = 1;
  } else {
    ost.encoder_opts.reset(CheckStreamSpecifier(o.g->codec_opts, AV_CODEC_ID_NONE, oc, st, nullptr));
  }

  std::string timeBase;
  MatchPerStream(o.time_bases, oc, st, timeBase);
  if (!timeBase.empty()) {
    AVRational q;
    // The stream time base must have a strictly positive numerator and denominator.
    if (FF().av_parse_ratio(&q, timeBase.c_str(), INT32_MAX, 0, nullptr) < 0 || q.num <= 0 || q.den <= 0)
      RaiseErrorFmt("Invalid time base: %s", timeBase.c_str());
    st->time_base = q;
  }
  timeBase.clear();
  MatchPerStream(o.enc_time_bases, oc, st, timeBase);
  if (!timeBase.empty()) {
    AVRational q;
    // Only the denominator is checked here, so a value such as "-1", parsed to -1/1, is accepted
    // and stored.
    if (FF().av_parse_ratio(&q, timeBase.c_str(), INT32_MAX, 0, nullptr) < 0 || q.den <= 0)
      RaiseErrorFmt("Invalid time base: %s", timeBase.c_str());
    ost.enc_timebase = q;
  }

  // INT64_MAX stays in place unless a -frames entry matches this stream.
  ost.max_frames = INT64_MAX;
  MatchPerStream(o.max_frames, oc, st, ost.max_frames);
  // Warns once if any -frames entry has no stream specifier and this stream is not video.
  for (const TSpecifierOpt& entry : o.max_frames) {
    if (entry.specifier.empty() && type != AVMEDIA_TYPE_VIDEO) {
      Log(TLogLevel::llWarning,
          "Applying unspecific -frames to non video streams, maybe you meant -vframes ?");
      break;
    }
  }
  ost.copy_prior_start = -1;
  MatchPerStream(o.copy_prior_start, oc, st, ost.copy_prior_start);

  std::string bsfs;
  MatchPerStream(o.bitstream_filters, oc, st, bsfs);
  if (!bsfs.empty()) {
    // The library's own parser: "a=x\,y,b" is two filters, and a filter's options may leave out
    // the name of the first ("remove_extra=k"). A chain becomes one filter context.
    TBitstreamFilterPtr ctx;
    const int ret = FF().av_bsf_list_parse_str(bsfs.c_str(), OutPtr(ctx));
    if (ret < 0)
      RaiseErrorFmt("Error parsing bitstream filter sequence '%s': %s", bsfs.c_str(),
                    FormatAVError(ret).c_str());
    ost.bsf_ctx.push_back(std::move(ctx));
  }

  std::string codecTag;
  MatchPerStream(o.codec_tags, oc, st, codecTag);
  if (!codecTag.empty())
    st->codecpar->codec_tag = ost.enc_ctx->codec_tag = engine_detail::ParseCodecTag(codecTag);

  double qscale = -1;
  MatchPerStream(o.qscale, oc, st, qscale);
  if (qscale >= 0) {
    ost.enc_ctx->flags |= AV_CODEC_FLAG_QSCALE;
    // Fixed quality in lambda units: qscale 2 gives 2 × FF_QP2LAMBDA (118) = 236. A negative
    // qscale leaves the encoder's own rate control.
    ost.enc_ctx->global_quality = int(FF_QP2LAMBDA * qscale);
  }
  MatchPerStream(o.disposition, oc, st, ost.disposition);

  // Packets, not bytes: FFmpeg 5.1's AVPacket size is not part of its ABI.
  ost.max_muxing_queue_size = 128;
  MatchPerStream(o.max_muxing_queue_size, oc, st, ost.max_muxing_queue_size);
  int dataThreshold = 50 * 1024 * 1024;
  MatchPerStream(o.muxing_queue_data_threshold, oc, st, dataThreshold);
  // Negative thresholds clamp to 0. The default is 50 × 1024 × 1024 = 52428800 bytes.
  ost.muxing_queue_data_threshold = std::max(dataThreshold, 0);

  // Formats that need codec extradata in their header make the encoder produce it globally instead
  // of in-band.
  if (oc->oformat->flags & AVFMT_GLOBALHEADER) ost.enc_ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

  FF().av_dict_copy(OutPtr(ost.sws_dict), o.g->sws_dict, 0);
  FF().av_dict_copy(OutPtr(ost.swr_opts), o.g->swr_opts, 0);
  // For codecs with exactly 24-bit samples (e.g. pcm_s24le), the resampler is asked for 24-bit
  // output.
  if (ost.enc != nullptr && FF().av_get_exact_bits_per_sample(ost.enc->id) == 24)
    FF().av_dict_set(OutPtr(ost.swr_opts), "output_sample_bits", "24", 0);
  FF().av_dict_copy(OutPtr(ost.resample_opts), o.g->resample_opts, 0);

  ost.source_index = sourceIndex;
  // A mapped input stream is undiscarded, and its demuxer discard level returns to what the user
  // set. Filter-graph outputs pass -1 and have no sync stream.
  if (sourceIndex >= 0) {
    TInputStream& ist = *Finput_streams[std::size_t(sourceIndex)];
    ost.sync_ist = &ist;
    ist.discard = 0;
    ist.st->discard = AVDiscard(ist.user_set_discard);
  }
  ost.last_mux_dts = AV_NOPTS_VALUE;
  // A packet-pointer FIFO with room for 8 entries at the start.
  ost.muxing_queue.reset(FF().av_fifo_alloc2(8, sizeof(AVPacket*), 0));
  if (ost.muxing_queue == nullptr) RaiseError("Failed to malloc ost.muxing_queue.");
  return &ost;
}

// A filter script and inline filters are exclusive. The script is read whole. Without either, the
// passthrough "null" (video) or "anull" (every other type) is returned.
std::string TCustomFFmpegOpt::GetOstFilters(TOptionsContext&, AVFormatContext*, TOutputStream& ost) {
  if (!ost.filters_script.empty() && !ost.filters.empty())
    RaiseErrorFmt("Both -filter and -filter_script set for output stream #%d:%d.", ost.file_index, ost.index);
  if (!ost.filters_script.empty()) {
    std::string text;
    if (!ReadFileText(ost.filters_script, text)) RaiseError("get_ost_filters() failed");
    return text;
  }
  if (!ost.filters.empty()) return ost.filters;
  return ost.st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO ? "null" : "anull";
}

void TCustomFFmpegOpt::CheckStreamcopyFilters(TOptionsContext&, AVFormatContext*, const TOutputStream& ost,
                                              AVMediaType type) {
  // Returns quietly when no filter option was given; otherwise it always raises, naming the script
  // or the filter text.
  if (ost.filters_script.empty() && ost.filters.empty()) return;
  const bool script = !ost.filters_script.empty();
  RaiseErrorFmt(
      "%s \"%s\" was defined for %s output stream %d:%d but codec copy was selected.\nFiltering and "
      "streamcopy "
      "cannot be used together.",
      script ? "Filtergraph script" : "Filtergraph",
      script ? ost.filters_script.c_str() : ost.filters.c_str(), FF().av_get_media_type_string(type),
      ost.file_index, ost.index);
}

namespace {

// 64 comma-separated coefficients into an allocated 16-bit matrix the codec context owns.
uint16_t* ParseMatrix(TCustomFFmpegOpt&, const std::string& text, std::string& error) {
  // Zero-filled and owned by TMemoryPtr, so every early error return frees it; release hands
  // ownership to the caller.
  TMemoryPtr<uint16_t> matrix{static_cast<uint16_t*>(FF().av_mallocz(sizeof(uint16_t) * 64))};
  if (matrix == nullptr) {
    error = "Could not allocate memory for intra matrix.";
    return nullptr;
  }
  const char* p = text.c_str();
  for (int i = 0; i < 64; i++) {
    char* end = nullptr;
    // strtol skips leading whitespace, and the result is truncated to 16 bits: 70000 is stored as
    // 4464.
    matrix.get()[i] = uint16_t(std::strtol(p, &end, 10));
    if (end == p) {
      error = FormatStr("Syntax error in matrix \"%s\" at coeff %d", text.c_str(), i);
      return nullptr;
    }
    p = end;
    if (i < 63) {
      if (*p != ',') {
        // The reported index is the next coefficient: in "1,2;3" the ';' after coeff 1 is reported
        // as coeff 2. Text after the 64th number is ignored.
        error = FormatStr("Syntax error in matrix \"%s\" at coeff %d", text.c_str(), i + 1);
        return nullptr;
      }
      p++;
    }
  }
  return matrix.release();
}

}  // namespace

// "-intra_matrix", "-chroma_intra_matrix" and "-inter_matrix": 64 comma-separated values each.
void TCustomFFmpegOpt::SetVideoMatrices(TOptionsContext& o, AVFormatContext* oc, TOutputStream& ost) {
  AVStream* st = ost.st;
  AVCodecContext* videoEnc = ost.enc_ctx.get();
  std::string error;
  std::string matrix;
  MatchPerStream(o.intra_matrices, oc, st, matrix);
  // On success the parsed matrix is stored in the encoder context, which takes ownership.
  if (!matrix.empty() && (videoEnc->intra_matrix = ParseMatrix(*this, matrix, error)) == nullptr)
    RaiseError(error);
  matrix.clear();
  MatchPerStream(o.chroma_intra_matrices, oc, st, matrix);
  if (!matrix.empty() && (videoEnc->chroma_intra_matrix = ParseMatrix(*this, matrix, error)) == nullptr)
    RaiseError(error);
  matrix.clear();
  MatchPerStream(o.inter_matrices, oc, st, matrix);
  if (!matrix.empty() && (videoEnc->inter_matrix = ParseMatrix(*this, matrix, error)) == nullptr) {
    // ParseMatrix's allocation message names the intra matrix, so for the inter matrix that
    // message is swapped by its prefix.
    if (error.rfind("Could not", 0) == 0) RaiseError("Could not allocate memory for inter matrix.");
    RaiseError(error);
  }
}

// "-rc_override start,end,q/...": a quantiser (q > 0) or a quality factor in percent (q <= 0)
// for ranges of frames.
void TCustomFFmpegOpt::SetRcOverride(TOptionsContext& o, AVFormatContext* oc, TOutputStream& ost) {
  AVCodecContext* videoEnc = ost.enc_ctx.get();
  std::string rcOverride;
  MatchPerStream(o.rc_overrides, oc, ost.st, rcOverride);
  if (rcOverride.empty()) return;
  std::size_t pos = 0;
  int count = 0;
  // Items are split on '/'. A trailing '/' yields an empty last item, which sscanf rejects.
  // Example: "0,99,2/100,199,-50" gives two entries: frames 0–99 with qscale 2 and factor 1.0, and
  // frames 100–199 with qscale 0 and factor 0.5.
  while (pos <= rcOverride.size()) {
    std::size_t slash = rcOverride.find('/', pos);
    if (slash == std::string::npos) slash = rcOverride.size();
    const std::string item = rcOverride.substr(pos, slash - pos);
    pos = slash + 1;
    int start = 0, end = 0, q = 0;
    if (std::sscanf(item.c_str(), "%d,%d,%d", &start, &end, &q) != 3) RaiseError("error parsing rc_override");
    // The array grows by one entry per item. rc_override_count follows each addition, so the count
    // matches the entries even if a later item raises.
    auto* grown = static_cast<RcOverride*>(
        FF().av_realloc_array(videoEnc->rc_override, std::size_t(count + 1), sizeof(RcOverride)));
    if (grown == nullptr) RaiseError("Could not (re)allocate memory for rc_override.");
    videoEnc->rc_override = grown;
    videoEnc->rc_override[count].start_frame = start;
    videoEnc->rc_override[count].end_frame = end;
    if (q > 0) {
      videoEnc->rc_override[count].qscale = q;
      videoEnc->rc_override[count].quality_factor = 1.0;
    } else {
      videoEnc->rc_override[count].qscale = 0;
      videoEnc->rc_override[count].quality_factor = -q / 100.0f;
    }
    count++;
    videoEnc->rc_override_count = count;
  }
}

void TCustomFFmpegOpt::OverrideRotation(TOutputStream& ost, const std::string& angle) {
  // FFmpeg's number syntax, as its program reads the value (" 90", "0x5a", "90k" are numbers;
  // "90 " is not). An infinite or undefined angle would make a matrix of garbage.
  char* tail = nullptr;
  const double degrees = FF().av_strtod(angle.c_str(), &tail);
  if (*tail != '\0' || !std::isfinite(degrees)) {
    Log(TLogLevel::llWarning, "Ignoring rotate=%s of output stream #%d:%d: not a number of degrees",
        angle.c_str(), ost.file_index, ost.index);
    return;
  }
  // The override is recorded only when the whole text parsed as a finite number.
  ost.rotate_overridden = 1;
  ost.rotate_override_value = degrees;
}

// "-pass" and "-passlogfile": the first pass writes the encoder's statistics, the second reads them
// (libx264 keeps its own file).
void TCustomFFmpegOpt::SetUpTwoPass(TOptionsContext& o, AVFormatContext* oc, TOutputStream& ost) {
  AVStream* st = ost.st;
  AVCodecContext* videoEnc = ost.enc_ctx.get();
  int doPass = 0;
  // Bit 1 selects pass 1 and bit 2 selects pass 2, so 3 runs both. Each bit sets the flag on the
  // context and also appends it to the encoder options.
  MatchPerStream(o.pass, oc, st, doPass);
  if (doPass) {
    if (doPass & 1) {
      videoEnc->flags |= AV_CODEC_FLAG_PASS1;
      FF().av_dict_set(OutPtr(ost.encoder_opts), "flags", "+pass1", AV_DICT_APPEND);
    }
    if (doPass & 2) {
      videoEnc->flags |= AV_CODEC_FLAG_PASS2;
      FF().av_dict_set(OutPtr(ost.encoder_opts), "flags", "+pass2", AV_DICT_APPEND);
    }
  }
  MatchPerStream(o.passlogfiles, oc, st, ost.logfile_prefix);
  if (doPass) {
    // Without -passlogfile, stream 0 uses "ffencoder2pass-0.log".
    const std::string logName = FormatStr(
        "%s-%d.log", ost.logfile_prefix.empty() ? "ffencoder2pass" : ost.logfile_prefix.c_str(), ost.index);
    // The first pass writes the log (libx264 also its ".mbtree" beside it).
    if (doPass & 1)
      for (const std::string& written : {logName, logName + ".mbtree"})
        if (const std::string refusal = InputRefusal(written, written, false); !refusal.empty()) RaiseError(refusal);
    // enc is not null here: NewVideoStream returns on stream copy before calling this.
    if (std::strcmp(ost.enc->name, "libx264") == 0) {
      // DONT_OVERWRITE keeps a "stats" option the user already gave.
      FF().av_dict_set(OutPtr(ost.encoder_opts), "stats", logName.c_str(), AV_DICT_DONT_OVERWRITE);
    } else {
      if (videoEnc->flags & AV_CODEC_FLAG_PASS2) {
        std::ifstream in(logName, std::ios::binary);
        if (!in) RaiseErrorFmt("Error reading log file \"%s\" for pass-2 encoding", logName.c_str());
        std::stringstream content;
        content << in.rdbuf();
        const std::string text = content.str();
        // The whole log is copied into an av_malloc buffer with its terminating NUL and handed to
        // the context as stats_in.
        auto* stats = static_cast<char*>(FF().av_malloc(text.size() + 1));
        if (stats == nullptr)
          RaiseErrorFmt("Error reading log file \"%s\" for pass-2 encoding", logName.c_str());
        std::memcpy(stats, text.c_str(), text.size() + 1);
        videoEnc->stats_in = stats;
      }
      if (videoEnc->flags & AV_CODEC_FLAG_PASS1) {
        std::string refusal;
        // The pass-1 log is opened through FReadGuard; a refusal text aborts before the null
        // check.
        ost.logfile.reset(FReadGuard.OpenFile(logName, "wb", refusal));
        if (!refusal.empty()) RaiseError(refusal);
        if (ost.logfile == nullptr)
          RaiseErrorFmt("Cannot write log file \"%s\" for pass-1 encoding", logName.c_str());
      }
    }
  }
}

TOutputStream* TCustomFFmpegOpt::NewVideoStream(TOptionsContext& o, AVFormatContext* oc, int sourceIndex) {
  TOutputStream* ostPtr = NewOutputStream(o, oc, AVMEDIA_TYPE_VIDEO, sourceIndex);
  TOutputStream& ost = *ostPtr;
  AVStream* st = ost.st;
  AVCodecContext* videoEnc = ost.enc_ctx.get();

  std::string frameRate;
  MatchPerStream(o.frame_rates, oc, st, frameRate);
  // -r and -fpsmax are both parsed before the conflict check, so a malformed value is reported
  // first.
  if (!frameRate.empty() && FF().av_parse_video_rate(&ost.frame_rate, frameRate.c_str()) < 0)
    RaiseErrorFmt("Invalid framerate value: %s", frameRate.c_str());
  std::string maxFrameRate;
  MatchPerStream(o.max_frame_rates, oc, st, maxFrameRate);
  if (!maxFrameRate.empty() && FF().av_parse_video_rate(&ost.max_frame_rate, maxFrameRate.c_str()) < 0)
    RaiseErrorFmt("Invalid maximum framerate value: %s", maxFrameRate.c_str());
  if (!frameRate.empty() && !maxFrameRate.empty())
    RaiseError("Only one of -fpsmax and -r can be set for a stream.");
  // The global -vsync method applies unless -fps_mode overrides it for this stream.
  ost.vsync_method = Fvideo_sync_method;
  std::string fpsMode;
  MatchPerStream(o.fps_mode, oc, st, fpsMode);
  if (!fpsMode.empty() && ParseVsync("fps_mode", fpsMode, ost.vsync_method) < 0)
    RaiseErrorFmt("Invalid value %s specified for fps_mode of #%d:%d.", fpsMode.c_str(), ost.file_index,
                  ost.index);
  if (!frameRate.empty() && ost.vsync_method == 0)
    Log(TLogLevel::llError, "Using -vsync 0 and -r can produce invalid output files");
  MatchPerStream(o.autoscale, oc, st, ost.autoscale);

  std::string aspect;
  MatchPerStream(o.frame_aspect_ratios, oc, st, aspect);
  if (!aspect.empty()) {
    AVRational q;
    // Components are capped at 255 when parsing, and both must be positive.
    if (FF().av_parse_ratio(&q, aspect.c_str(), 255, 0, nullptr) < 0 || q.num <= 0 || q.den <= 0)
      RaiseErrorFmt("Invalid aspect ratio: %s", aspect.c_str());
    ost.frame_aspect_ratio = q;
  }
  // Read before the stream-copy check, so CheckStreamcopyFilters can refuse them.
  MatchPerStream(o.filter_scripts, oc, st, ost.filters_script);
  MatchPerStream(o.filters, oc, st, ost.filters);

  if (ost.stream_copy) {
    CheckStreamcopyFilters(o, oc, ost, AVMEDIA_TYPE_VIDEO);
    return ostPtr;
  }

  std::string frameSize;
  MatchPerStream(o.frame_sizes, oc, st, frameSize);
  if (!frameSize.empty() &&
      FF().av_parse_video_size(&videoEnc->width, &videoEnc->height, frameSize.c_str()) < 0)
    RaiseErrorFmt("Invalid frame size: %s.", frameSize.c_str());
  videoEnc->bits_per_raw_sample = Fframe_bits_per_raw_sample;
  std::string pixFmt;
  MatchPerStream(o.frame_pix_fmts, oc, st, pixFmt);
  // A leading '+', as in "+yuv420p", sets keep_pix_fmt and is stripped before the format lookup; a
  // lone "+" sets only the flag.
  if (!pixFmt.empty() && pixFmt[0] == '+') {
    ost.keep_pix_fmt = 1;
    pixFmt.erase(0, 1);
  }
  if (!pixFmt.empty()) {
    videoEnc->pix_fmt = FF().av_get_pix_fmt(pixFmt.c_str());
    if (videoEnc->pix_fmt == AV_PIX_FMT_NONE)
      RaiseErrorFmt("Unknown pixel format requested: %s.", pixFmt.c_str());
  }
  st->sample_aspect_ratio = videoEnc->sample_aspect_ratio;
  // A GOP size of 0 makes every frame a key frame.
  if (Fintra_only) videoEnc->gop_size = 0;

  SetVideoMatrices(o, oc, ost);
  SetRcOverride(o, oc, ost);
  if (Fdo_psnr) videoEnc->flags |= AV_CODEC_FLAG_PSNR;

  SetUpTwoPass(o, oc, ost);
  MatchPerStream(o.forced_key_frames, oc, st, ost.forced_keyframes);
  ost.top_field_first = -1;
  MatchPerStream(o.top_field_first, oc, st, ost.top_field_first);
  MatchPerStream(o.force_fps, oc, st, ost.force_fps);
  // Taken last, after filters and filter_scripts have been matched above.
  ost.avfilter = GetOstFilters(o, oc, ost);
  return ostPtr;
}

TOutputStream* TCustomFFmpegOpt::NewAudioStream(TOptionsContext& o, AVFormatContext* oc, int sourceIndex) {
  TOutputStream* ostPtr = NewOutputStream(o, oc, AVMEDIA_TYPE_AUDIO, sourceIndex);
  TOutputStream& ost = *ostPtr;
  AVStream* st = ost.st;
  AVCodecContext* audioEnc = ost.enc_ctx.get();
  MatchPerStream(o.filter_scripts, oc, st, ost.filters_script);
  MatchPerStream(o.filters, oc, st, ost.filters);
  if (ost.stream_copy) {
    CheckStreamcopyFilters(o, oc, ost, AVMEDIA_TYPE_AUDIO);
    return ostPtr;
  }
  int channels = 0;
  MatchPerStream(o.audio_channels, oc, st, channels);
  // A positive -ac replaces the layout with an unspecified-order layout of that many channels.
  if (channels > 0) {
    FF().av_channel_layout_uninit(&audioEnc->ch_layout);
    audioEnc->ch_layout.order = AV_CHANNEL_ORDER_UNSPEC;
    audioEnc->ch_layout.nb_channels = channels;
  }
  MatchPerStream(o.audio_sample_rate, oc, st, audioEnc->sample_rate);
  std::string sampleFmt;
  MatchPerStream(o.sample_fmts, oc, st, sampleFmt);
  // An unknown sample format is first stored as AV_SAMPLE_FMT_NONE, then raises.
  if (!sampleFmt.empty() &&
      (audioEnc->sample_fmt = FF().av_get_sample_fmt(sampleFmt.c_str())) == AV_SAMPLE_FMT_NONE)
    RaiseErrorFmt("Invalid sample format \"%s\"", sampleFmt.c_str());
  MatchPerStream(o.apad, oc, st, ost.apad);
  ost.avfilter = GetOstFilters(o, oc, ost);

  // "-map_channel" entries for this output stream (or for any).
  for (const TAudioChannelMap& map : o.audio_channel_maps) {
    // An entry with -1 as output file or stream applies to every output file or stream.
    if ((map.ofile_idx != -1 && map.ofile_idx != ost.file_index) ||
        (map.ostream_idx != -1 && map.ostream_idx != ost.index))
      continue;
    // A -1 channel index is kept as -1 in the map.
    if (map.channel_idx == -1) {
      ost.audio_channels_map.push_back(-1);
      continue;
    }
    const TInputStream* ist = nullptr;
    // A stream without a source (a filter output) looks up the entry's input stream among all
    // inputs; if none is found, the entry is logged and skipped.
    if (ost.source_index == -1) {
      for (auto& candidate : Finput_streams) {
        if (candidate->file_index == map.file_idx && candidate->st->index == map.stream_idx) {
          ist = candidate.get();
          break;
        }
      }
      if (ist == nullptr) {
        Log(TLogLevel::llFatal, "Cannot determine input stream for channel mapping %d.%d", ost.file_index,
            ost.st->index);
        continue;
      }
    } else {
      ist = Finput_streams[std::size_t(ost.source_index)].get();
    }
    // The channel is kept only when the entry names this stream's input stream.
    if (ist->file_index == map.file_idx && ist->st->index == map.stream_idx)
      ost.audio_channels_map.push_back(map.channel_idx);
  }
  return ostPtr;
}

TOutputStream* TCustomFFmpegOpt::NewSubtitleStream(TOptionsContext& o, AVFormatContext* oc, int sourceIndex) {
  TOutputStream* ost = NewOutputStream(o, oc, AVMEDIA_TYPE_SUBTITLE, sourceIndex);
  MatchPerStream(o.copy_initial_nonkeyframes, oc, ost->st, ost->copy_initial_nonkeyframes);
  // The subtitle frame size is applied only when encoding.
  if (!ost->stream_copy) {
    std::string frameSize;
    MatchPerStream(o.frame_sizes, oc, ost->st, frameSize);
    if (!frameSize.empty() &&
        FF().av_parse_video_size(&ost->enc_ctx->width, &ost->enc_ctx->height, frameSize.c_str()) < 0)
      RaiseErrorFmt("Invalid frame size: %s.", frameSize.c_str());
  }
  return ost;
}

TOutputStream* TCustomFFmpegOpt::NewDataStream(TOptionsContext& o, AVFormatContext* oc, int sourceIndex) {
  TOutputStream* ost = NewOutputStream(o, oc, AVMEDIA_TYPE_DATA, sourceIndex);
  if (!ost->stream_copy) RaiseError("Data stream encoding not supported yet (only streamcopy)");
  return ost;
}

TOutputStream* TCustomFFmpegOpt::NewUnknownStream(TOptionsContext& o, AVFormatContext* oc, int sourceIndex) {
  TOutputStream* ost = NewOutputStream(o, oc, AVMEDIA_TYPE_UNKNOWN, sourceIndex);
  if (!ost->stream_copy) RaiseError("Unknown stream encoding not supported yet (only streamcopy)");
  return ost;
}

TOutputStream* TCustomFFmpegOpt::NewAttachmentStream(TOptionsContext& o, AVFormatContext* oc,
                                                     int sourceIndex) {
  TOutputStream* ost = NewOutputStream(o, oc, AVMEDIA_TYPE_ATTACHMENT, sourceIndex);
  // Attachments are always copied and start finished: 1 is the ENCODER_FINISHED bit.
  ost->stream_copy = 1;
  ost->finished = 1;
  return ost;
}

void TCustomFFmpegOpt::FreeOutputStreams() {
  try {
    // Destroying each record frees the FFmpeg objects it owns; an exception is logged, not
    // propagated.
    Foutput_streams.clear();
  } catch (const std::exception& e) {
    Log(TLogLevel::llError, "FreeOutputStreams() exception: %s", e.what());
  }
}

}  // namespace media
