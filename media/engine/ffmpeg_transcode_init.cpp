// Transcoder initialisation: decoders, encoders (or stream copy), headers, the stream-mapping log.
// Runs on the conversion thread before the main loop; init_output_stream also runs from the loop
// when a filter graph gets configured.

#include <cstdint>  // UINT64_C for the FFmpeg headers in C++

extern "C" {
#include <libavcodec/bsf.h>
#include <libavfilter/buffersink.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "media/engine/custom_ffmpeg.h"
#include "media/engine/ffmpeg_util.h"
#include "media/ff_utils.h"

namespace media {

using engine_detail::ReduceQ;

// Runs the setup steps in a fixed order: sync offsets, checks that every graph output is bound,
// the SDP flag, sources for single-input graphs, decoders, then encoders or copies for streams
// that have no filter. After that it sets program discards, writes headers for stream-less outputs
// and logs the mapping. The first failing step stops the later ones of its group, and the mapping
// is logged either way.
int TCustomFFmpeg::transcode_init() {
  int ret = 0;
  // The text of a failure that is not logged yet.
  std::string error;
  // Clearing the record lets the end of this method see whether a failing step already logged its
  // own failure with the same code.
  ClearLastErrMsg();

  // Inputs opened after the last output keep their sync reference too.
  if ((ret = ApplySyncOffsets()) < 0) return ret;

  // A graph runs only with every output bound to a stream: refused before anything is read.
  for (auto& fg : Ffiltergraphs)
    for (auto& ofilter : fg->outputs)
      if (ofilter->ost == nullptr)
        RaiseErrorFmt("Filter %s has an unconnected output", ofilter->name.c_str());

  // SDP output stays wanted only when every output file uses the "rtp" muxer; a single other
  // format turns it off.
  for (auto& of : Foutput_files)
    if (std::strcmp(of->ctx->oformat->name, "rtp") != 0) Fwant_sdp = 0;

  // A graph with one input feeds outputs that have no source of their own from that input.
  for (auto& fg : Ffiltergraphs) {
    // With two or more inputs a graph has no single input to name as the source, so its outputs
    // keep source_index as it is.
    if (fg->inputs.size() != 1) continue;
    for (auto& ofilter : fg->outputs) {
      TOutputStream* ost = ofilter->ost;
      if (ost == nullptr || ost->source_index >= 0) continue;
      // Pointers are compared while searching from the last input stream backwards. If the graph's
      // input is input stream 2 of 0..3, source_index becomes 2. Streams whose source_index is
      // already set are skipped above.
      for (int k = int(Finput_streams.size()) - 1; k >= 0; k--) {
        if (Finput_streams[k].get() == fg->inputs[0]->ist) {
          ost->source_index = k;
          break;
        }
      }
    }
  }

  // Decoders are opened in input order; the first failure stops the loop with its text in error.
  for (int i = 0; i < int(Finput_streams.size()); i++) {
    if ((ret = init_input_stream(i, error)) < 0) break;
  }
  if (ret >= 0) {
    for (auto& ost : Foutput_streams) {
      if (ost->filter != nullptr) continue;  // initialised once its graph is configured
      if ((ret = init_output_stream(*ost, error)) < 0) break;
    }
  }
  if (ret >= 0) {
    // Programs that hold no used stream are not read at all.
    for (auto& ifile : Finput_files) {
      AVFormatContext* ic = ifile->ctx.get();
      // A program is discarded only when none of its streams is used. For example, one kept stream
      // among three keeps the whole program read.
      for (unsigned j = 0; j < ic->nb_programs; j++) {
        AVProgram* p = ic->programs[j];
        AVDiscard discard = AVDISCARD_ALL;
        for (unsigned k = 0; k < p->nb_stream_indexes; k++) {
          // A program lists indexes local to its file, so they are offset by the file's first
          // global stream index. With ist_index 3 and local index 1, the stream checked is
          // Finput_streams[4].
          const unsigned index = unsigned(ifile->ist_index) + p->stream_index[k];
          // The local index is checked against the file's stream count before it is used to index
          // the global list.
          if (p->stream_index[k] < unsigned(ifile->nb_streams) && !Finput_streams[index]->discard) {
            discard = AVDISCARD_DEFAULT;
            break;
          }
        }
        p->discard = discard;
      }
    }
    for (int i = 0; i < int(Foutput_files.size()); i++) {
      TOutputFile& of = *Foutput_files[i];
      // A format that needs no streams and has none is never reached by stream initialisation.
      // check_init_output_file finds no uninitialised stream here, so its header is written now.
      if ((of.ctx->oformat->flags & AVFMT_NOSTREAMS) && of.ctx->nb_streams == 0) {
        if ((ret = check_init_output_file(of, i, error)) < 0) break;
      }
    }
  }

  // Logged before the error is handled, so a failed run still shows what had been mapped.
  LogStreamMapping();
  if (ret < 0) {
    // A step that refused has logged and kept its own failure; only a text of no step's is logged here.
    if (error.empty() && FLastError.Code == ret) return ret;
    // The step's own text is used when one was left in error; otherwise the text is built from the
    // code alone.
    return Refuse(TLogLevel::llError, error.empty() ? FormatAVError(ret) : error, ret);
  }
  return 0;
}

void TCustomFFmpeg::LogStreamMapping() {
  // Gives "native" when the implementation's name equals the codec descriptor's name and "?" when
  // there is none. Decoder "h264" for descriptor "h264" logs as native, while any other
  // implementation name is shown as it is.
  auto nativeName = [](const char* codecName, const char* name) -> std::string {
    if (name == nullptr) return "?";
    if (codecName != nullptr && std::strcmp(codecName, name) == 0) return "native";
    return name;
  };
  Log(TLogLevel::llInfo, "Stream mapping:");
  // The graph number is added only when there is more than one graph.
  const bool manyGraphs = Ffiltergraphs.size() > 1;
  for (auto& ist : Finput_streams) {
    for (TInputFilter* ifilter : ist->filters) {
      // Inputs of simple graphs are not listed here; those streams show as direct "Stream ->
      // Stream" lines below.
      if (FiltergraphIsSimple(*ifilter->graph)) continue;
      Log(TLogLevel::llInfo, "  Stream #%d:%d (%s) -> %s%s", ist->file_index, ist->st->index,
          ist->avdec != nullptr ? ist->avdec->name : "?", ifilter->name.c_str(),
          manyGraphs ? FormatStr(" (graph %d)", ifilter->graph->index).c_str() : "");
    }
  }
  for (auto& ost : Foutput_streams) {
    // An attachment is mapped from a file, not from a stream, and gets no codec part.
    if (!ost->attachment_filename.empty()) {
      Log(TLogLevel::llInfo, "  File %s -> Stream #%d:%d", ost->attachment_filename.c_str(), ost->file_index,
          ost->index);
      continue;
    }
    // Outputs of complex graphs are listed by the graph output's name, since they have no single
    // input stream.
    if (ost->filter != nullptr && !FiltergraphIsSimple(*ost->filter->graph)) {
      Log(TLogLevel::llInfo, "  %s%s -> Stream #%d:%d (%s)", ost->filter->name.c_str(),
          manyGraphs ? FormatStr(" (graph %d)", ost->filter->graph->index).c_str() : "", ost->file_index,
          ost->index, ost->enc != nullptr ? ost->enc->name : "?");
      continue;
    }
    const TInputStream* ist = get_input_stream(*ost);
    // An output that is neither an attachment nor fed by a complex graph and has no input stream
    // gets no line.
    if (ist == nullptr) continue;
    std::string line =
        FormatStr("  Stream #%d:%d -> #%d:%d", ist->file_index, ist->st->index, ost->file_index, ost->index);
    // The sync stream is shown only when it differs from the source.
    if (ost->sync_ist != nullptr && ost->sync_ist != ist)
      line += FormatStr(" [sync #%d:%d]", ost->sync_ist->file_index, ost->sync_ist->st->index);
    if (ost->stream_copy) {
      line += " (copy)";
    } else {
      const AVCodec* inCodec = ist->avdec;
      const AVCodec* outCodec = ost->enc;
      const char* decoderName = "?";
      const char* inCodecName = "?";
      const char* encoderName = "?";
      const char* outCodecName = "?";
      // These strings own the text that decoderName and encoderName point into, so they must
      // outlive the FormatStr call below.
      std::string decName;
      std::string encName;
      if (inCodec != nullptr) {
        const AVCodecDescriptor* desc = FF().avcodec_descriptor_get(inCodec->id);
        inCodecName = desc != nullptr ? desc->name : "?";
        decName = nativeName(inCodecName, inCodec->name);
        decoderName = decName.c_str();
      }
      if (outCodec != nullptr) {
        const AVCodecDescriptor* desc = FF().avcodec_descriptor_get(outCodec->id);
        outCodecName = desc != nullptr ? desc->name : "?";
        encName = nativeName(outCodecName, outCodec->name);
        encoderName = encName.c_str();
      }
      line += FormatStr(" (%s (%s) -> %s (%s))", inCodecName, decoderName, outCodecName, encoderName);
    }
    Log(TLogLevel::llInfo, "%s", line.c_str());
  }
}

// Opens the decoder of a stream that needs decoding and resets its expected timestamps. A stream
// that is not decoded gets only the reset.
int TCustomFFmpeg::init_input_stream(int istIndex, std::string& error) {
  TInputStream& ist = *Finput_streams[istIndex];
  if (ist.decoding_needed) {
    const AVCodec* codec = ist.avdec;
    // A stream marked for decoding without a decoder is refused with EINVAL and a text that names
    // the codec id.
    if (codec == nullptr) {
      error = FormatStr("Decoder (codec %s) not found for input stream #%d:%d",
                        FF().avcodec_get_name(ist.dec_ctx->codec_id), ist.file_index, ist.st->index);
      return AVERROR(EINVAL);
    }
    // GetFormat is a static callback: opaque and engine let it find the stream and this engine
    // from the codec context.
    ist.dec_ctx->opaque = &ist;
    ist.engine = this;
    ist.dec_ctx->get_format = &TCustomFFmpeg::GetFormat;
    // compute_edt is set only for DVB subtitles that feed an output directly;
    // AV_DICT_DONT_OVERWRITE keeps a value the user gave.
    if (codec->id == AV_CODEC_ID_DVB_SUBTITLE) {
      bool feedsOutput = false;
      for (auto& ost : Foutput_streams)
        if (ost->source_index == istIndex) feedsOutput = true;
      if (feedsOutput) {
        FF().av_dict_set(OutPtr(ist.decoder_opts), "compute_edt", "1", AV_DICT_DONT_OVERWRITE);
        if (!ist.filters.empty())
          Log(TLogLevel::llWarning,
              "Warning using DVB subtitles for filtering and output at the same time is not "
              "fully supported, also see -compute_edt [0|1]");
      }
    }
    // The decoder is told the time base of the packets it will get, the stream's own.
    ist.dec_ctx->pkt_timebase = ist.st->time_base;
    // Decoder threads default to "auto" only when the user set none; the attached-picture rule
    // below overrides even a user value.
    if (FF().av_dict_get(ist.decoder_opts.get(), "threads", nullptr, 0) == nullptr)
      FF().av_dict_set(OutPtr(ist.decoder_opts), "threads", "auto", 0);
    // An attached picture is a single frame: frame threads would only add latency.
    if (ist.st->disposition & AV_DISPOSITION_ATTACHED_PIC)
      FF().av_dict_set(OutPtr(ist.decoder_opts), "threads", "1", 0);
    // The hardware device must be on the context before avcodec_open2, which reads it while
    // opening.
    int ret = HWDeviceSetupForDecode(ist);
    if (ret < 0) {
      error = FormatAVError(
          FormatStr("Device setup failed for decoder on input stream #%d:%d ", ist.file_index, ist.st->index),
          ret);
      return ret;
    }
    // avcodec_open2 takes the options it recognises out of decoder_opts, so the check after it
    // sees only what is left.
    ret = FF().avcodec_open2(ist.dec_ctx.get(), codec, OutPtr(ist.decoder_opts));
    if (ret < 0) {
      if (ret == AVERROR_EXPERIMENTAL) AbortCodecExperimental(codec, false);
      error = FormatAVError(
          FormatStr("Error while opening decoder for input stream #%d:%d ", ist.file_index, ist.st->index),
          ret);
      return ret;
    }
    AssertOptionsConsumed(ist.decoder_opts.get());
  }
  // Both timestamps stay unknown until the first packet sets them.
  ist.next_pts = AV_NOPTS_VALUE;
  ist.next_dts = AV_NOPTS_VALUE;
  return 0;
}

// Writes an "encoder" tag into the stream's metadata unless one is already there. fflags and flags
// are evaluated from the option text the user gave, on top of the current context flags, so a
// bitexact request is seen before the encoder is opened.
void TCustomFFmpeg::set_encoder_id(TOutputFile& of, TOutputStream& ost) {
  if (FF().av_dict_get(ost.st->metadata, "encoder", nullptr, 0) != nullptr) return;
  int formatFlags = 0;
  int codecFlags = ost.enc_ctx->flags;
  if (const AVDictionaryEntry* e = FF().av_dict_get(of.opts.get(), "fflags", nullptr, 0)) {
    const AVOption* o = FF().av_opt_find(of.ctx.get(), "fflags", nullptr, 0, 0);
    // When the option cannot be found, no tag is written at all.
    if (o == nullptr) return;
    FF().av_opt_eval_flags(of.ctx.get(), o, e->value, &formatFlags);
  }
  if (const AVDictionaryEntry* e = FF().av_dict_get(ost.encoder_opts.get(), "flags", nullptr, 0)) {
    const AVOption* o = FF().av_opt_find(ost.enc_ctx.get(), "flags", nullptr, 0, 0);
    if (o == nullptr) return;
    FF().av_opt_eval_flags(ost.enc_ctx.get(), o, e->value, &codecFlags);
  }
  const bool bitexact = (formatFlags & AVFMT_FLAG_BITEXACT) || (codecFlags & AV_CODEC_FLAG_BITEXACT);
  const std::string encoder =
      (bitexact ? std::string("Lavc ") : engine_detail::LavcIdent() + " ") + ost.enc->name;
  FF().av_dict_set(&ost.st->metadata, "encoder", encoder.c_str(), AV_DICT_DONT_OVERWRITE);
}

// Picks the encoder time base. A positive enc_timebase is used as given, and a negative one means
// the input stream's time base. Zero, or negative with no input stream, falls to defaultTimeBase,
// for example 1/48000 for 48 kHz audio.
void TCustomFFmpeg::init_encoder_time_base(TOutputStream& ost, AVRational defaultTimeBase) {
  TInputStream* ist = get_input_stream(ost);
  AVCodecContext* encCtx = ost.enc_ctx.get();
  if (ost.enc_timebase.num > 0) {
    encCtx->time_base = ost.enc_timebase;
    return;
  }
  if (ost.enc_timebase.num < 0) {
    if (ist != nullptr) {
      encCtx->time_base = ist->st->time_base;
      return;
    }
    FF().av_log(Foutput_files[ost.file_index]->ctx.get(), AV_LOG_WARNING,
                "Input stream data not available, using default time base\n");
  }
  encCtx->time_base = defaultTimeBase;
}

// Splits the comma-separated list and converts each time from microseconds into avctx's time base.
// "chapters" adds every chapter start of the output file, shifted by the duration that follows the
// word. With a 1/25 time base, "2,1" gives 50 and 25, stored sorted as [25, 50].
void TCustomFFmpeg::parse_forced_key_frames(const std::string& kf, TOutputStream& ost,
                                            AVCodecContext* avctx) {
  std::vector<int64_t> pts;
  std::size_t pos = 0;
  // Using <= keeps the item after the last comma; pos moves past the end when the last item is
  // taken.
  while (pos <= kf.size()) {
    std::size_t comma = kf.find(',', pos);
    if (comma == std::string::npos) comma = kf.size();
    const std::string item = kf.substr(pos, comma - pos);
    if (item.rfind("chapters", 0) == 0) {
      AVFormatContext* avf = Foutput_files[ost.file_index]->ctx.get();
      int64_t offset = 0;
      // Eight is the length of "chapters": "chapters-0.1" parses "-0.1" as the offset, and a bare
      // "chapters" uses offset 0.
      if (item.size() > 8) {
        if (FF().av_parse_time(&offset, item.c_str() + 8, 1) < 0)
          RaiseErrorFmt("Invalid duration specification for force_key_frames: %s", item.c_str() + 8);
      }
      for (unsigned j = 0; j < avf->nb_chapters; j++) {
        const AVChapter* c = avf->chapters[j];
        pts.push_back(FF().av_rescale_q(c->start, c->time_base, avctx->time_base) +
                      FF().av_rescale_q(offset, AVRational{1, AV_TIME_BASE}, avctx->time_base));
      }
    } else {
      int64_t t = 0;
      if (FF().av_parse_time(&t, item.c_str(), 1) < 0)
        RaiseErrorFmt("Invalid duration specification for force_key_frames: %s", item.c_str());
      pts.push_back(FF().av_rescale_q(t, AVRational{1, AV_TIME_BASE}, avctx->time_base));
    }
    pos = comma + 1;
  }
  // Sorted so the list can be walked in time order while frames are encoded.
  std::sort(pts.begin(), pts.end());
  ost.forced_kf_pts = std::move(pts);
}

// Sets the encoder context from the filter graph's sink and the source stream before the encoder
// is opened. It also fixes the frame rate and forced keyframes for video and sets mux_timebase to
// the encoder's time base.
int TCustomFFmpeg::init_output_stream_encode(TOutputStream& ost, const AVFrame* firstFrame) {
  TInputStream* ist = get_input_stream(ost);
  AVCodecContext* encCtx = ost.enc_ctx.get();
  AVCodecContext* decCtx = nullptr;
  AVFormatContext* oc = Foutput_files[ost.file_index]->ctx.get();

  // The tag is set before the encoder opens, while the user's flag options are still in their
  // dictionaries.
  set_encoder_id(*Foutput_files[ost.file_index], ost);
  // Muxers take the rotation from the display matrix; the tag would contradict it.
  FF().av_dict_set(&ost.st->metadata, "rotate", nullptr, 0);

  if (ist != nullptr) {
    ost.st->disposition = SourceDisposition(ost);
    decCtx = ist->dec_ctx.get();
    // Taken from the decoder here; for video the first filtered frame may replace it below.
    encCtx->chroma_sample_location = decCtx->chroma_sample_location;
  }

  if (encCtx->codec_type == AVMEDIA_TYPE_VIDEO) {
    // Frame rate order: the user's -r, then the sink, the decoder's framerate, r_frame_rate, and
    // finally 25 fps, which applies only when there is an input stream.
    if (ost.frame_rate.num == 0) ost.frame_rate = FF().av_buffersink_get_frame_rate(ost.filter->filter);
    if (ist != nullptr && ost.frame_rate.num == 0) ost.frame_rate = ist->framerate;
    if (ist != nullptr && ost.frame_rate.num == 0) ost.frame_rate = ist->st->r_frame_rate;
    if (ist != nullptr && ost.frame_rate.num == 0) {
      ost.frame_rate = AVRational{25, 1};
      Log(TLogLevel::llWarning,
          "No information about the input framerate is available. Falling back to a default value of 25fps "
          "for "
          "output stream #%d:%d. Use the -r option if you want a different framerate.",
          ost.file_index, ost.index);
    }
    // "-fpsmax": at most that rate (a stream with "-r" has none).
    if (ost.max_frame_rate.num != 0 &&
        (av_q2d(ost.frame_rate) > av_q2d(ost.max_frame_rate) || ost.max_frame_rate.den == 0))
      ost.frame_rate = ost.max_frame_rate;
    // Encoders with a fixed list get the nearest listed rate unless force_fps keeps the chosen
    // one.
    if (ost.enc->supported_framerates != nullptr && !ost.force_fps) {
      const int idx = FF().av_find_nearest_q_idx(ost.frame_rate, ost.enc->supported_framerates);
      ost.frame_rate = ost.enc->supported_framerates[idx];
    }
    // MPEG-4 part 2 stores the time base in 16-bit fields.
    if (encCtx->codec_id == AV_CODEC_ID_MPEG4)
      FF().av_reduce(&ost.frame_rate.num, &ost.frame_rate.den, ost.frame_rate.num, ost.frame_rate.den, 65535);
  }

  switch (encCtx->codec_type) {
    case AVMEDIA_TYPE_AUDIO: {
      AVFilterContext* sink = ost.filter->filter;
      // The encoder takes whatever sample format, rate and layout the filter graph's sink settled
      // on.
      encCtx->sample_fmt = AVSampleFormat(FF().av_buffersink_get_format(sink));
      if (decCtx != nullptr)
        encCtx->bits_per_raw_sample =
            std::min(decCtx->bits_per_raw_sample, FF().av_get_bytes_per_sample(encCtx->sample_fmt) << 3);
      encCtx->sample_rate = FF().av_buffersink_get_sample_rate(sink);
      // The context's previous layout is released so the sink's layout is copied into an empty
      // one.
      FF().av_channel_layout_uninit(&encCtx->ch_layout);
      const int ret = FF().av_buffersink_get_ch_layout(sink, &encCtx->ch_layout);
      if (ret < 0) return ret;
      // Without an explicit choice, audio counts time in samples: 1/sample_rate.
      init_encoder_time_base(ost, AVRational{1, encCtx->sample_rate});
      break;
    }
    case AVMEDIA_TYPE_VIDEO: {
      AVFilterContext* sink = ost.filter->filter;
      // The default is the inverse frame rate, so 25/1 gives 1/25. A result with a zero term falls
      // back to the sink's time base.
      init_encoder_time_base(ost, av_inv_q(ost.frame_rate));
      if (!(encCtx->time_base.num && encCtx->time_base.den))
        encCtx->time_base = FF().av_buffersink_get_time_base(sink);
      // Warns below a millisecond per tick for the listed vsync_method values, or for -1 with a
      // muxer lacking AVFMT_VARIABLE_FPS.
      if (av_q2d(encCtx->time_base) < 0.001 && ost.vsync_method != 0 &&
          (ost.vsync_method == 1 || ost.vsync_method == 254 ||
           (ost.vsync_method == -1 && !(oc->oformat->flags & AVFMT_VARIABLE_FPS))))
        FF().av_log(
            oc, AV_LOG_WARNING,
            "Frame rate very high for a muxer not efficiently supporting it.\nPlease consider specifying a "
            "lower framerate, a different muxer or -vsync 2\n");
      // Times held in microseconds are moved into the encoder time base now that it is fixed.
      for (int64_t& t : ost.forced_kf_pts)
        t = FF().av_rescale_q(t, AVRational{1, AV_TIME_BASE}, encCtx->time_base);
      encCtx->width = FF().av_buffersink_get_w(sink);
      encCtx->height = FF().av_buffersink_get_h(sink);
      // -aspect gives a display ratio, which is turned into a sample ratio: 16/9 on 1440x1080 is
      // 16/9 * 1080/1440 = 4/3.
      encCtx->sample_aspect_ratio = ost.st->sample_aspect_ratio =
          ost.frame_aspect_ratio.num != 0
              ? FF().av_mul_q(ost.frame_aspect_ratio, AVRational{encCtx->height, encCtx->width})
              : FF().av_buffersink_get_sample_aspect_ratio(sink);
      encCtx->pix_fmt = AVPixelFormat(FF().av_buffersink_get_format(sink));
      // Capped at the depth of the first pixel component, like the audio cap by sample size.
      if (decCtx != nullptr) {
        const AVPixFmtDescriptor* desc = FF().av_pix_fmt_desc_get(encCtx->pix_fmt);
        if (desc != nullptr)
          encCtx->bits_per_raw_sample = std::min(decCtx->bits_per_raw_sample, desc->comp[0].depth);
      }
      encCtx->framerate = ost.frame_rate;
      ost.st->avg_frame_rate = ost.frame_rate;
      // The colour signalling is what the filters left on the pictures (a scaler to another range
      // or matrix changes it), not what the decoder said.
      if (firstFrame != nullptr) {
        encCtx->color_range = firstFrame->color_range;
        encCtx->color_primaries = firstFrame->color_primaries;
        encCtx->color_trc = firstFrame->color_trc;
        encCtx->colorspace = firstFrame->colorspace;
        encCtx->chroma_sample_location = firstFrame->chroma_location;
      }
      // When the size or pixel format changed, or there is no decoder, the engine-wide
      // Fframe_bits_per_raw_sample is used instead.
      if (decCtx == nullptr || encCtx->width != decCtx->width || encCtx->height != decCtx->height ||
          encCtx->pix_fmt != decCtx->pix_fmt)
        encCtx->bits_per_raw_sample = Fframe_bits_per_raw_sample;
      if (!ost.forced_keyframes.empty()) {
        // "expr:" compiles an expression over n, n_forced, prev_forced_n, prev_forced_t and t. The
        // counters start at 0, and the previous-forced values start as NaN because no frame was
        // forced yet. "source" is not parsed here; any other text is a time list.
        if (ost.forced_keyframes.rfind("expr:", 0) == 0) {
          static const char* const constNames[] = {"n", "n_forced", "prev_forced_n", "prev_forced_t",
                                                   "t", nullptr};
          const int ret =
              FF().av_expr_parse(OutPtr(ost.forced_keyframes_pexpr), ost.forced_keyframes.c_str() + 5,
                                 constNames, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
          if (ret < 0) {
            Log(TLogLevel::llError, "Invalid force_key_frames expression \"%s\"",
                ost.forced_keyframes.c_str() + 5);
            return ret;
          }
          ost.forced_keyframes_expr_const_values[0] = 0;
          ost.forced_keyframes_expr_const_values[1] = 0;
          ost.forced_keyframes_expr_const_values[2] = NAN;
          ost.forced_keyframes_expr_const_values[3] = NAN;
        } else if (ost.forced_keyframes.rfind("source", 0) != 0) {
          parse_forced_key_frames(ost.forced_keyframes, ost, encCtx);
        }
      }
      break;
    }
    case AVMEDIA_TYPE_SUBTITLE:
      // Subtitles are timed in microseconds; a missing size is taken from the source stream.
      encCtx->time_base = AVRational{1, 1000000};
      if (encCtx->width == 0 && ist != nullptr) {
        encCtx->width = ist->st->codecpar->width;
        encCtx->height = ist->st->codecpar->height;
      }
      break;
    case AVMEDIA_TYPE_DATA:
      break;
    default:
      // Only audio, video, subtitle and data streams are accepted.
      return KeepError(-1, "invalid codec_type of output stream");
  }
  // Packets are muxed in the encoder's time base unless the header's write replaces it while the
  // queue is still empty.
  ost.mux_timebase = encCtx->time_base;
  return 0;
}

namespace {

// "-disposition" evaluated like FFmpeg's flags options, on the flags the stream has: each term
// is a disposition name the loaded library knows (av_disposition_from_string: "forced",
// "attached_pic", "still_image" ...) or a number; a term with "+" adds its flags, with "-" takes
// them away, without a sign (only the first can lack one) it replaces them all.
int ParseDisposition(const std::string& text, int& value) {
  // Example: on flags 0, "+default-forced" sets default and clears forced. "forced" alone replaces
  // all flags with forced.
  std::size_t pos = 0;
  while (pos < text.size()) {
    char sign = 0;
    if (text[pos] == '+' || text[pos] == '-') sign = text[pos++];
    std::size_t end = text.find_first_of("+-", pos);
    if (end == std::string::npos) end = text.size();
    const std::string term = text.substr(pos, end - pos);
    // An empty term, as in "++", is never looked up and is refused below.
    int flag = term.empty() ? AVERROR(EINVAL) : FF().av_disposition_from_string(term.c_str());
    if (flag < 0) {
      char* stop = nullptr;
      // Base 0 accepts decimal, hex ("0x...") and octal numbers; text left after the number is
      // refused.
      const long number = std::strtol(term.c_str(), &stop, 0);
      if (term.empty() || *stop != 0) return AVERROR(EINVAL);
      flag = int(number);
    }
    if (sign == '+')
      value |= flag;
    else if (sign == '-')
      value &= ~flag;
    else
      value = flag;
    pos = end;
  }
  return 0;
}

}  // namespace

int TCustomFFmpeg::SourceDisposition(const TOutputStream& ost) const {
  const TInputStream* ist = get_input_stream(ost);
  // A stream fed by a complex filter graph takes no disposition from its source, even where the
  // graph has one input (which is its source for the rest): it comes out of the graph, not out
  // of that input (as from the FFmpeg 5.1 program).
  const bool fromComplexGraph =
      ost.filter != nullptr && ost.filter->graph != nullptr && !FiltergraphIsSimple(*ost.filter->graph);
  // With no input stream the result is 0.
  return ist != nullptr && !fromComplexGraph ? ist->st->disposition : 0;
}

bool TCustomFFmpeg::TakesAutomaticDefault(const TOutputStream& ost) const {
  // FFmpeg 5.1's program: when no stream of the file has "-disposition", of each media type with
  // two or more streams of which none is default by its source, the first one that is no attached
  // picture becomes default.
  const TOutputFile& of = *Foutput_files[ost.file_index];
  const AVMediaType type = ost.st->codecpar->codec_type;
  int count = 0;
  const TOutputStream* first = nullptr;
  // A file's output streams are contiguous in Foutput_streams from ost_index. For two audio
  // streams that no source marks default, the first one that is not an attached picture returns
  // true and the other returns false.
  for (unsigned i = 0; i < of.ctx->nb_streams; i++) {
    const TOutputStream& other = *Foutput_streams[of.ost_index + int(i)];
    if (!other.disposition.empty()) return false;
    if (other.st->codecpar->codec_type != type) continue;
    count++;
    const int disposition = SourceDisposition(other);
    if (disposition & AV_DISPOSITION_DEFAULT) return false;
    if (first == nullptr && !(disposition & AV_DISPOSITION_ATTACHED_PIC)) first = &other;
  }
  return count >= 2 && first == &ost;
}

// Sets up one output stream: it opens the encoder, prepares a stream copy, or does neither when
// neither flag is set. Then it applies dispositions and the bitstream filters, marks the stream
// initialised, and writes the file's header once every stream of the file is initialised.
int TCustomFFmpeg::init_output_stream(TOutputStream& ost, std::string& error, const AVFrame* firstFrame) {
  int ret = 0;
  if (ost.encoding_needed) {
    const AVCodec* codec = ost.enc;
    TInputStream* ist = get_input_stream(ost);
    if ((ret = init_output_stream_encode(ost, firstFrame)) < 0) return ret;
    AVCodecContext* dec = ist != nullptr ? ist->dec_ctx.get() : nullptr;
    // The decoder's subtitle header is copied with one extra zero byte from av_mallocz.
    if (dec != nullptr && dec->subtitle_header != nullptr) {
      // The encoder expects the header zero-terminated.
      ost.enc_ctx->subtitle_header = static_cast<uint8_t*>(FF().av_mallocz(dec->subtitle_header_size + 1));
      if (ost.enc_ctx->subtitle_header == nullptr) {
        error = "av_mallocz() failed";
        return AVERROR(ENOMEM);
      }
      std::memcpy(ost.enc_ctx->subtitle_header, dec->subtitle_header, dec->subtitle_header_size);
      ost.enc_ctx->subtitle_header_size = dec->subtitle_header_size;
    }
    // The MJPEG encoder's slice threads produce a different bitstream; keep it single-threaded.
    if (std::strcmp(codec->name, "mjpeg") == 0) FF().av_dict_set(OutPtr(ost.encoder_opts), "threads", "1", 0);
    // "threads" defaults to "auto" only when neither the user nor the mjpeg rule set it.
    if (FF().av_dict_get(ost.encoder_opts.get(), "threads", nullptr, 0) == nullptr)
      FF().av_dict_set(OutPtr(ost.encoder_opts), "threads", "auto", 0);
    // A fresh FFmpeg 5.1 context already carries the library's default bit rate for audio
    // encoders without defaults of their own, so no "b" is forced here.
    // Hardware frames out of the graph go to the encoder as they are; else the encoder may need
    // a device of its own.
    AVBufferRef* sinkFrames = ost.filter != nullptr && ost.filter->filter != nullptr
                                  ? FF().av_buffersink_get_hw_frames_ctx(ost.filter->filter)
                                  : nullptr;
    // Graph frames are reused only when the frames context's format is the sink's format;
    // av_buffer_ref adds a reference of the encoder's own.
    if (sinkFrames != nullptr && reinterpret_cast<const AVHWFramesContext*>(sinkFrames->data)->format ==
                                     FF().av_buffersink_get_format(ost.filter->filter)) {
      ost.enc_ctx->hw_frames_ctx = FF().av_buffer_ref(sinkFrames);
      if (ost.enc_ctx->hw_frames_ctx == nullptr) return AVERROR(ENOMEM);
    } else if ((ret = HWDeviceSetupForEncode(ost)) < 0) {
      error = FormatAVError(
          FormatStr("Device setup failed for encoder on output stream #%d:%d ", ost.file_index, ost.index),
          ret);
      return ret;
    }
    if ((ret = FF().avcodec_open2(ost.enc_ctx.get(), codec, OutPtr(ost.encoder_opts))) < 0) {
      if (ret == AVERROR_EXPERIMENTAL) AbortCodecExperimental(codec, true);
      error = FormatStr(
          "Error while opening encoder for output stream #%d:%d (%s) - maybe incorrect parameters such as "
          "bit_rate, "
          "rate, width or height. Please check error log message(reported by FFLogger) to find out more "
          "detail "
          "information.",
          ost.file_index, ost.index, GetMediaTypeName(ost.enc_ctx->codec_type).c_str());
      return ret;
    }
    ost.is_avcodec_opened = 1;
    // Encoders needing a fixed frame size make the sink cut audio into frames of exactly
    // frame_size samples.
    if (ost.enc->type == AVMEDIA_TYPE_AUDIO && !(ost.enc->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) &&
        ost.filter != nullptr && ost.filter->filter != nullptr)
      FF().av_buffersink_set_frame_size(ost.filter->filter, ost.enc_ctx->frame_size);
    AssertOptionsConsumed(ost.encoder_opts.get());
    // Values from 1 to 999 warn because they look like kbit/s; codec2 is exempt.
    if (ost.enc_ctx->bit_rate && ost.enc_ctx->bit_rate < 1000 && ost.enc_ctx->codec_id != AV_CODEC_ID_CODEC2)
      Log(TLogLevel::llWarning,
          "The bitrate parameter is set too low. It takes bits/s as argument, not kbits/s");

    // Done after opening, so the stream gets what the open produced, such as extradata.
    ret = FF().avcodec_parameters_from_context(ost.st->codecpar, ost.enc_ctx.get());
    if (ret < 0) RaiseError("Error initializing the output stream codec context.");

    // Side data the encoder produced goes onto the output stream first.
    for (int i = 0; i < ost.enc_ctx->nb_coded_side_data; i++) {
      const AVPacketSideData* sd = &ost.enc_ctx->coded_side_data[i];
      uint8_t* dst = FF().av_stream_new_side_data(ost.st, sd->type, sd->size);
      if (dst == nullptr) return AVERROR(ENOMEM);
      std::memcpy(dst, sd->data, sd->size);
    }
    if (ist != nullptr) {
      for (int i = 0; i < ist->st->nb_side_data; i++) {
        const AVPacketSideData* sd = &ist->st->side_data[i];
        // CPB properties describe the source's bitstream, not the new encoding, so they are not
        // copied.
        if (sd->type == AV_PKT_DATA_CPB_PROPERTIES) continue;
        uint8_t* dst = FF().av_stream_new_side_data(ost.st, sd->type, sd->size);
        if (dst == nullptr) return AVERROR(ENOMEM);
        std::memcpy(dst, sd->data, sd->size);
        // The filter graph already turned the picture; the output must not turn it again.
        if (ist->autorotate && sd->type == AV_PKT_DATA_DISPLAYMATRIX)
          FF().av_display_rotation_set(reinterpret_cast<int32_t*>(dst), 0);
      }
    }
    // A stream time base still unset after this is taken from the encoder, passed through ReduceQ.
    if (ost.st->time_base.num <= 0 || ost.st->time_base.den <= 0)
      ost.st->time_base = ReduceQ(ost.enc_ctx->time_base);
    if (ost.st->duration <= 0 && ist != nullptr && ist->st->duration > 0)
      ost.st->duration = FF().av_rescale_q(ist->st->duration, ist->st->time_base, ost.st->time_base);
  } else if (ost.stream_copy) {
    // A refusal of the copy keeps its own text, unlogged.
    ClearLastErrMsg();
    if ((ret = init_output_stream_streamcopy(ost)) < 0) {
      // The copy's recorded message becomes the text unless error already holds one.
      if (error.empty()) error = FLastError.Message;
      return ret;
    }
  }

  // Applied before -disposition so that explicit terms work on top of it. TakesAutomaticDefault
  // returns false anyway when any stream of the file has -disposition.
  if (TakesAutomaticDefault(ost)) ost.st->disposition |= AV_DISPOSITION_DEFAULT;
  if (!ost.disposition.empty()) {
    // Starts from the flags already set so that "+" and "-" terms are relative to them.
    int disposition = ost.st->disposition;
    if ((ret = ParseDisposition(ost.disposition, disposition)) < 0) {
      error = FormatStr("Invalid disposition \"%s\"", ost.disposition.c_str());
      return ret;
    }
    ost.st->disposition = disposition;
  }

  // The filters read the stream's final codecpar and time base, so they come after everything that
  // sets them.
  if ((ret = init_output_bsfs(ost)) < 0) return ret;
  ost.initialized = 1;
  // Writes the header only when this was the last uninitialised stream of its file.
  return check_init_output_file(*Foutput_files[ost.file_index], ost.file_index, error);
}

// Runs init_output_stream and turns any failure into a raised error. A failure with a recorded
// message but no text, such as a header refusal, is raised with that message alone. Any other
// failure is logged and raised with the stream number in front.
void TCustomFFmpeg::init_output_stream_or_raise(TOutputStream& ost, const AVFrame* firstFrame) {
  std::string error;
  // A step that refuses keeps its own record: the one before is put back when none did.
  const TEngineResult before = std::exchange(FLastError, TEngineResult());
  const int ret = init_output_stream(ost, error, firstFrame);
  if (ret >= 0) {
    if (FLastError.Message.empty()) FLastError = before;
    return;
  }
  if (error.empty() && !FLastError.Message.empty()) RaiseError(FLastError.Message);  // the header's line
  const std::string msg = FormatStr("Error initializing output stream %d:%d -- %s", ost.file_index, ost.index,
                                    error.empty() ? FormatAVError(ret).c_str() : error.c_str());
  Log(TLogLevel::llError, "%s", msg.c_str());
  RaiseError(msg);
}

// Prepares a stream for packet copy from its input stream, which it expects get_input_stream to
// return. The source parameters plus the user's options become ref_par, which is then copied to
// the stream. Timing, side data, rotation and per-type settings follow, and refusals are recorded
// through KeepError.
int TCustomFFmpeg::init_output_stream_streamcopy(TOutputStream& ost) {
  TOutputFile& of = *Foutput_files[ost.file_index];
  TInputStream* ist = get_input_stream(ost);
  AVCodecParameters* par = ost.st->codecpar;
  // The parameters go through a codec context so that the user's encoder options are applied
  // before ref_par is taken from it.
  int ret = FF().avcodec_parameters_to_context(ost.enc_ctx.get(), ist->st->codecpar);
  if (ret >= 0) ret = FF().av_opt_set_dict(ost.enc_ctx.get(), OutPtr(ost.encoder_opts));
  if (ret < 0) {
    Log(TLogLevel::llFatal, "Error setting up codec context options.");
    return ret;
  }
  ret = FF().avcodec_parameters_from_context(ost.ref_par.get(), ost.enc_ctx.get());
  if (ret < 0) return ret;

  // A tag given with "-tag" wins; else the source's tag is kept when the muxer accepts it for
  // this codec (or has no tag table at all).
  uint32_t codecTag = par->codec_tag;
  // A nonzero tag here came from -tag. Otherwise the source tag is kept when the muxer has no tag
  // table, maps that tag back to this codec, or has no tag of its own for the codec. In any other
  // case it stays 0 for the muxer to choose.
  if (codecTag == 0) {
    unsigned codecTagTmp = 0;
    if (of.ctx->oformat->codec_tag == nullptr ||
        FF().av_codec_get_id(of.ctx->oformat->codec_tag, ost.ref_par->codec_tag) == ost.ref_par->codec_id ||
        !FF().av_codec_get_tag2(of.ctx->oformat->codec_tag, ost.ref_par->codec_id, &codecTagTmp))
      codecTag = ost.ref_par->codec_tag;
  }
  if ((ret = FF().avcodec_parameters_copy(par, ost.ref_par.get())) < 0) {
    Log(TLogLevel::llFatal, "avcodec_parameters_copy() failed");
    return ret;
  }
  // The copy above overwrote codec_tag, so the chosen one is put back.
  par->codec_tag = codecTag;

  if (ost.frame_rate.num == 0) ost.frame_rate = ist->framerate;
  if (ost.frame_rate.num != 0) ost.st->avg_frame_rate = ost.frame_rate;
  // Fcopy_tb chooses which clock of the source the stream timing comes from.
  ret = FF().avformat_transfer_internal_stream_timing_info(of.ctx->oformat, ost.st, ist->st,
                                                           AVTimebaseSource(Fcopy_tb));
  if (ret < 0) return ret;
  // The muxer may reset it; the copied packets keep the source's clock, or the frame rate when one
  // is known ("-r" on the input or the output).
  if (ost.st->time_base.num <= 0 || ost.st->time_base.den <= 0)
    ost.st->time_base = ost.frame_rate.num != 0
                            ? av_inv_q(ost.frame_rate)
                            : FF().av_add_q(FF().av_stream_get_codec_timebase(ost.st), AVRational{0, 1});
  if (ost.st->duration <= 0 && ist->st->duration > 0)
    ost.st->duration = FF().av_rescale_q(ist->st->duration, ist->st->time_base, ost.st->time_base);
  ost.st->disposition = SourceDisposition(ost);

  // Unlike the encode path, every source side data type is copied, CPB properties included.
  for (int i = 0; i < ist->st->nb_side_data; i++) {
    const AVPacketSideData* sd = &ist->st->side_data[i];
    uint8_t* dst = FF().av_stream_new_side_data(ost.st, sd->type, sd->size);
    if (dst == nullptr) {
      return KeepError(AVERROR(ENOMEM), "av_stream_new_side_data() failed");
    }
    std::memcpy(dst, sd->data, sd->size);
  }
  // "-metadata:s rotate=" replaces the source's matrix (the library keeps one item of a type). The
  // tag counts clockwise, the matrix's angle counterclockwise.
  if (ost.rotate_overridden) {
    uint8_t* sd = FF().av_stream_new_side_data(ost.st, AV_PKT_DATA_DISPLAYMATRIX, sizeof(int32_t) * 9);
    if (sd == nullptr) return KeepError(AVERROR(ENOMEM), "av_stream_new_side_data() failed");
    // A tag of 90 gives the matrix an angle of -90.
    FF().av_display_rotation_set(reinterpret_cast<int32_t*>(sd), -ost.rotate_override_value);
  }

  switch (par->codec_type) {
    case AVMEDIA_TYPE_AUDIO:
      // Volume changes and the audio hooks need decoded frames, so either one refuses the copy.
      if (Faudio_volume != 256) {
        return KeepError(AVERROR(EINVAL),
                         "-acodec/-c:audio copy and -vol are incompatible (frames are not decoded)");
      }
      if (OnInputAudioHook || OnOutputAudioHook) {
        return KeepError(AVERROR(EINVAL),
                         "-acodec/-c:audio copy and AudioHook are incompatible (frames are not decoded)");
      }
      if ((par->block_align == 1 || par->block_align == 1152 || par->block_align == 576) &&
          par->codec_id == AV_CODEC_ID_MP3)
        par->block_align = 0;
      // AC3 always has its block_align cleared; for MP3 only the values listed above are cleared.
      if (par->codec_id == AV_CODEC_ID_AC3) par->block_align = 0;
      break;
    case AVMEDIA_TYPE_VIDEO: {
      std::string refusal;
      if (VideoCopyRefused(refusal)) {
        return KeepError(AVERROR(EINVAL), refusal);
      }
      AVRational sar{0, 1};
      // Order for the sample ratio: -aspect, then the input stream's ratio, then the codec
      // parameters' ratio.
      if (ost.frame_aspect_ratio.num) {
        sar = FF().av_mul_q(ost.frame_aspect_ratio, AVRational{par->height, par->width});
        Log(TLogLevel::llWarning, "Overriding aspect ratio with stream copy may produce invalid files");
      } else if (ist->st->sample_aspect_ratio.num) {
        sar = ist->st->sample_aspect_ratio;
      } else {
        sar = par->sample_aspect_ratio;
      }
      ost.st->sample_aspect_ratio = par->sample_aspect_ratio = sar;
      ost.st->avg_frame_rate = ist->st->avg_frame_rate;
      ost.st->r_frame_rate = ist->st->r_frame_rate;
      break;
    }
    default:
      break;
  }
  // Copied packets keep the source's timestamps, so they are muxed in the source stream's time
  // base.
  ost.mux_timebase = ist->st->time_base;
  return 0;
}

// Chains the stream's bitstream filters. The first takes the stream's codecpar and time base, and
// each later one takes the previous filter's output. The last filter's output parameters and time
// base then replace the stream's own, since that is what reaches the muxer.
int TCustomFFmpeg::init_output_bsfs(TOutputStream& ost) {
  if (ost.bsf_ctx.empty()) return 0;
  for (std::size_t i = 0; i < ost.bsf_ctx.size(); i++) {
    AVBSFContext* ctx = ost.bsf_ctx[i].get();
    int ret =
        FF().avcodec_parameters_copy(ctx->par_in, i > 0 ? ost.bsf_ctx[i - 1]->par_out : ost.st->codecpar);
    if (ret < 0) return ret;
    ctx->time_base_in = i > 0 ? ost.bsf_ctx[i - 1]->time_base_out : ost.st->time_base;
    if ((ret = FF().av_bsf_init(ctx)) < 0) {
      Log(TLogLevel::llError, "Error initializing bitstream filter: %s", ctx->filter->name);
      return ret;
    }
  }
  AVBSFContext* last = ost.bsf_ctx.back().get();
  const int ret = FF().avcodec_parameters_copy(ost.st->codecpar, last->par_out);
  if (ret < 0) return ret;
  ost.st->time_base = last->time_base_out;
  return 0;
}

// Returns 0 without doing anything until every stream of the file is initialised, so it can be
// called after each stream. The last call installs the write callback, writes the header and
// flushes the packets queued before it.
int TCustomFFmpeg::check_init_output_file(TOutputFile& of, int fileIndex, std::string& error) {
  for (unsigned i = 0; i < of.ctx->nb_streams; i++) {
    if (!Foutput_streams[of.ost_index + int(i)]->initialized) return 0;
  }
  of.ctx->interrupt_callback = FWriteCallback;
  // FLastWrite is set just before the write so that a slow header write is measured from now.
  FLastWrite = Now();
  int ret = 0;
  {
    // The muxer's own files (a playlist it appends to is read here) are the output's.
    const TReadGuard::TOutputSide output;
    ret = FF().avformat_write_header(of.ctx.get(), OutPtr(of.opts));
  }
  if (ret < 0) {
    const std::string msg = FormatAVError(
        FormatStr("Could not write header for output file #%d (incorrect codec parameters ?)", fileIndex),
        ret);
    // Refuse logs and records the failure, which lets callers see it was already reported.
    return Refuse(TLogLevel::llError, msg, ret);
  }
  of.header_written = 1;
  FF().av_dump_format(of.ctx.get(), fileIndex, of.ctx->url, 1);
  // The SDP is printed on each header write when a file name was given or every output is RTP.
  if (!Fsdp_filename.empty() || Fwant_sdp) print_sdp();

  for (unsigned i = 0; i < of.ctx->nb_streams; i++) {
    TOutputStream& ost = *Foutput_streams[of.ost_index + int(i)];
    // Nothing was muxed yet: the muxer's own time base is the more precise one.
    if (FF().av_fifo_can_read(ost.muxing_queue.get()) == 0) ost.mux_timebase = ost.st->time_base;
    AVPacket* queued = nullptr;
    // Packets held back before the header are written in the order they were queued.
    while (FF().av_fifo_read(ost.muxing_queue.get(), &queued, 1) >= 0) {
      const TPacketPtr pkt{queued};
      write_packet(of, pkt.get(), ost, true);
    }
  }
  return 0;
}

}  // namespace media
