// Decoding and filtering input: packets through the decoders into the sources of the filter
// graphs. Conversion thread only.

#include <cstdint>  // UINT64_C for the FFmpeg headers in C++

extern "C" {
#include <libavfilter/buffersrc.h>
#include <libavutil/pixdesc.h>
}

#include <cstring>

#include "media/engine/custom_ffmpeg.h"
#include "media/engine/ffmpeg_util.h"
#include "media/ff_utils.h"

namespace media {

namespace {

// avcodec_send_packet/receive_frame in the shape of the old one-call decode: returns 0 (with or
// without a frame) or the error; AVERROR(EAGAIN) from receive only means "no frame yet".
int Decode(AVCodecContext* avctx, AVFrame* frame, int* gotFrame, const AVPacket* pkt) {
  *gotFrame = 0;
  // A null packet skips the send, so repeated calls only collect more frames from a packet already
  // sent. An empty packet (no data, size 0) is sent as is, and the decoder takes it as the start
  // of draining.
  if (pkt != nullptr) {
    const int ret = FF().avcodec_send_packet(avctx, pkt);
    // An EOF means the decoder is already draining; the receive below still gets its frames.
    if (ret < 0 && ret != AVERROR_EOF) return ret;
  }
  // A receive that returns AVERROR_EOF passes through as the result. process_input_packet takes
  // that as the end of the decoder.
  const int ret = FF().avcodec_receive_frame(avctx, frame);
  if (ret < 0 && ret != AVERROR(EAGAIN)) return ret;
  // The frame counts only on success. EAGAIN returns 0 with gotFrame still 0, so callers tell "no
  // frame yet" from an error by the flag alone.
  if (ret >= 0) *gotFrame = 1;
  return 0;
}

}  // namespace

// Index 0 of Fdecode_error_stat counts frames that came out and index 1 counts failed calls; calls
// with neither change nothing. A null ist stands for subtitle decoding, which has no decoded frame
// to inspect.
void TCustomFFmpeg::check_decode_result(TInputStream* ist, int* gotOutput, int ret) {
  if (*gotOutput || ret < 0) Fdecode_error_stat[ret < 0]++;
  if (ret < 0 && Fexit_on_error) {
    const char* kind = ist != nullptr ? FF().av_get_media_type_string(ist->dec_ctx->codec_type) : "subtitle";
    RaiseErrorFmt("decode %s error", kind != nullptr ? kind : "?");
  }
  // A frame flagged as corrupt is fatal only with Fexit_on_error; otherwise it is logged as a
  // warning and still goes on to the filters.
  if (*gotOutput && ist != nullptr &&
      (ist->decoded_frame->decode_error_flags || (ist->decoded_frame->flags & AV_FRAME_FLAG_CORRUPT))) {
    if (Fexit_on_error)
      RaiseErrorFmt("%s: corrupt decoded frame in stream %d", Finput_files[ist->file_index]->ctx->url,
                    ist->st->index);
    Log(TLogLevel::llWarning, "%s: corrupt decoded frame in stream %d", Finput_files[ist->file_index]->ctx->url,
        ist->st->index);
  }
}

// A null pkt means the input has ended and the decoder is to be drained, one frame per call. noEof
// keeps the filters and stream-copy outputs open, for looping. Times here are in AV_TIME_BASE
// units. The return is 1 while the decoder may still give output and 0 once it reports EOF.
int TCustomFFmpeg::process_input_packet(TInputStream& ist, const AVPacket* pkt, bool noEof) {
  int ret = 0;
  bool repeating = false;
  bool eofReached = false;
  AVPacket* avpkt = FDecodePacket.get();
  const AVMediaType type = ist.dec_ctx->codec_type;

  // The first DTS starts has_b_frames frames early. For example, at 25/1 with has_b_frames 2 it is
  // -2*1000000/25 = -80000.
  if (!ist.saw_first_ts) {
    ist.dts = ist.st->avg_frame_rate.num
                  ? int64_t(-ist.dec_ctx->has_b_frames * AV_TIME_BASE / av_q2d(ist.st->avg_frame_rate))
                  : 0;
    ist.pts = 0;
    // Only for stream copy: a decoded stream takes its times from the decoder's frames instead.
    if (pkt != nullptr && pkt->pts != AV_NOPTS_VALUE && !ist.decoding_needed) {
      ist.dts += FF().av_rescale_q(pkt->pts, ist.st->time_base, AV_TIME_BASE_Q);
      ist.pts = ist.dts;  // unused but better to set it to a value that's not totally wrong
    }
    ist.saw_first_ts = 1;
  }
  // A missing prediction is filled from the current values, so the sums below always start from a
  // number.
  if (ist.next_dts == AV_NOPTS_VALUE) ist.next_dts = ist.dts;
  if (ist.next_pts == AV_NOPTS_VALUE) ist.next_pts = ist.pts;

  // The reused packet is emptied each call. When pkt is null it stays empty, which is exactly the
  // packet that Decode sends to start draining.
  FF().av_packet_unref(avpkt);
  if (pkt != nullptr) {
    ret = FF().av_packet_ref(avpkt, pkt);
    if (ret < 0) return ret;
  }
  if (pkt != nullptr && pkt->dts != AV_NOPTS_VALUE) {
    ist.next_dts = ist.dts = FF().av_rescale_q(pkt->dts, ist.st->time_base, AV_TIME_BASE_Q);
    // For decoded video, pts is left to the decoder's best-effort timestamp instead of following
    // the packet's DTS.
    if (type != AVMEDIA_TYPE_VIDEO || !ist.decoding_needed) ist.next_pts = ist.pts = ist.dts;
  }

  // While there is more to decode, or the decoder gave output while draining.
  while (ist.decoding_needed) {
    int64_t durationDts = 0;
    int64_t durationPts = 0;
    int gotOutput = 0;
    int decodeFailed = 0;
    // Each pass starts from the times predicted by the previous pass, so several frames out of one
    // packet get increasing times.
    ist.pts = ist.next_pts;
    ist.dts = ist.next_dts;

    switch (type) {
      case AVMEDIA_TYPE_AUDIO:
        // The packet is sent only on the first pass; later passes pass null and only receive.
        ret = decode_audio(ist, repeating ? nullptr : avpkt, &gotOutput, &decodeFailed);
        FF().av_packet_unref(avpkt);
        break;
      case AVMEDIA_TYPE_VIDEO:
        ret = decode_video(ist, repeating ? nullptr : avpkt, &gotOutput, &durationPts, pkt == nullptr,
                           &decodeFailed);
        // The DTS advances once per packet, and again per frame while draining or repeating.
        if (!repeating || pkt == nullptr || gotOutput) {
          if (pkt != nullptr && pkt->duration) {
            // For example, a duration of 3600 in a 1/90000 time base is 40000.
            durationDts = FF().av_rescale_q(pkt->duration, ist.st->time_base, AV_TIME_BASE_Q);
          } else if (ist.dec_ctx->framerate.num != 0 && ist.dec_ctx->framerate.den != 0) {
            const AVCodecParserContext* parser = FF().av_stream_get_parser(ist.st);
            const int ticks = parser != nullptr ? parser->repeat_pict + 1 : ist.dec_ctx->ticks_per_frame;
            // With framerate 25/1 and ticks_per_frame 2, a parser repeat_pict of 1 gives
            // 1000000*1*2/25/2 = 40000, and a repeat_pict of 2 gives 60000.
            durationDts = int64_t(AV_TIME_BASE) * ist.dec_ctx->framerate.den * ticks /
                          ist.dec_ctx->framerate.num / ist.dec_ctx->ticks_per_frame;
          }
          // Without a DTS or a duration the prediction is dropped, and the next call refills it at
          // the top from ist.dts or the packet.
          if (ist.dts != AV_NOPTS_VALUE && durationDts)
            ist.next_dts += durationDts;
          else
            ist.next_dts = AV_NOPTS_VALUE;
        }
        if (gotOutput) {
          // pkt_duration is in the stream time base; without it the frame advances by the DTS step
          // just computed.
          if (durationPts > 0)
            ist.next_pts += FF().av_rescale_q(durationPts, ist.st->time_base, AV_TIME_BASE_Q);
          else
            ist.next_pts += durationDts;
        }
        FF().av_packet_unref(avpkt);
        break;
      case AVMEDIA_TYPE_SUBTITLE:
        // avcodec_decode_subtitle2 gives at most one subtitle per packet. A repeat keeps ret and a
        // gotOutput of 0, so the loop ends below.
        if (repeating) break;
        ret = transcode_subtitles(ist, avpkt, &gotOutput, &decodeFailed);
        // While draining, a successful call still ends the loop as EOF, so the graph inputs are
        // closed after one pass.
        if (pkt == nullptr && ret >= 0) ret = AVERROR_EOF;
        FF().av_packet_unref(avpkt);
        break;
      default:
        // Other media types (data, attachments) cannot be decoded here.
        return -1;
    }

    if (ret == AVERROR_EOF) {
      eofReached = true;
      break;
    }
    if (ret < 0) {
      // A decoder's error ends the run only with -xerror; one of the filters that take the
      // frame always does.
      if (!decodeFailed)
        RaiseErrorFmt("Error while processing the decoded data for stream #%d:%d", ist.file_index, ist.st->index);
      const std::string text =
          FormatStr("Error while decoding stream #%d:%d: %s", ist.file_index, ist.st->index, FormatAVError(ret).c_str());
      if (Fexit_on_error) RaiseError(text);
      Log(TLogLevel::llError, "%s", text.c_str());
      // The error has been logged, and the rest of this packet is abandoned; the return still
      // reports "not EOF".
      break;
    }
    if (gotOutput) ist.got_output = 1;
    // While draining, one frame per call: the caller reaps the filters in between.
    if (!gotOutput || pkt == nullptr) break;
    repeating = true;
  }

  // After the decoder is drained, end the graph inputs (not when looping, which only flushes).
  if (pkt == nullptr && ist.decoding_needed && eofReached && !noEof) {
    const int r = send_filter_eof(ist);
    if (r < 0) RaiseError(FormatAVError("Error marking filters as finished", r));
  }

  // Stream copy: predict the next DTS from what is known of the stream.
  if (!ist.decoding_needed && pkt != nullptr) {
    // Prediction for the next packet: the current DTS becomes the old prediction, then next_dts
    // moves by one frame.
    ist.dts = ist.next_dts;
    switch (type) {
      case AVMEDIA_TYPE_AUDIO:
        if (ist.dec_ctx->sample_rate)
          ist.next_dts += int64_t(AV_TIME_BASE) * ist.dec_ctx->frame_size / ist.dec_ctx->sample_rate;
        else
          ist.next_dts += FF().av_rescale_q(pkt->duration, ist.st->time_base, AV_TIME_BASE_Q);
        break;
      case AVMEDIA_TYPE_VIDEO:
        if (ist.framerate.num) {
          // With a forced rate the DTS snaps to the next frame boundary. For example, 90000 at
          // 25/1 rescales to 2 frames, plus 1 is 3, which is 120000.
          const int64_t next = FF().av_rescale_q(ist.next_dts, AV_TIME_BASE_Q, av_inv_q(ist.framerate));
          ist.next_dts = FF().av_rescale_q(next + 1, av_inv_q(ist.framerate), AV_TIME_BASE_Q);
        } else if (pkt->duration) {
          ist.next_dts += FF().av_rescale_q(pkt->duration, ist.st->time_base, AV_TIME_BASE_Q);
        } else if (ist.dec_ctx->framerate.num != 0) {
          const AVCodecParserContext* parser = FF().av_stream_get_parser(ist.st);
          const int ticks = parser != nullptr ? parser->repeat_pict + 1 : ist.dec_ctx->ticks_per_frame;
          ist.next_dts += int64_t(AV_TIME_BASE) * ist.dec_ctx->framerate.den * ticks /
                          ist.dec_ctx->framerate.num / ist.dec_ctx->ticks_per_frame;
        }
        break;
      default:
        break;
    }
    // Stream-copied packets carry no separate PTS prediction; both follow the DTS.
    ist.pts = ist.dts;
    ist.next_pts = ist.next_dts;
  }
  if (pkt == nullptr) {
    // Not when looping: the bitstream filters go on with the next pass.
    if (!noEof) flush_streamcopy(ist);
    return !eofReached;
  }
  // Each output fed by this input without encoding gets the packet as is.
  for (auto& ost : Foutput_streams) {
    if (!check_output_constraints(ist, *ost) || ost->encoding_needed) continue;
    do_streamcopy(ist, *ost, pkt);
  }
  return !eofReached;
}

int TCustomFFmpeg::decode_audio(TInputStream& ist, AVPacket* pkt, int* gotOutput, int* decodeFailed) {
  AVCodecContext* avctx = ist.dec_ctx.get();
  // The frames are allocated on first use and then reused for every call; the comma expression
  // resets and tests in one condition.
  if (ist.decoded_frame == nullptr && (ist.decoded_frame.reset(FF().av_frame_alloc()), ist.decoded_frame == nullptr))
    return AVERROR(ENOMEM);
  if (ist.filter_frame == nullptr && (ist.filter_frame.reset(FF().av_frame_alloc()), ist.filter_frame == nullptr))
    return AVERROR(ENOMEM);
  AVFrame* decodedFrame = ist.decoded_frame.get();

  int ret = Decode(avctx, decodedFrame, gotOutput, pkt);
  if (ret < 0) *decodeFailed = 1;
  // The sample rate is both a divisor and the frame's time base below, so a value of zero or less
  // is turned into an error before any frame is used.
  if (ret >= 0 && avctx->sample_rate <= 0) {
    FF().av_log(avctx, AV_LOG_ERROR, "Sample rate %d invalid\n", avctx->sample_rate);
    ret = AVERROR_INVALIDDATA;
  }
  // Reaching the end of the decoder is neither counted nor reported as a decoding error.
  if (ret != AVERROR_EOF) check_decode_result(&ist, gotOutput, ret);
  if (!*gotOutput || ret < 0) return ret;

  // A frame with no samples would advance no times.
  if (decodedFrame->nb_samples < 1)
    RaiseErrorFmt("the decoder \"%s\" return bad result.", avctx->codec->name);
  ist.samples_decoded += decodedFrame->nb_samples;
  ist.frames_decoded++;
  // For streams without time stamps, or several frames in one packet.
  ist.next_pts += int64_t(AV_TIME_BASE) * decodedFrame->nb_samples / avctx->sample_rate;
  // For example, 1024 samples at 44100 Hz add 23219 to each prediction.
  ist.next_dts += int64_t(AV_TIME_BASE) * decodedFrame->nb_samples / avctx->sample_rate;

  // The pts source is chosen in order: the decoder's pts in the stream time base, else the
  // packet's pts, else the predicted DTS in AV_TIME_BASE units.
  AVRational decodedFrameTb;
  if (decodedFrame->pts != AV_NOPTS_VALUE) {
    decodedFrameTb = ist.st->time_base;
  } else if (pkt != nullptr && pkt->pts != AV_NOPTS_VALUE) {
    decodedFrame->pts = pkt->pts;
    decodedFrameTb = ist.st->time_base;
  } else {
    decodedFrame->pts = ist.dts;
    decodedFrameTb = AV_TIME_BASE_Q;
  }
  // The smoothing below keeps the frames' time stamps contiguous in samples; a packet that comes
  // more than its own duration after the one before restarts it, so the frames follow the
  // packets' times again (Matroska's milliseconds step by 23 or 24 ms over a 23.2 ms AAC frame).
  if (pkt != nullptr && pkt->duration && ist.prev_pkt_pts != AV_NOPTS_VALUE && pkt->pts != AV_NOPTS_VALUE &&
      pkt->pts - ist.prev_pkt_pts > pkt->duration)
    ist.filter_in_rescale_delta_last = AV_NOPTS_VALUE;
  // The draining call leaves the previous packet time in place, since it has no packet.
  if (pkt != nullptr) ist.prev_pkt_pts = pkt->pts;
  // The pts is converted into sample units (1/sample_rate). filter_in_rescale_delta_last carries
  // the end of the previous frame between calls, so consecutive frames line up sample by sample.
  if (decodedFrame->pts != AV_NOPTS_VALUE)
    decodedFrame->pts = FF().av_rescale_delta(
        decodedFrameTb, decodedFrame->pts, AVRational{1, avctx->sample_rate}, decodedFrame->nb_samples,
        &ist.filter_in_rescale_delta_last, AVRational{1, avctx->sample_rate});
  // The sample count of the last frame is kept on the stream.
  ist.nb_samples = decodedFrame->nb_samples;
  // What the hook leaves in the samples goes on to the filters.
  CallAudioHook(OnInputAudioHook, ist.pts, decodedFrame, avctx->sample_rate, avctx->ch_layout.nb_channels,
                avctx->sample_fmt);
  const int err = send_frame_to_filters(ist, decodedFrame);
  // send_frame_to_filters hands decodedFrame to the last filter and filter_frame to the others;
  // both are emptied so they can be reused next call.
  FF().av_frame_unref(ist.filter_frame.get());
  FF().av_frame_unref(decodedFrame);
  // An error from the filters takes precedence over the decoder's result.
  return err < 0 ? err : ret;
}

int TCustomFFmpeg::decode_video(TInputStream& ist, AVPacket* pkt, int* gotOutput, int64_t* durationPts,
                                bool eof, int* decodeFailed) {
  // Outside of draining, an empty packet is skipped, since Decode would send it and the decoder
  // would take it as the end of the stream.
  if (!eof && pkt != nullptr && pkt->size == 0) return 0;
  if (ist.decoded_frame == nullptr && (ist.decoded_frame.reset(FF().av_frame_alloc()), ist.decoded_frame == nullptr))
    return AVERROR(ENOMEM);
  if (ist.filter_frame == nullptr && (ist.filter_frame.reset(FF().av_frame_alloc()), ist.filter_frame == nullptr))
    return AVERROR(ENOMEM);
  AVFrame* decodedFrame = ist.decoded_frame.get();

  int64_t dts = AV_NOPTS_VALUE;
  if (ist.dts != AV_NOPTS_VALUE) dts = FF().av_rescale_q(ist.dts, AV_TIME_BASE_Q, ist.st->time_base);
  // The packet's DTS is replaced by the predicted one, rescaled back to the stream time base.
  if (pkt != nullptr) pkt->dts = dts;
  // The drain packet carries no DTS with send/receive decoding; keep them for frames without one.
  if (eof) ist.dts_buffer.push_back(dts);

  int ret = Decode(ist.dec_ctx.get(), decodedFrame, gotOutput, pkt);
  if (ret < 0) *decodeFailed = 1;

  // A decoder that reorders more than the demuxer declared updates the declared delay only for
  // H.264; for other codecs it logs a warning.
  if (ist.st->codecpar->video_delay < ist.dec_ctx->has_b_frames) {
    if (ist.dec_ctx->codec_id == AV_CODEC_ID_H264)
      ist.st->codecpar->video_delay = ist.dec_ctx->has_b_frames;
    else
      FF().av_log(
          ist.dec_ctx.get(), AV_LOG_WARNING,
          "video_delay is larger in decoder than demuxer %d > %d.\nIf you want to help, upload a sample of "
          "this file to https://streams.videolan.org/upload/ and contact the ffmpeg-devel mailing list. "
          "(ffmpeg-devel@ffmpeg.org)\n",
          ist.dec_ctx->has_b_frames, ist.st->codecpar->video_delay);
  }
  if (ret != AVERROR_EOF) check_decode_result(&ist, gotOutput, ret);
  if (*gotOutput && ret >= 0) {
    // A mismatch is only logged; the filter side notices format and size changes itself in
    // ifilter_send_frame.
    if (ist.dec_ctx->width != decodedFrame->width || ist.dec_ctx->height != decodedFrame->height ||
        ist.dec_ctx->pix_fmt != decodedFrame->format)
      Log(TLogLevel::llDebug, "Frame parameters mismatch context %d,%d,%d != %d,%d,%d", decodedFrame->width,
          decodedFrame->height, decodedFrame->format, ist.dec_ctx->width, ist.dec_ctx->height,
          ist.dec_ctx->pix_fmt);
  }
  if (!*gotOutput || ret < 0) return ret;

  // A value of zero or above overrides the field order the decoder reported.
  if (ist.top_field_first >= 0) decodedFrame->top_field_first = ist.top_field_first;
  ist.frames_decoded++;
  // A frame in the hardware pixel format is downloaded into system memory. A failure there counts
  // as a decoding failure, so it does not end the run unless exit on error is set.
  if (ist.hwaccel_retrieve_data && decodedFrame->format == ist.hwaccel_pix_fmt) {
    const int err = HWAccelRetrieveData(ist.dec_ctx.get(), decodedFrame);
    if (err < 0) {
      *decodeFailed = 1;
      return err;
    }
  }
  ist.hwaccel_retrieved_pix_fmt = AVPixelFormat(decodedFrame->format);

  int64_t bestEffortTimestamp = decodedFrame->best_effort_timestamp;
  *durationPts = decodedFrame->pkt_duration;
  // With a forced frame rate the decoder's time is ignored; the frames are numbered 0, 1, 2 and so
  // on from a per-stream counter.
  if (ist.framerate.num) bestEffortTimestamp = ist.cfr_next_pts++;
  // While draining, a frame without a time takes the oldest DTS buffered by the drain calls, first
  // in first out.
  if (eof && bestEffortTimestamp == AV_NOPTS_VALUE && !ist.dts_buffer.empty()) {
    bestEffortTimestamp = ist.dts_buffer.front();
    ist.dts_buffer.erase(ist.dts_buffer.begin());
  }
  if (bestEffortTimestamp != AV_NOPTS_VALUE) {
    decodedFrame->pts = bestEffortTimestamp;
    const int64_t ts = FF().av_rescale_q(bestEffortTimestamp, ist.st->time_base, AV_TIME_BASE_Q);
    // The frame's own time replaces the prediction, so the next pts sum starts from it.
    if (ts != AV_NOPTS_VALUE) ist.next_pts = ist.pts = ts;
  }
  if (Fdebug_ts)
    Log(TLogLevel::llInfo,
        "decoder -> ist_index:%d type:video %s best_effort_ts:%" PRId64
        " best_effort_ts_time:%s keyframe:%d frame_type:%d time_base:%d/%d",
        ist.st->index, engine_detail::TsFields("frame_pts", decodedFrame->pts, ist.st->time_base).c_str(),
        bestEffortTimestamp, engine_detail::TsToTimeStr(bestEffortTimestamp, ist.st->time_base).c_str(),
        decodedFrame->key_frame, decodedFrame->pict_type, ist.st->time_base.num, ist.st->time_base.den);
  // The input hooks; every decoded video frame is counted.
  pre_process_video_frame(ist, decodedFrame);
  // A stream-level aspect ratio, when set, overrides the one from the decoder.
  if (ist.st->sample_aspect_ratio.num) decodedFrame->sample_aspect_ratio = ist.st->sample_aspect_ratio;

  const int err = send_frame_to_filters(ist, decodedFrame);
  FF().av_frame_unref(ist.filter_frame.get());
  FF().av_frame_unref(decodedFrame);
  return err < 0 ? err : ret;
}

int TCustomFFmpeg::transcode_subtitles(TInputStream& ist, AVPacket* pkt, int* gotOutput, int* decodeFailed) {
  TSubtitleValue decoded;  // freed here unless the queue below takes it
  int ret = FF().avcodec_decode_subtitle2(ist.dec_ctx.get(), &decoded, gotOutput, pkt);
  // A null stream makes check_decode_result report the kind as "subtitle".
  check_decode_result(nullptr, gotOutput, ret);
  // No subtitle also sets decodeFailed, so process_input_packet logs an error instead of raising
  // one.
  if (ret < 0 || !*gotOutput) {
    *decodeFailed = 1;
    if (pkt == nullptr || pkt->size == 0) Sub2VideoFlush(ist);  // the end of the stream
    return ret;
  }
  // Each subtitle is held back by one: the previous subtitle goes out now, ending no later than
  // the new one starts.
  if (ist.fix_sub_duration) {
    int end = 1;
    if (ist.prev_sub.got_output) {
      // end is in milliseconds. For example, a previous subtitle at 10000000 and a new one at
      // 12500000 give 2500, which cuts an end_display_time of 4000 down to 2500.
      end = int(FF().av_rescale(decoded.pts - ist.prev_sub.subtitle.pts, 1000, AV_TIME_BASE));
      if (end < int(ist.prev_sub.subtitle.end_display_time)) {
        FF().av_log(ist.dec_ctx.get(), AV_LOG_DEBUG, "Subtitle duration reduced from %" PRIu32 " to %d%s\n",
                    ist.prev_sub.subtitle.end_display_time, end, end <= 0 ? ", dropping it" : "");
        ist.prev_sub.subtitle.end_display_time = uint32_t(end);
      }
    }
    // After the swaps, the previous subtitle is the one output, and the new one waits in prev_sub.
    // The first subtitle swaps in a got_output of 0, so nothing goes out for it.
    std::swap(*gotOutput, ist.prev_sub.got_output);
    std::swap(ret, ist.prev_sub.ret);
    std::swap(decoded.Plain(), ist.prev_sub.subtitle.Plain());
    // A duration of zero or less drops the previous subtitle; it is freed with decoded.
    if (end <= 0) return ret;
  }
  if (!*gotOutput) return ret;
  // What follows reads the subtitle; once queued, the queue owns what its fields point at.
  AVSubtitle subtitle = decoded.Plain();
  // When the sub2video frame exists, the subtitle is drawn into it right away.
  if (ist.sub2video.frame != nullptr) {
    Sub2VideoUpdate(ist, &subtitle, AV_NOPTS_VALUE);
  } else if (!ist.filters.empty()) {
    // The graph does not exist yet: keep the subtitle for it.
    if (ist.sub2video.sub_queue == nullptr)
      ist.sub2video.sub_queue.reset(FF().av_fifo_alloc2(8, sizeof(AVSubtitle), AV_FIFO_FLAG_AUTO_GROW));
    if (ist.sub2video.sub_queue == nullptr ||
        FF().av_fifo_write(ist.sub2video.sub_queue.get(), &subtitle, 1) < 0)
      RaiseError("Failed to malloc sub_queue");
    // Clearing decoded keeps its destructor from freeing what the queued copy now points at.
    decoded.Plain() = AVSubtitle{};
  }
  // A subtitle with no rectangles is neither counted nor encoded.
  if (subtitle.num_rects == 0) return ret;
  ist.frames_decoded++;
  // Only outputs that encode subtitles from this input get the subtitle.
  for (auto& ost : Foutput_streams) {
    if (!check_output_constraints(ist, *ost) || !ost->encoding_needed ||
        ost->enc->type != AVMEDIA_TYPE_SUBTITLE)
      continue;
    do_subtitle_out(*Foutput_files[ost->file_index], *ost, &subtitle);
  }
  return ret;
}

// All but the last filter get a new reference in filter_frame, and the last gets decodedFrame
// itself. For example, with three filters, filters 0 and 1 get references and filter 2 the
// original. With no filters nothing is sent and the result is 0. The first failure stops the loop.
int TCustomFFmpeg::send_frame_to_filters(TInputStream& ist, AVFrame* decodedFrame) {
  int ret = 0;
  const std::size_t count = ist.filters.size();
  for (std::size_t i = 0; i < count; i++) {
    AVFrame* f = decodedFrame;
    if (i + 1 < count) {
      f = ist.filter_frame.get();
      ret = FF().av_frame_ref(f, decodedFrame);
      if (ret < 0) break;
    }
    ret = ifilter_send_frame(*ist.filters[i], f);
    if (ret == AVERROR_EOF) ret = 0;  // the graph does not want more: not an error
    if (ret < 0) {
      FF().av_log(nullptr, AV_LOG_ERROR, "Failed to inject frame into filter network: %s\n",
                  FormatAVError(ret).c_str());
      break;
    }
  }
  return ret;
}

int TCustomFFmpeg::ifilter_send_frame(TInputFilter& ifilter, AVFrame* frame) {
  TFilterGraph& fg = *ifilter.graph;
  // A change in format, or in rate, channel layout or size, calls for rebuilding the graph.
  bool needReinit = ifilter.format != frame->format;
  switch (ifilter.ist->st->codecpar->codec_type) {
    case AVMEDIA_TYPE_AUDIO:
      needReinit |= ifilter.sample_rate != frame->sample_rate ||
                    FF().av_channel_layout_compare(&ifilter.ch_layout, &frame->ch_layout) != 0;
      break;
    case AVMEDIA_TYPE_VIDEO:
      needReinit |= ifilter.width != frame->width || ifilter.height != frame->height;
      break;
    default:
      break;
  }
  // With reinit_filters off, a configured graph keeps its setup despite such changes; a change in
  // hardware frames context still forces a rebuild.
  if (!ifilter.ist->reinit_filters && fg.graph != nullptr) needReinit = false;
  if ((ifilter.hw_frames_ctx != nullptr) != (frame->hw_frames_ctx != nullptr) ||
      (ifilter.hw_frames_ctx != nullptr && ifilter.hw_frames_ctx->data != frame->hw_frames_ctx->data))
    needReinit = true;

  int ret = 0;
  if (needReinit) {
    // The input takes the frame's parameters before any configuring, so the check for all input
    // formats counts it.
    ret = IfilterParametersFromFrame(ifilter, frame);
    if (ret < 0) return ret;
  }
  // (Re)configure the graph once every input knows its format; until then keep the frame.
  if (needReinit || fg.graph == nullptr) {
    if (!IfilterHasAllInputFormats(fg)) {
      TFramePtr queued{FF().av_frame_clone(frame)};
      if (queued == nullptr) return AVERROR(ENOMEM);
      // The caller's frame is emptied as it would be after a push, since the queued clone now
      // holds the references.
      FF().av_frame_unref(frame);
      AVFrame* raw = queued.get();
      ret = FF().av_fifo_write(ifilter.frame_queue.get(), &raw, 1);
      if (ret < 0) return ret;
      static_cast<void>(queued.release());  // the queue owns it now
      return 0;
    }
    // The old graph's outputs are emptied before it is replaced.
    ret = reap_filters(true);
    if (ret < 0 && ret != AVERROR_EOF) {
      Log(TLogLevel::llError, "%s", FormatAVError("Error while filtering", ret).c_str());
      return ret;
    }
    ret = ConfigureFiltergraph(fg);
    if (ret < 0) {
      Log(TLogLevel::llError, "Error reinitializing filters!");
      return ret;
    }
  }
  // Without a keep-ref flag the buffer source takes the frame's references, leaving it blank for
  // reuse. The frame is pushed through the graph at once.
  ret = FF().av_buffersrc_add_frame_flags(ifilter.filter, frame, AV_BUFFERSRC_FLAG_PUSH);
  if (ret < 0) {
    // EOF means the graph wants no more; it is returned without logging, and send_frame_to_filters
    // turns it into 0.
    if (ret != AVERROR_EOF)
      Log(TLogLevel::llError, "%s", FormatAVError("Error while filtering", ret).c_str());
    return ret;
  }
  return 0;
}

int TCustomFFmpeg::ifilter_send_eof(TInputFilter& ifilter, int64_t pts) {
  // The flag is set first so the loop below counts this input as ended.
  ifilter.eof = 1;
  // In a configured graph the buffer source is closed at the given pts.
  if (ifilter.filter != nullptr) return FF().av_buffersrc_close(ifilter.filter, pts, AV_BUFFERSRC_FLAG_PUSH);
  // The graph was never configured: its outputs end only when every input has ended.
  TFilterGraph& fg = *ifilter.graph;
  for (auto& input : fg.inputs)
    if (!input->eof) return 0;
  // Outputs of a graph that was never configured are finished directly.
  for (auto& output : fg.outputs)
    if (output->ost != nullptr) finish_output_stream(*output->ost);
  return 0;
}

int TCustomFFmpeg::send_filter_eof(TInputStream& ist) {
  // Rounding to nearest, passing the extreme values through.
  const int64_t pts = FF().av_rescale_q_rnd(ist.pts, AV_TIME_BASE_Q, ist.st->time_base,
                                            AVRounding(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
  // The first input that fails stops the loop, and the remaining inputs are left open.
  for (TInputFilter* ifilter : ist.filters) {
    const int ret = ifilter_send_eof(*ifilter, pts);
    if (ret < 0) return ret;
  }
  return 0;
}

}  // namespace media
