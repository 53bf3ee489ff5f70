// The progress report: the progress line, the "-progress" key=value block and OnProgress; the final
// statistics. Conversion thread only.

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "media/engine/custom_ffmpeg.h"
#include "media/engine/ffmpeg_util.h"
#include "media/ff_utils.h"

namespace media {

namespace {

// The PSNR of each plane and of the whole picture: of the last frame, or over the whole run in the
// last report.
void AppendPsnr(std::string& buf, std::string& script, const TOutputStream& ost, const AVCodecContext* enc,
                int frameNumber, bool isLastReport) {
  // The PSNR here is -10·log10(squared error / (pixel count · 255²)). For example, an error/scale
  // ratio of 0.0001 gives 40.00 dB. The running sums give the whole-picture value after the loop.
  double error = 0;
  double errorSum = 0;
  double scale = 0;
  double scaleSum = 0;
  const char type[3] = {'Y', 'U', 'V'};
  buf += "PSNR=";
  for (int j = 0; j < 3; j++) {
    // The last report divides the encoder's error, accumulated over the run, by the area of every
    // frame. Other reports use the stream's error of its last frame alone.
    if (isLastReport) {
      error = double(enc->error[j]);
      scale = double(enc->width) * enc->height * 255.0 * 255.0 * frameNumber;
    } else {
      error = double(ost.error[j]);
      scale = double(enc->width) * enc->height * 255.0 * 255.0;
    }
    // The U and V planes (j = 1, 2) are weighted as a quarter of the luma area.
    if (j) scale /= 4;
    errorSum += error;
    scaleSum += scale;
    const double p = -10.0 * std::log10(error / scale);
    buf += FormatStr("%c:%2.2f ", type[j], p);
    // `type[j] | 32` sets the ASCII lowercase bit, so the key reads psnr_y, psnr_u or psnr_v,
    // while the stats line keeps the capitals.
    script += FormatStr("stream_%d_%d_psnr_%c=%2.2f\n", ost.file_index, ost.index, type[j] | 32, p);
  }
  const double p = -10.0 * std::log10(errorSum / scaleSum);
  buf += FormatStr("*:%2.2f ", p);
  script += FormatStr("stream_%d_%d_psnr_all=%2.2f\n", ost.file_index, ost.index, p);
}

// Size, time and bitrate of the output so far; returns the bitrate in kbit/s, -1 when unknown.
double AppendTimeAndBitrate(std::string& buf, std::string& script, int64_t pts, int64_t totalSize) {
  // `pts` is in AV_TIME_BASE units. For example, 3,723,456,789 gives 3723 s and 456789 µs, so 62
  // min and 1 h, printed as 01:02:03.456 on the line and 01:02:03.456789 in the block.
  const int64_t absPts = std::llabs(pts);
  const int secs = int(absPts / AV_TIME_BASE);
  const int us = int(absPts % AV_TIME_BASE);
  const int mins = secs / 60;
  const int hours = mins / 60;
  // Floating point: a report after less than a millisecond of output must not divide by zero.
  const double bitrate = (pts != 0 && totalSize >= 0) ? double(totalSize) * 8.0 / (double(pts) / 1000.0) : -1;

  // Without a known size, the line and the block both say N/A rather than showing -1.
  if (totalSize < 0)
    buf += "size=N/A time=";
  else
    buf += FormatStr("size=%8.0fkB time=", double(totalSize) / 1024.0);
  // A negative time prints its sign in front of the absolute value split above.
  if (pts < 0) buf += "-";
  buf += FormatStr("%02d:%02d:%02d.%03d ", hours, mins % 60, secs % 60, us / 1000);
  // The bitrate is bits over milliseconds, which gives kbit/s. For example, 1,000,000 bytes at pts
  // 8,000,000 is 8,000,000 / 8000 = 1000 kbit/s. It is -1 when pts is zero or the size is unknown.
  if (bitrate < 0) {
    buf += "bitrate=N/A";
    script += "bitrate=N/A\n";
  } else {
    buf += FormatStr("bitrate=%6.1fkbits/s", bitrate);
    script += FormatStr("bitrate=%6.1fkbits/s\n", bitrate);
  }
  if (totalSize < 0)
    script += "total_size=N/A\n";
  else
    script += FormatStr("total_size=%" PRId64 "\n", totalSize);
  // out_time_ms has always held microseconds too; out_time_us is the name that says so.
  script += FormatStr("out_time_us=%" PRId64 "\n", pts);
  script += FormatStr("out_time_ms=%" PRId64 "\n", pts);
  script +=
      FormatStr("out_time=%s%02d:%02d:%02d.%06d\n", pts < 0 ? "-" : "", hours, mins % 60, secs % 60, us);
  return bitrate;
}

}  // namespace

// The "-progress" block of one report; the last one ends with progress=end and closes the output.
void TCustomFFmpeg::WriteProgressScript(std::string& script, bool isLastReport) {
  // A reader of the block can tell the final block from the others by progress=end.
  script += FormatStr("progress=%s\n", isLastReport ? "end" : "continue");
  FF().avio_write(Fprogress_avio.get(), reinterpret_cast<const unsigned char*>(script.data()), int(script.size()));
  FF().avio_flush(Fprogress_avio.get());
  if (isLastReport) {
    // Only the final block closes the progress output. Earlier blocks are flushed so each one
    // reaches the reader whole.
    const int ret = CloseIONow(Fprogress_avio);
    if (ret < 0)
      Log(TLogLevel::llError, "%s",
          FormatAVError("Error closing progress log, loss of information possible", ret).c_str());
  }
}

// With no output files this is true.
bool TCustomFFmpeg::AllHeadersWritten() const {
  for (const auto& of : Foutput_files)
    if (!of->header_written) return false;
  return true;
}

void TCustomFFmpeg::print_report(bool isLastReport, int64_t timerStart, int64_t curTime) {
  // Nothing consumes an intermediate report here: no stats line, no progress output and no
  // callback. The last report still runs for the final statistics.
  if (!Fprint_stats && !isLastReport && Fprogress_avio == nullptr && !OnProgress) return;
  // Only a "-progress" block: the first one, written as soon as every output has its header
  // (whatever the interval), as FFmpeg 5.1's program writes it; the line and OnProgress keep
  // their interval.
  bool scriptOnly = false;
  // As the program's, the stats line and the "-progress" blocks wait until every output has its
  // header: a run slow to reach it (a loaded machine) writes no block of zero frames before it.
  bool headersWritten = true;
  if (!isLastReport) {
    bool due = true;
    // Flast_time of -1 marks that no call has happened yet.
    if (Flast_time == -1) {
      // The first call only starts the interval.
      Flast_time = curTime;
      due = false;
    } else if (curTime - Flast_time < (Fstats_period > 0 ? Fstats_period : FReportInterval.load())) {
      due = false;
    } else {
      Flast_time = curTime;
    }
    headersWritten = AllHeadersWritten();
    // FProgressFirstBlockDue is cleared only once the block can really be written, so a run whose
    // headers come late still gets its first block then.
    const bool firstBlock = FProgressFirstBlockDue && Fprogress_avio != nullptr && headersWritten;
    if (firstBlock) FProgressFirstBlockDue = false;
    if (!due && !firstBlock) return;
    // A report that is due goes on even before the headers are written. Only the log line and the
    // block are held back below; OnProgress is not.
    scriptOnly = !due;
  }

  // The difference is divided by a million into seconds, so Now() counts microseconds.
  const float t = float(curTime - timerStart) / 1000000.0f;
  AVFormatContext* oc = Foutput_files.empty() ? nullptr : Foutput_files[0]->ctx.get();
  int64_t totalSize = -1;
  // Only the first output file's size is reported. An output without an AVIOContext leaves the
  // size at -1.
  if (oc != nullptr && oc->pb != nullptr) {
    totalSize = FF().avio_size(oc->pb);
    // When avio_size gives no size, the current write position stands in for it.
    if (totalSize <= 0) totalSize = FF().avio_seek(oc->pb, 0, SEEK_CUR);
  }

  std::string buf;
  std::string script;
  int frameNumber = -1;
  float fps = -1;
  float q = -1;
  bool videoSeen = false;
  // The start is one above INT64_MIN so that llabs of it stays defined when no stream has an end
  // time stamp.
  int64_t pts = INT64_MIN + 1;
  int64_t currentDuration = 0;

  for (auto& ostPtr : Foutput_streams) {
    TOutputStream& ost = *ostPtr;
    const AVCodecContext* enc = ost.enc_ctx.get();
    // This is recomputed for every stream, so the callback's Quality is the last stream's q. A
    // copied stream reports -1.
    q = ost.stream_copy ? -1.0f : float(ost.quality) / float(FF_QP2LAMBDA);
    // After the first video stream, each further video stream adds only its q.
    if (videoSeen && enc->codec_type == AVMEDIA_TYPE_VIDEO) {
      buf += FormatStr("q=%2.1f ", double(q));
      script += FormatStr("stream_%d_%d_q=%.1f\n", ost.file_index, ost.index, double(q));
    }
    if (!videoSeen && enc->codec_type == AVMEDIA_TYPE_VIDEO) {
      frameNumber = ost.frame_number;
      // The fps stays 0 during the first second. It shows one decimal below 9.95; for example 9.94
      // prints "9.9", but 9.96 prints "10", because one decimal would round it to 10.0 anyway.
      fps = t > 1 ? float(frameNumber) / t : 0;
      buf +=
          FormatStr("frame=%5d fps=%3.*f q=%3.1f ", frameNumber, fps < 9.95f ? 1 : 0, double(fps), double(q));
      script += FormatStr("frame=%d\n", frameNumber);
      script += FormatStr("fps=%.2f\n", double(fps));
      script += FormatStr("stream_%d_%d_q=%.1f\n", ost.file_index, ost.index, double(q));
      if (isLastReport) buf += "L";
      if (Fqp_hist) {
        // Only QPs 0 to 51 are counted, and the line shows bins 0 to 31. The +1 keeps the Log2
        // argument of an empty bin at 1.
        const int qp = int(std::lrint(q));
        if (qp >= 0 && qp < 52) Fqp_histogram[qp]++;
        for (int j = 0; j < 32; j++)
          buf += FormatStr("%X", engine_detail::Log2(unsigned(Fqp_histogram[j] + 1)));
      }
      // PSNR needs the encoder's PSNR flag and either a picture already encoded or the final
      // report.
      if ((enc->flags & AV_CODEC_FLAG_PSNR) && (ost.pict_type != AV_PICTURE_TYPE_NONE || isLastReport))
        AppendPsnr(buf, script, ost, enc, frameNumber, isLastReport);
      videoSeen = true;
    }
    // The end time stamp the muxer has seen for this stream.
    if (FF().av_stream_get_end_pts(ost.st) != AV_NOPTS_VALUE) {
      const int64_t endPts =
          FF().av_rescale_q(FF().av_stream_get_end_pts(ost.st), ost.st->time_base, AV_TIME_BASE_Q);
      // The time is the latest end among all streams. currentDuration never goes below 0, while
      // pts may.
      pts = std::max(pts, endPts);
      currentDuration = std::max(currentDuration, endPts);
    }
  }

  const double bitrate = AppendTimeAndBitrate(buf, script, pts, totalSize);
  // Output seconds over wall seconds: 20 s of output in 10 s gives 2x. At t = 0 the speed is N/A.
  const double speed = t != 0 ? double(pts) / AV_TIME_BASE / double(t) : -1;

  if (Fnb_frames_dup || Fnb_frames_drop) buf += FormatStr(" dup=%d drop=%d", Fnb_frames_dup, Fnb_frames_drop);
  // With a callback set, intermediate lines are not logged below, so this logs the line once each
  // time FShowDupOrDrop is raised.
  if (FShowDupOrDrop && OnProgress && !scriptOnly) {
    FShowDupOrDrop = false;
    Log(TLogLevel::llInfo, "%s", buf.c_str());
  }
  script += FormatStr("dup_frames=%d\n", Fnb_frames_dup);
  script += FormatStr("drop_frames=%d\n", Fnb_frames_drop);
  if (speed < 0) {
    buf += " speed=N/A";
    script += "speed=N/A\n";
  } else {
    buf += FormatStr(" speed=%4.3gx", speed);
    script += FormatStr("speed=%4.3gx\n", speed);
  }

  if (OnProgress && !scriptOnly) {
    TFFProgress progress;
    progress.FileIndex = -1;
    progress.FrameNumber = videoSeen ? frameNumber : -1;
    progress.FPS = videoSeen ? int(std::lrint(fps)) : -1;
    progress.Quality = q;
    progress.BitRate = float(bitrate);
    // The callback gets 0 instead of -1 for an unknown size.
    progress.CurrentSize = totalSize < 0 ? 0 : totalSize;
    progress.CurrentDuration = currentDuration;
    progress.TotalDuration = FOutputDuration;
    OnProgress(this, progress);
  }
  // The line is logged on its interval when there is no callback, and always for the last report.
  // Either way the headers must be written.
  if (((Fprint_stats && !OnProgress) || isLastReport) && !scriptOnly && headersWritten)
    Log(TLogLevel::llInfo, "%s", buf.c_str());

  if (Fprogress_avio != nullptr && headersWritten) WriteProgressScript(script, isLastReport);
  // The final statistics use the same size that the last report used.
  if (isLastReport) print_final_stats(totalSize);
}

void TCustomFFmpeg::print_final_stats(int64_t totalSize) {
  // dataSize counts every stream's payload and otherSize counts only the ones that are not audio,
  // video or subtitle.
  uint64_t videoSize = 0, audioSize = 0, extraSize = 0, otherSize = 0, subtitleSize = 0, dataSize = 0;
  bool pass1Used = true;
  for (auto& ost : Foutput_streams) {
    switch (ost->enc_ctx->codec_type) {
      case AVMEDIA_TYPE_VIDEO:
        videoSize += ost->data_size;
        break;
      case AVMEDIA_TYPE_AUDIO:
        audioSize += ost->data_size;
        break;
      case AVMEDIA_TYPE_SUBTITLE:
        subtitleSize += ost->data_size;
        break;
      default:
        otherSize += ost->data_size;
        break;
    }
    // A negative extradata size counts as 0 toward the global headers.
    extraSize += uint64_t(std::max(ost->enc_ctx->extradata_size, 0));
    dataSize += ost->data_size;
    // pass1Used stays true only if every stream has PASS1 without PASS2; for example, PASS1|PASS2
    // clears it. With no streams it is true.
    if ((ost->enc_ctx->flags & (AV_CODEC_FLAG_PASS1 | AV_CODEC_FLAG_PASS2)) != AV_CODEC_FLAG_PASS1)
      pass1Used = false;
  }
  std::string overhead = "unknown";
  // The overhead needs a payload and a total no smaller than it. For example, 1,050,000 over
  // 1,000,000 gives 5.000000%.
  if (dataSize && totalSize > 0 && uint64_t(totalSize) >= dataSize)
    overhead = FormatStr("%f%%", 100.0 * double(uint64_t(totalSize) - dataSize) / double(dataSize));
  Log(TLogLevel::llInfo,
      "video:%1.0fkB audio:%1.0fkB subtitle:%1.0fkB other streams:%1.0fkB global headers:%1.0fkB muxing "
      "overhead: %s",
      double(videoSize) / 1024.0, double(audioSize) / 1024.0, double(subtitleSize) / 1024.0,
      double(otherSize) / 1024.0, double(extraSize) / 1024.0, overhead.c_str());

  // Each input's streams sit in Finput_streams from ist_index on, nb_streams of them.
  for (int i = 0; i < int(Finput_files.size()); i++) {
    const TInputFile& f = *Finput_files[i];
    uint64_t totalPackets = 0, totalSizeIn = 0;
    Log(TLogLevel::llVerbose, "Input file #%d (%s):", i, f.ctx->url);
    for (int j = 0; j < f.nb_streams; j++) {
      const TInputStream& ist = *Finput_streams[f.ist_index + j];
      const AVMediaType type = ist.dec_ctx->codec_type;
      totalSizeIn += ist.data_size;
      totalPackets += ist.nb_packets;
      std::string line =
          FormatStr("  Input stream #%d:%d (%s): %" PRIu64 " packets read (%" PRIu64 " bytes); ", i, j,
                    FF().av_get_media_type_string(type), ist.nb_packets, ist.data_size);
      // Frame counts appear only for decoded streams; audio adds the sample count.
      if (ist.decoding_needed) {
        line += FormatStr("%" PRIu64 " frames decoded", ist.frames_decoded);
        if (type == AVMEDIA_TYPE_AUDIO) line += FormatStr(" (%" PRIu64 " samples)", ist.samples_decoded);
        line += "; ";
      }
      Log(TLogLevel::llVerbose, "%s", line.c_str());
    }
    Log(TLogLevel::llVerbose, "  Total: %" PRIu64 " packets (%" PRIu64 " bytes) demuxed", totalPackets,
        totalSizeIn);
  }
  for (int i = 0; i < int(Foutput_files.size()); i++) {
    const TOutputFile& of = *Foutput_files[i];
    uint64_t totalPackets = 0, totalSizeOut = 0;
    Log(TLogLevel::llVerbose, "Output file #%d (%s):", i, of.ctx->url);
    // The stream count comes from the muxer context, and the streams start at ost_index.
    for (unsigned j = 0; j < of.ctx->nb_streams; j++) {
      const TOutputStream& ost = *Foutput_streams[of.ost_index + int(j)];
      const AVMediaType type = ost.enc_ctx->codec_type;
      totalSizeOut += ost.data_size;
      totalPackets += ost.packets_written;
      std::string line =
          FormatStr("  Output stream #%d:%u (%s): ", i, j, FF().av_get_media_type_string(type));
      if (ost.encoding_needed) {
        line += FormatStr("%" PRIu64 " frames encoded", ost.frames_encoded);
        if (type == AVMEDIA_TYPE_AUDIO) line += FormatStr(" (%" PRIu64 " samples)", ost.samples_encoded);
        line += "; ";
      }
      line +=
          FormatStr("%" PRIu64 " packets muxed (%" PRIu64 " bytes); ", ost.packets_written, ost.data_size);
      Log(TLogLevel::llVerbose, "%s", line.c_str());
    }
    Log(TLogLevel::llVerbose, "  Total: %" PRIu64 " packets (%" PRIu64 " bytes) muxed", totalPackets,
        totalSizeOut);
  }
  // This is zero only when every output stream wrote no payload and has no global header. The
  // -ss/-t/-frames hint is left out in a first pass.
  if (videoSize + dataSize + audioSize + subtitleSize + extraSize == 0) {
    Log(TLogLevel::llWarning, "Output file is empty, nothing was encoded%s",
        pass1Used ? "" : " (check -ss / -t / -frames parameters if used)");
  }
  // Index 0 counts frames decoded and index 1 counts decoding errors.
  Log(TLogLevel::llInfo, "%" PRIu64 " frames successfully decoded, %" PRIu64 " decoding errors",
      Fdecode_error_stat[0], Fdecode_error_stat[1]);
}

void TCustomFFmpeg::do_video_stats(TOutputStream& ost, int frameSize) {
  // The stats file is opened on the first call. A refusal reported by FReadGuard, or a failed
  // open, raises an error.
  if (Fvstats_file == nullptr) {
    std::string refusal;
    Fvstats_file.reset(FReadGuard.OpenFile(Fvstats_filename, "w", refusal));
    if (!refusal.empty()) RaiseError(refusal);
    if (Fvstats_file == nullptr) RaiseError("fopen() failed: " + Fvstats_filename);
  }
  const AVCodecContext* enc = ost.enc_ctx.get();
  if (enc->codec_type != AVMEDIA_TYPE_VIDEO) return;
  // The muxer's frame count is used when positive, else the stream's own count.
  const int frameNumber = ost.st->nb_frames > 0 ? int(ost.st->nb_frames) : ost.frame_number;
  // Versions above 1 add the output file and stream index to each line.
  if (Fvstats_version > 1)
    std::fprintf(Fvstats_file.get(), "out= %2d st= %2d frame= %5d q= %2.1f ", ost.file_index, ost.index,
                 frameNumber, double(ost.quality) / double(FF_QP2LAMBDA));
  else
    std::fprintf(Fvstats_file.get(), "frame= %5d q= %2.1f ", frameNumber,
                 double(ost.quality) / double(FF_QP2LAMBDA));
  // This PSNR is the luma plane of the last frame only.
  if (ost.error[0] >= 0 && (enc->flags & AV_CODEC_FLAG_PSNR))
    std::fprintf(
        Fvstats_file.get(), "PSNR= %6.2f ",
        -10.0 * std::log10(double(ost.error[0]) / (double(enc->width) * enc->height * 255.0 * 255.0)));
  std::fprintf(Fvstats_file.get(), "f_size= %6d ", frameSize);
  const int64_t endPts = FF().av_stream_get_end_pts(ost.st);
  double ti1 = endPts == AV_NOPTS_VALUE ? 0.0 : double(endPts) * av_q2d(ost.st->time_base);
  // The time floor of 0.01 s keeps the average bitrate finite before the first end time stamp.
  if (ti1 < 0.01) ti1 = 0.01;
  // One frame's bits over one encoder time-base tick give the instantaneous rate. For example,
  // 5000 bytes at 1/25 gives 5000·8/0.04/1000 = 1000 kbit/s.
  const double bitrate = double(frameSize) * 8 / av_q2d(enc->time_base) / 1000.0;
  const double avgBitrate = double(ost.data_size) * 8 / ti1 / 1000.0;
  std::fprintf(Fvstats_file.get(), "s_size= %8.0fkB time= %0.3f br= %7.1fkbits/s avg_br= %7.1fkbits/s ",
               double(ost.data_size) / 1024, ti1, bitrate, avgBitrate);
  std::fprintf(Fvstats_file.get(), "type= %c\n", FF().av_get_picture_type_char(AVPictureType(ost.pict_type)));
}

bool TCustomFFmpeg::CloseVstatsFile() {
  if (Fvstats_file == nullptr) return true;
  // release() hands the FILE to fclose, so the pointer holds nothing afterwards and a second call
  // returns true.
  const bool ok = std::fclose(Fvstats_file.release()) == 0;
  if (!ok) Log(TLogLevel::llError, "Error closing vstats file, loss of information possible");
  return ok;
}

// Nothing is written until every output has its header. Only the rtp outputs enter the
// description.
void TCustomFFmpeg::print_sdp() {
  std::vector<AVFormatContext*> rtp;
  for (auto& of : Foutput_files) {
    if (!of->header_written) return;
    if (std::strcmp(of->ctx->oformat->name, "rtp") == 0) rtp.push_back(of->ctx.get());
  }
  if (rtp.empty()) return;
  // The description is built in a fixed buffer of 16384 bytes.
  std::vector<char> sdp(16384);
  FF().av_sdp_create(rtp.data(), int(rtp.size()), sdp.data(), int(sdp.size()));
  if (Fsdp_filename.empty()) {
    std::string text = sdp.data();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    Log(TLogLevel::llInfo, "SDP:\n%s", text.c_str());
    return;
  }
  TIOContextPtr pb;
  FLastWrite = Now();
  std::string refusal;
  if (FReadGuard.OpenIO(OutPtr(pb), Fsdp_filename, Fsdp_filename, AVIO_FLAG_WRITE, &FWriteCallback, nullptr,
                        refusal) < 0) {
    if (!refusal.empty()) Log(TLogLevel::llError, "%s", refusal.c_str());
    Log(TLogLevel::llError, "Failed to open sdp file \"%s\"", Fsdp_filename.c_str());
    return;
  }
  // The file gets the same "SDP:" heading as the log, followed by the description.
  const std::string text = std::string("SDP:\n") + sdp.data();
  FF().avio_write(pb.get(), reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
  // Resetting the pointer closes the file. The file name is then cleared, so a later call logs the
  // description instead of writing it again.
  pb.reset();
  Fsdp_filename.clear();
}

}  // namespace media
