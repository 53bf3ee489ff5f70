// Filter graphs: simple graphs (one input stream, one output stream, "-vf"/"-af" or null/anull) and
// complex graphs ("-filter_complex"); building the buffer sources and sinks with the scaling,
// format, rate, layout and trim filters the options ask for. Built on the opening thread, configured
// (and rebuilt on a parameter change) on the conversion thread.

#include <cstdint>  // UINT64_C for the FFmpeg headers in C++

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <cmath>
#include <cstring>

#include "media/engine/custom_ffmpeg_opt.h"
#include "media/engine/ffmpeg_util.h"
#include "media/ff_utils.h"

namespace media {

namespace {

// Makes the queue that holds AVFrame pointers arriving for an input before its graph can be
// configured. It starts with room for 8 and grows on demand. BuildFiltergraph empties it into the
// buffer source. The result is null when allocation fails, and every caller raises on that.
TFrameQueuePtr NewFrameQueue() {
  return TFrameQueuePtr{FF().av_fifo_alloc2(8, sizeof(AVFrame*), AV_FIFO_FLAG_AUTO_GROW)};
}

// Gives the library's text for a channel layout, such as "stereo", or an empty string when
// describing fails.
std::string DescribeLayout(const AVChannelLayout& layout) {
  char buf[256];
  if (FF().av_channel_layout_describe(&layout, buf, sizeof buf) < 0) return {};
  return buf;
}

// "name:pad" of a filter pad, as the stream-mapping log shows it.
std::string DescribeFilterLink(AVFilterInOut* inout, bool in) {
  // An input link reads the filter's input pads and an output link its output pads, so the pad
  // count and the pad name come from the side the link is on.
  AVFilterContext* ctx = inout->filter_ctx;
  const AVFilterPad* pads = in ? ctx->input_pads : ctx->output_pads;
  const unsigned nbPads = in ? ctx->nb_inputs : ctx->nb_outputs;
  std::string name = ctx->filter->name;
  // FFmpeg 5.1's program names the pad of a filter with one pad on that side ("anull:default",
  // "split:default" for split's input) and not the pads of one with several ("split", "overlay");
  // its stream mapping and its messages read so.
  if (nbPads == 1) name += std::string(":") + FF().avfilter_pad_get_name(pads, inout->pad_idx);
  return name;
}

// The pixel formats an encoder may be given at its strictness: the MJPEG encoder lists the
// limited-range YUV formats too, but refuses them unless the strictness is "unofficial" or lower,
// so above that only its full-range (JPEG) formats are offered.
const AVPixelFormat* CompliantPixFmts(const AVCodecContext* encCtx, const AVCodec* codec) {
  // The list ends in AV_PIX_FMT_NONE, like codec->pix_fmts, so callers walk either result the same
  // way.
  static const AVPixelFormat mjpegFormats[] = {AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUVJ444P,
                                               AV_PIX_FMT_NONE};
  // At the default strictness (FF_COMPLIANCE_NORMAL, 0, which is above UNOFFICIAL, -1), MJPEG is
  // offered only the three YUVJ formats.
  if (encCtx->strict_std_compliance > FF_COMPLIANCE_UNOFFICIAL && std::strcmp(codec->name, "mjpeg") == 0)
    return mjpegFormats;
  return codec->pix_fmts;
}

// Links ctx after pad *padIdx of *lastFilter and makes it the end of the chain.
int AppendToChain(AVFilterContext* ctx, AVFilterContext** lastFilter, int* padIdx) {
  // On a failed link the chain end and pad are left as they were, and the error goes back to the
  // caller.
  const int ret = FF().avfilter_link(*lastFilter, unsigned(*padIdx), ctx, 0);
  if (ret < 0) return ret;
  *lastFilter = ctx;
  *padIdx = 0;
  return 0;
}

}  // namespace

// --- Building the records ---------------------------------------------------------------------

void TCustomFFmpegOpt::InitSimpleFiltergraph(TInputStream& ist, TOutputStream& ost) {
  // A simple graph always has exactly one input record and one output record. Its index is its
  // position in Ffiltergraphs and appears in the buffer source names.
  auto fg = std::make_unique<TFilterGraph>();
  fg->index = int(Ffiltergraphs.size());

  auto ofilter = std::make_unique<TOutputFilter>();
  ofilter->ost = &ost;
  ofilter->graph = fg.get();
  // A format of -1 means not yet known. IfilterHasAllInputFormats treats a negative format as
  // missing, and ChoosePixFmts and ChooseSampleFmts read it as "no request" until a configured
  // sink stores its choice.
  ofilter->format = -1;
  ofilter->type_ = ost.st->codecpar->codec_type;
  // The stream keeps a raw pointer while the graph owns the record. Moving the unique_ptr into the
  // graph later does not move the object, so the pointer stays valid.
  ost.filter = ofilter.get();

  auto ifilter = std::make_unique<TInputFilter>();
  ifilter->ist = &ist;
  ifilter->graph = fg.get();
  ifilter->format = -1;
  ifilter->type_ = ist.st->codecpar->codec_type;
  ifilter->frame_queue = NewFrameQueue();
  if (ifilter->frame_queue == nullptr) RaiseError("av_fifo_alloc() failed");
  // The input stream can feed several graphs, so it keeps a list of every input record it feeds.
  ist.filters.push_back(ifilter.get());

  fg->outputs.push_back(std::move(ofilter));
  fg->inputs.push_back(std::move(ifilter));
  Ffiltergraphs.push_back(std::move(fg));
}

// Binds one unlinked input pad of a parsed complex graph to an input stream. It marks that stream
// as used and decoded, and adds an input record to the graph. The kept streams are audio, video
// and, for video pads, subtitles. Any other pad type raises.
void TCustomFFmpegOpt::InitInputFilter(TFilterGraph& fg, AVFilterInOut* in) {
  const AVMediaType type = FF().avfilter_pad_get_type(in->filter_ctx->input_pads, in->pad_idx);
  if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO)
    RaiseError("Only video and audio filters supported currently.");
  TInputStream* ist = nullptr;
  if (in->name != nullptr) {
    // "[file:specifier]": the first not yet used stream of that file that the specifier matches.
    char* p = nullptr;
    // With base 0, strtol reads the leading file number and leaves p just after it. For the label
    // "1:a:0" this gives fileIdx 1, and p points at ":a:0".
    const int fileIdx = int(std::strtol(in->name, &p, 0));
    if (fileIdx < 0 || fileIdx >= int(Finput_files.size()))
      RaiseErrorFmt("Invalid file index %d in filtergraph description %s.", fileIdx, fg.graph_desc->c_str());
    AVFormatContext* s = Finput_files[std::size_t(fileIdx)]->ctx.get();
    for (unsigned i = 0; i < s->nb_streams; i++) {
      AVStream* st = s->streams[i];
      const AVMediaType streamType = st->codecpar->codec_type;
      // A video pad may also take a subtitle stream, which ConfigureInputVideoFilter turns into
      // video through Sub2VideoPrepare.
      if (streamType != type && !(streamType == AVMEDIA_TYPE_SUBTITLE && type == AVMEDIA_TYPE_VIDEO))
        continue;
      // The colon after the file number is skipped, so ":a:0" is matched as the specifier "a:0". A
      // negative result is an invalid specifier and raises.
      const int r = FF().avformat_match_stream_specifier(s, st, *p == ':' ? p + 1 : p);
      if (r < 0) RaiseError(FormatAVError("check_stream_specifier", r));
      if (r == 1) {
        TInputStream* candidate =
            Finput_streams[std::size_t(Finput_files[std::size_t(fileIdx)]->ist_index) + i].get();
        // A stream the user discarded with the discard option is passed over, and the search goes
        // on to the next match.
        if (candidate->user_set_discard == AVDISCARD_ALL) continue;
        ist = candidate;
        break;
      }
    }
    if (ist == nullptr)
      RaiseErrorFmt("Stream specifier \"%s\" in filtergraph description %s matches no streams.", p,
                    fg.graph_desc->c_str());
  } else {
    // An unlabelled pad takes the first unused input stream of its kind.
    for (auto& candidate : Finput_streams) {
      if (candidate->user_set_discard == AVDISCARD_ALL) continue;
      if (candidate->dec_ctx->codec_type == type && candidate->discard) {
        ist = candidate.get();
        break;
      }
    }
    if (ist == nullptr)
      RaiseErrorFmt("Cannot find a matching stream for unlabeled input pad %d on filter %s", in->pad_idx,
                    in->filter_ctx->name);
  }
  // Marking the stream here makes the decoder run for it and makes the demuxer keep its packets.
  ist->discard = 0;
  ist->decoding_needed = 1;
  ist->st->discard = AVDISCARD_NONE;

  auto ifilter = std::make_unique<TInputFilter>();
  ifilter->ist = ist;
  ifilter->graph = &fg;
  ifilter->format = -1;
  ifilter->type_ = ist->st->codecpar->codec_type;
  // The record's name is what the stream-mapping log shows, for example "overlay" or
  // "anull:default".
  ifilter->name = DescribeFilterLink(in, true);
  ifilter->frame_queue = NewFrameQueue();
  if (ifilter->frame_queue == nullptr) RaiseError("av_fifo_alloc() failed");
  ist->filters.push_back(ifilter.get());
  fg.inputs.push_back(std::move(ifilter));
}

// Learns the pads of a "-filter_complex" description before streams are mapped. It creates one
// input record per input pad, bound at once to a stream. It also creates one output record per
// output pad, which keeps its pad until BindComplexOutput ties it to an output stream.
void TCustomFFmpegOpt::InitComplexFiltergraph(TFilterGraph& fg) {
  // Parsing builds the filters, which open their files: those they read join the run's, and those
  // they write are checked, first.
  const std::string refusal = FReadGuard.FilterGraphRefusal(*fg.graph_desc);
  // A non-empty refusal means the graph's files may not be opened, and the whole run stops before
  // parsing.
  if (!refusal.empty()) RaiseError(refusal);
  // Parse once, only to learn the graph's inputs and outputs.
  TFilterGraphPtr graph{FF().avfilter_graph_alloc()};
  if (graph == nullptr) RaiseError("av_mallocz() failed");
  // This graph is only parsed and never configured or run, so a single thread is enough.
  graph->nb_threads = 1;
  TFilterInOutPtr inputs;
  TFilterInOutPtr outputs;
  // Parsing fills two linked lists with the pads left unlinked in the description: the graph's
  // open inputs and outputs.
  const int ret = FF().avfilter_graph_parse2(graph.get(), fg.graph_desc->c_str(), OutPtr(inputs), OutPtr(outputs));
  if (ret < 0) RaiseError(FormatAVError("Error parsing filtergraph", ret));
  // The records are pushed in list order. BuildFiltergraph later reparses the same description and
  // pairs its pads with the records by position.
  for (AVFilterInOut* cur = inputs.get(); cur != nullptr; cur = cur->next) InitInputFilter(fg, cur);
  while (outputs != nullptr) {
    // Each output pad leaves the list as a record of its own.
    TFilterInOutPtr cur{outputs.release()};
    outputs.reset(cur->next);
    cur->next = nullptr;
    auto ofilter = std::make_unique<TOutputFilter>();
    ofilter->graph = &fg;
    ofilter->format = -1;
    ofilter->type_ = FF().avfilter_pad_get_type(cur->filter_ctx->output_pads, cur->pad_idx);
    ofilter->name = DescribeFilterLink(cur.get(), false);
    // out_tmp keeps the pad, whose label the output mapping uses to find this record.
    ofilter->out_tmp = std::move(cur);
    // The record keeps the pad until it is bound; the filter context it names dies with this graph,
    // so only its label and type are used later.
    fg.outputs.push_back(std::move(ofilter));
  }
  // The labels of out_tmp point into the graph's strings; keep copies in the pads instead.
  for (auto& ofilter : fg.outputs) ofilter->out_tmp->filter_ctx = nullptr;
}

// Only complex graphs that have no records yet are parsed, so a second call does not add duplicate
// records.
void TCustomFFmpegOpt::InitComplexFilters() {
  for (auto& fg : Ffiltergraphs)
    if (!FiltergraphIsSimple(*fg) && fg->inputs.empty() && fg->outputs.empty()) InitComplexFiltergraph(*fg);
}

// Ties an output record to the output stream it feeds, in both directions. It raises when that
// stream also asks for stream copy or for its own -vf/-af/-filter or -filter_script graph. Once
// bound, the parsed pad is no longer needed.
void TCustomFFmpegOpt::BindComplexOutput(TOutputFilter& ofilter, TOutputStream& ost) {
  ost.filter = &ofilter;
  ofilter.ost = &ost;
  if (ost.stream_copy)
    RaiseErrorFmt(
        "Streamcopy requested for output stream %d:%d, which is fed from a complex filtergraph. Filtering "
        "and "
        "streamcopy cannot be used together.",
        ost.file_index, ost.index);
  if (!ost.filters.empty() || !ost.filters_script.empty()) {
    const bool script = !ost.filters_script.empty();
    RaiseErrorFmt(
        "%s \"%s\" was specified through the %s option for output stream %d:%d, which is fed from a complex "
        "filtergraph.\n%s and -filter_complex cannot be used together for the same stream.",
        script ? "Filtergraph script" : "Filtergraph",
        script ? ost.filters_script.c_str() : ost.filters.c_str(),
        script ? "-filter_script" : "-vf/-af/-filter", ost.file_index, ost.index,
        script ? "-filter_script" : "-vf/-af/-filter");
  }
  // An output that is never bound keeps out_tmp and a null ost. ConfigureOutputFilter then reports
  // it as unconnected.
  ofilter.out_tmp.reset();
}

// --- Formats ----------------------------------------------------------------------------------

AVPixelFormat TCustomFFmpegOpt::ChoosePixelFmt(AVCodecContext* encCtx, const AVCodec* codec,
                                               AVPixelFormat target) {
  // Without an encoder or a list of formats, the requested format is passed through unchecked.
  if (codec == nullptr || codec->pix_fmts == nullptr) return target;
  const AVPixelFormat* p = CompliantPixFmts(encCtx, codec);
  const AVPixFmtDescriptor* desc = FF().av_pix_fmt_desc_get(target);
  // Alpha is guessed from an even component count. YUVA420P has 4 components and counts as alpha,
  // RGB24 has 3 and does not. An unknown format gives 0.
  const int hasAlpha = desc != nullptr ? desc->nb_components % 2 == 0 : 0;
  AVPixelFormat best = AV_PIX_FMT_NONE;
  // Each supported format is weighed against the best so far for closeness to the target. The loop
  // stops early on an exact match, which leaves p on the target.
  for (; *p != AV_PIX_FMT_NONE; p++) {
    best = FF().av_find_best_pix_fmt_of_2(best, *p, target, hasAlpha, nullptr);
    if (*p == target) break;
  }
  // Reaching the list's end means the target is unsupported. For example, a yuv444p target against
  // an encoder listing only yuv420p returns yuv420p with a warning.
  if (*p == AV_PIX_FMT_NONE) {
    // A NONE target is no request at all, so the best listed format is chosen silently.
    if (target != AV_PIX_FMT_NONE)
      Log(TLogLevel::llWarning,
          "Incompatible pixel format \"%s\" for codec \"%s\", auto-selecting format \"%s\"",
          FF().av_get_pix_fmt_name(target), codec->name, FF().av_get_pix_fmt_name(best));
    return best;
  }
  return target;
}

std::string TCustomFFmpegOpt::ChoosePixFmts(TOutputFilter& ofilter) {
  TOutputStream& ost = *ofilter.ost;
  // "-vstrict" reaches the context before its formats are chosen.
  if (const AVDictionaryEntry* strict = FF().av_dict_get(ost.encoder_opts.get(), "strict", nullptr, 0))
    FF().av_opt_set(ost.enc_ctx.get(), "strict", strict->value, 0);
  const AVPixelFormat requested =
      ost.enc_ctx->pix_fmt != AV_PIX_FMT_NONE ? ost.enc_ctx->pix_fmt : AVPixelFormat(ofilter.format);
  if (ost.keep_pix_fmt) {
    // Keeping the pixel format turns off the graph's automatic conversions. Configuration then
    // fails rather than converting, and the requested format, if any, is only named.
    FF().avfilter_graph_set_auto_convert(ofilter.graph->graph.get(), AVFILTER_AUTO_CONVERT_NONE);
    if (requested == AV_PIX_FMT_NONE) return {};
    return FF().av_get_pix_fmt_name(requested);
  }
  // A request becomes a single format name, after it is replaced by the closest supported format
  // when the encoder lacks it.
  if (requested != AV_PIX_FMT_NONE)
    return FF().av_get_pix_fmt_name(ChoosePixelFmt(ost.enc_ctx.get(), ost.enc, requested));
  if (ost.enc == nullptr || ost.enc->pix_fmts == nullptr) return {};
  const AVPixelFormat* p = CompliantPixFmts(ost.enc_ctx.get(), ost.enc);
  std::string list;
  // With no request, every format the encoder accepts is joined with '|'. MJPEG at normal
  // strictness gives "yuvj420p|yuvj422p|yuvj444p".
  for (; *p != AV_PIX_FMT_NONE; p++) {
    if (!list.empty()) list += '|';
    list += FF().av_get_pix_fmt_name(*p);
  }
  return list;
}

// Builds the sample_fmts value for the aformat filter: one format when ofilter.format holds one,
// otherwise every format the encoder lists joined with '|'. The result is empty when neither
// exists.
std::string TCustomFFmpegOpt::ChooseSampleFmts(TOutputFilter& ofilter) {
  const TOutputStream& ost = *ofilter.ost;
  const AVCodec* codec = ost.enc;
  // A sample format the user asked for is kept: an encoder that cannot take it refuses to open
  // ("Specified sample format s32 is invalid or not supported") rather than getting another.
  if (ofilter.format != AV_SAMPLE_FMT_NONE)
    return FF().av_get_sample_fmt_name(AVSampleFormat(ofilter.format));
  if (codec == nullptr || codec->sample_fmts == nullptr) return {};
  std::string list;
  for (const AVSampleFormat* p = codec->sample_fmts; *p != AV_SAMPLE_FMT_NONE; p++) {
    if (!list.empty()) list += '|';
    list += FF().av_get_sample_fmt_name(*p);
  }
  return list;
}

std::string TCustomFFmpegOpt::ChooseSampleRates(TOutputFilter& ofilter) {
  // A known rate is used alone. Otherwise the encoder's zero-terminated list is joined, for
  // example "44100|48000".
  if (ofilter.sample_rate > 0) return std::to_string(ofilter.sample_rate);
  const AVCodec* codec = ofilter.ost->enc;
  if (codec == nullptr || codec->supported_samplerates == nullptr) return {};
  std::string list;
  for (const int* p = codec->supported_samplerates; *p != 0; p++) {
    if (!list.empty()) list += '|';
    list += std::to_string(*p);
  }
  return list;
}

std::string TCustomFFmpegOpt::ChooseChannelLayouts(TOutputFilter& ofilter) {
  // A layout with an unspecified order is given only by its channel count, for example "2c" for 2
  // channels. Any other layout is given by its description.
  if (ofilter.ch_layout.nb_channels > 0) {
    if (ofilter.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
      return FormatStr("%dc", ofilter.ch_layout.nb_channels);
    return DescribeLayout(ofilter.ch_layout);
  }
  const AVCodec* codec = ofilter.ost->enc;
  if (codec == nullptr || codec->ch_layouts == nullptr) return {};
  std::string list;
  // The encoder's list ends in a layout with 0 channels.
  for (const AVChannelLayout* l = codec->ch_layouts; l->nb_channels != 0; l++) {
    if (!list.empty()) list += '|';
    list += DescribeLayout(*l);
  }
  return list;
}

// --- Configuration ----------------------------------------------------------------------------

bool TCustomFFmpegOpt::IfilterHasAllInputFormats(const TFilterGraph& fg) {
  // Subtitle and other inputs never carry a format, so only audio and video inputs can hold
  // configuration back.
  for (const auto& ifilter : fg.inputs)
    if (ifilter->format < 0 && (ifilter->type_ == AVMEDIA_TYPE_AUDIO || ifilter->type_ == AVMEDIA_TYPE_VIDEO))
      return false;
  return true;
}

// Copies an input's parameters from a decoded frame, so the buffer source is built to match what
// it will be fed. It returns a negative AVERROR when the layout copy or the hardware-frames
// reference fails.
int TCustomFFmpegOpt::IfilterParametersFromFrame(TInputFilter& ifilter, const AVFrame* frame) {
  // The old hardware-frames reference is dropped first, so a software frame that follows hardware
  // frames leaves none behind.
  ifilter.hw_frames_ctx.reset();
  ifilter.format = frame->format;
  ifilter.width = frame->width;
  ifilter.height = frame->height;
  ifilter.sample_aspect_ratio = frame->sample_aspect_ratio;
  ifilter.sample_rate = frame->sample_rate;
  // The previous layout is freed before the copy, since a custom-order layout owns a channel map.
  FF().av_channel_layout_uninit(&ifilter.ch_layout);
  const int ret = FF().av_channel_layout_copy(&ifilter.ch_layout, &frame->ch_layout);
  if (ret < 0) return ret;
  if (frame->hw_frames_ctx != nullptr) {
    ifilter.hw_frames_ctx.reset(FF().av_buffer_ref(frame->hw_frames_ctx));
    if (ifilter.hw_frames_ctx == nullptr) return AVERROR(ENOMEM);
  }
  return 0;
}

// Copies an input's parameters from the stream's codec parameters, with no hardware frames
// context, for use when no decoded frame gives them.
void TCustomFFmpegOpt::IfilterParametersFromCodecpar(TInputFilter& ifilter, const AVCodecParameters* par) {
  ifilter.hw_frames_ctx.reset();
  ifilter.format = par->format;
  ifilter.sample_rate = par->sample_rate;
  ifilter.width = par->width;
  ifilter.height = par->height;
  ifilter.sample_aspect_ratio = par->sample_aspect_ratio;
  FF().av_channel_layout_uninit(&ifilter.ch_layout);
  FF().av_channel_layout_copy(&ifilter.ch_layout, &par->ch_layout);
}

// Every filter pointer in the records points into the graph, so each is cleared before the graph
// and all its filter contexts are freed. No record is left pointing at a freed filter.
void TCustomFFmpegOpt::CleanupFiltergraph(TFilterGraph& fg) {
  for (auto& ofilter : fg.outputs) ofilter->filter = nullptr;
  for (auto& ifilter : fg.inputs) ifilter->filter = nullptr;
  fg.graph.reset();
}

void TCustomFFmpegOpt::FreeFiltergraph(TFilterGraph& fg) {
  // A sink holds the frame last peeked at (a video output's first frame, looked at before its
  // encoder opens) outside the graph's queues, and freeing the graph does not free it: an encoder
  // that failed to open would leave it behind. Taking a frame hands it over; it is dropped here.
  if (fg.graph != nullptr) {
    // One frame is allocated and reused for every sink. If that allocation fails, the sinks are
    // not drained.
    const TFramePtr dropped(FF().av_frame_alloc());
    for (auto& ofilter : fg.outputs) {
      if (ofilter->filter == nullptr || dropped == nullptr) continue;
      // With NO_REQUEST the sink hands over only a frame it already holds and does not pull new
      // frames through the graph.
      FF().av_buffersink_get_frame_flags(ofilter->filter, dropped.get(), AV_BUFFERSINK_FLAG_NO_REQUEST);
      FF().av_frame_unref(dropped.get());
    }
  }
  CleanupFiltergraph(fg);
}

// Creates a filter with the given option string and appends it to the chain. The instance is named
// instanceName, or the filter's own name when instanceName is empty. Any negative AVERROR from
// creating or linking is returned.
int TCustomFFmpegOpt::InsertFilter(TFilterGraph& fg, AVFilterContext** lastFilter, int* padIdx,
                                   const char* filterName, const std::string& args,
                                   const std::string& instanceName) {
  AVFilterContext* ctx = nullptr;
  const int ret = FF().avfilter_graph_create_filter(&ctx, FF().avfilter_get_by_name(filterName),
                                                    instanceName.empty() ? filterName : instanceName.c_str(),
                                                    args.c_str(), nullptr, fg.graph.get());
  if (ret < 0) return ret;
  return AppendToChain(ctx, lastFilter, padIdx);
}

int TCustomFFmpegOpt::InsertTrim(TFilterGraph& fg, int64_t startTime, int64_t duration,
                                 AVFilterContext** lastFilter, int* padIdx, const std::string& filterName) {
  // A duration of INT64_MAX together with a start of AV_NOPTS_VALUE means no limit, and the chain
  // is returned unchanged.
  if (duration == INT64_MAX && startTime == AV_NOPTS_VALUE) return 0;
  // The media type of the chain's current end selects "trim" for video or "atrim" for audio.
  const AVMediaType type = FF().avfilter_pad_get_type((*lastFilter)->output_pads, *padIdx);
  const char* name = type == AVMEDIA_TYPE_VIDEO ? "trim" : "atrim";
  const AVFilter* trim = FF().avfilter_get_by_name(name);
  if (trim == nullptr) {
    Log(TLogLevel::llError, "%s filter not present, cannot limit recording time.", name);
    return AVERROR_FILTER_NOT_FOUND;
  }
  // The filter is allocated uninitialised so that its options can be set before avfilter_init_str
  // runs.
  AVFilterContext* ctx = FF().avfilter_graph_alloc_filter(fg.graph.get(), trim, filterName.c_str());
  if (ctx == nullptr) return AVERROR(ENOMEM);
  int ret = 0;
  // The integer options take AV_TIME_BASE (microsecond) values, matching the start and recording
  // times, which are stored as integers.
  if (duration != INT64_MAX) ret = FF().av_opt_set_int(ctx, "durationi", duration, AV_OPT_SEARCH_CHILDREN);
  if (ret >= 0 && startTime != AV_NOPTS_VALUE)
    ret = FF().av_opt_set_int(ctx, "starti", startTime, AV_OPT_SEARCH_CHILDREN);
  if (ret < 0) {
    Log(TLogLevel::llError, "Error configuring the %s filter", name);
    return ret;
  }
  ret = FF().avfilter_init_str(ctx, nullptr);
  if (ret < 0) return ret;
  return AppendToChain(ctx, lastFilter, padIdx);
}

// Appends the input file's trim, if any, to an input chain and links the chain's end to the
// graph's parsed input pad.
int TCustomFFmpegOpt::FinishInputChain(TFilterGraph& fg, const TInputFile& f, AVFilterContext* lastFilter,
                                       int padIdx, const std::string& trimName, AVFilterInOut* in) {
  // The input's own time stamps already start at the seek point: trim from 0 drops what the
  // demuxer delivered before it (accurate seeking).
  int64_t tsoffset = 0;
  // With copied time stamps the frames keep their original times, so the trim start must be
  // absolute. For example, -ss 10 on a file starting at 1.4 s gives 11.4 s, or 10 s with
  // start_at_zero.
  if (Fcopy_ts) {
    tsoffset = f.start_time == AV_NOPTS_VALUE ? 0 : f.start_time;
    if (!Fstart_at_zero && f.ctx->start_time != AV_NOPTS_VALUE) tsoffset += f.ctx->start_time;
  }
  // A trim start is set only when a seek was asked for and accurate seeking is on. A recording
  // time alone still trims the duration.
  const int ret =
      InsertTrim(fg, (f.start_time == AV_NOPTS_VALUE || !f.accurate_seek) ? AV_NOPTS_VALUE : tsoffset,
                 f.recording_time, &lastFilter, &padIdx, trimName);
  if (ret < 0) return ret;
  return FF().avfilter_link(lastFilter, unsigned(padIdx), in->filter_ctx, unsigned(in->pad_idx));
}

int TCustomFFmpegOpt::FinishOutputChain(TFilterGraph& fg, const TOutputFile& of, TOutputFilter& ofilter,
                                        AVFilterContext* lastFilter, int padIdx,
                                        const std::string& trimName) {
  // The output file's start time and recording time limit each stream fed from this chain.
  const int ret = InsertTrim(fg, of.start_time, of.recording_time, &lastFilter, &padIdx, trimName);
  if (ret < 0) return ret;
  // The sink has a single input pad, pad 0.
  return FF().avfilter_link(lastFilter, unsigned(padIdx), ofilter.filter, 0);
}

int TCustomFFmpegOpt::ConfigureInputVideoFilter(TFilterGraph& fg, TInputFilter& ifilter, AVFilterInOut* in) {
  TInputStream* ist = ifilter.ist;
  const TInputFile& f = *Finput_files[std::size_t(ist->file_index)];
  if (ist->dec_ctx->codec_type == AVMEDIA_TYPE_AUDIO) {
    Log(TLogLevel::llError, "Cannot connect video filter to audio input");
    return AVERROR(EINVAL);
  }
  if (ist->dec_ctx->codec_type == AVMEDIA_TYPE_SUBTITLE) {
    // A subtitle input must first be prepared by Sub2VideoPrepare, and a failure there stops the
    // buffer source from being made.
    const int ret = Sub2VideoPrepare(*ist, ifilter);
    if (ret < 0) return ret;
  }
  // With a forced input rate the frames carry frame counts as time stamps.
  const AVRational tb = ist->framerate.num ? av_inv_q(ist->framerate) : ist->st->time_base;
  AVRational fr = ist->framerate;
  // A rate that cannot be guessed has a zero part, and then frame_rate is left out of the
  // arguments.
  if (fr.num == 0) fr = FF().av_guess_frame_rate(f.ctx.get(), ist->st, nullptr);
  AVRational sar = ifilter.sample_aspect_ratio;
  // A denominator of 0 is not a valid ratio, so it becomes 0/1, the value for an unknown aspect
  // ratio.
  if (sar.den == 0) sar = AVRational{0, 1};
  std::string args =
      FormatStr("video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d", ifilter.width,
                ifilter.height, ifilter.format, tb.num, tb.den, sar.num, sar.den);
  if (fr.num && fr.den) args += FormatStr(":frame_rate=%d/%d", fr.num, fr.den);
  const std::string name =
      FormatStr("graph %d input from stream %d:%d", fg.index, ist->file_index, ist->st->index);
  int ret = FF().avfilter_graph_create_filter(&ifilter.filter, FF().avfilter_get_by_name("buffer"),
                                              name.c_str(), args.c_str(), nullptr, fg.graph.get());
  if (ret < 0) return ret;
  // A source fed with hardware frames must know their frames context. av_buffersrc_parameters_set
  // takes its own reference, and the parameters struct only borrows this one.
  if (ifilter.hw_frames_ctx != nullptr) {
    const TMemoryPtr<AVBufferSrcParameters> par{FF().av_buffersrc_parameters_alloc()};
    if (par == nullptr) return AVERROR(ENOMEM);
    par->hw_frames_ctx = ifilter.hw_frames_ctx.get();
    ret = FF().av_buffersrc_parameters_set(ifilter.filter, par.get());
    if (ret < 0) return ret;
  }
  AVFilterContext* lastFilter = ifilter.filter;
  int padIdx = 0;

  // Rotations within 1 degree of 90, 180 or 270 use transpose or a pair of flips. Any other angle
  // beyond 1 degree uses rotate, with 45 giving "45.000000*PI/180". Angles within 1 degree of 0
  // add nothing.
  if (ist->autorotate) {
    const double theta = GetRotation(ist->st);
    if (std::fabs(theta - 90) < 1.0) {
      ret = InsertFilter(fg, &lastFilter, &padIdx, "transpose", "clock");
    } else if (std::fabs(theta - 180) < 1.0) {
      ret = InsertFilter(fg, &lastFilter, &padIdx, "hflip", "");
      if (ret >= 0) ret = InsertFilter(fg, &lastFilter, &padIdx, "vflip", "");
    } else if (std::fabs(theta - 270) < 1.0) {
      ret = InsertFilter(fg, &lastFilter, &padIdx, "transpose", "cclock");
    } else if (std::fabs(theta) > 1.0) {
      ret = InsertFilter(fg, &lastFilter, &padIdx, "rotate", FormatStr("%f*PI/180", theta));
    }
    if (ret < 0) return ret;
  }
  if (Fdo_deinterlace) {
    // The deinterlacer is named after its input stream, for example "deinterlace_in_0_1".
    ret = InsertFilter(fg, &lastFilter, &padIdx, "yadif", "",
                       FormatStr("deinterlace_in_%d_%d", ist->file_index, ist->st->index));
    if (ret < 0) return ret;
  }
  return FinishInputChain(fg, f, lastFilter, padIdx,
                          FormatStr("trim_in_%d_%d", ist->file_index, ist->st->index), in);
}

int TCustomFFmpegOpt::ConfigureInputAudioFilter(TFilterGraph& fg, TInputFilter& ifilter, AVFilterInOut* in) {
  TInputStream* ist = ifilter.ist;
  const TInputFile& f = *Finput_files[std::size_t(ist->file_index)];
  if (ist->dec_ctx->codec_type != AVMEDIA_TYPE_AUDIO) {
    Log(TLogLevel::llError, "Cannot connect audio filter to non audio input");
    return AVERROR(EINVAL);
  }
  // The time base is one sample. At 48000 Hz the arguments begin
  // "time_base=1/48000:sample_rate=48000".
  std::string args =
      FormatStr("time_base=%d/%d:sample_rate=%d:sample_fmt=%s", 1, ifilter.sample_rate, ifilter.sample_rate,
                FF().av_get_sample_fmt_name(AVSampleFormat(ifilter.format)));
  // An ordered, valid layout is passed by description. Otherwise only the channel count is passed,
  // for example ":channels=6".
  if (ifilter.ch_layout.order != AV_CHANNEL_ORDER_UNSPEC && FF().av_channel_layout_check(&ifilter.ch_layout))
    args += ":channel_layout=" + DescribeLayout(ifilter.ch_layout);
  else
    args += FormatStr(":channels=%d", ifilter.ch_layout.nb_channels);
  const std::string name = FormatStr("graph_%d_in_%d_%d", fg.index, ist->file_index, ist->st->index);
  int ret = FF().avfilter_graph_create_filter(&ifilter.filter, FF().avfilter_get_by_name("abuffer"),
                                              name.c_str(), args.c_str(), nullptr, fg.graph.get());
  if (ret < 0) return ret;
  AVFilterContext* lastFilter = ifilter.filter;
  int padIdx = 0;

  if (Faudio_sync_method > 0) {
    std::string resampleArgs = FormatStr("async=%d", Faudio_sync_method);
    // 0.1 is the default threshold; any other value is passed as min_hard_comp.
    if (Faudio_drift_threshold != 0.1f)
      resampleArgs += FormatStr(":min_hard_comp=%f", double(Faudio_drift_threshold));
    if (!fg.reconfiguration) resampleArgs += ":first_pts=0";
    Log(TLogLevel::llWarning, "%s is forwarded to lavfi similarly to -af %s=%s.", "-async", "aresample",
        resampleArgs.c_str());
    if ((ret = InsertFilter(fg, &lastFilter, &padIdx, "aresample", resampleArgs)) < 0) return ret;
  }
  // 256 is unity gain, and each value is scaled by 1/256, so 512 becomes volume "2.000000".
  if (Faudio_volume != 256) {
    Log(TLogLevel::llWarning, "-vol has been deprecated. Use the volume audio filter instead.");
    if ((ret = InsertFilter(fg, &lastFilter, &padIdx, "volume", FormatStr("%f", Faudio_volume / 256.0))) < 0)
      return ret;
  }
  return FinishInputChain(fg, f, lastFilter, padIdx,
                          FormatStr("trim for input stream %d:%d", ist->file_index, ist->st->index), in);
}

int TCustomFFmpegOpt::ConfigureInputFilter(TFilterGraph& fg, TInputFilter& ifilter, AVFilterInOut* in) {
  // Without a decoder the stream yields no frames to filter, so configuration fails.
  if (ifilter.ist->avdec == nullptr) {
    Log(TLogLevel::llError, "No decoder for stream #%d:%d, filtering impossible", ifilter.ist->file_index,
        ifilter.ist->st->index);
    return AVERROR_DECODER_NOT_FOUND;
  }
  // InitInputFilter raises for pad types other than audio and video, so the default branch is not
  // reached.
  switch (FF().avfilter_pad_get_type(in->filter_ctx->input_pads, in->pad_idx)) {
    case AVMEDIA_TYPE_VIDEO:
      return ConfigureInputVideoFilter(fg, ifilter, in);
    case AVMEDIA_TYPE_AUDIO:
      return ConfigureInputAudioFilter(fg, ifilter, in);
    default:
      RaiseError("Never occur");
  }
}

int TCustomFFmpegOpt::ConfigureOutputVideoFilter(TFilterGraph& fg, TOutputFilter& ofilter,
                                                 AVFilterInOut* out) {
  TOutputStream& ost = *ofilter.ost;
  const TOutputFile& of = *Foutput_files[std::size_t(ost.file_index)];
  // The chain starts at the graph's open output pad. The sink is made first but is linked last,
  // after the scale, format and trim filters.
  AVFilterContext* lastFilter = out->filter_ctx;
  int padIdx = out->pad_idx;
  const std::string name = FormatStr("out_%d_%d", ost.file_index, ost.index);
  int ret = FF().avfilter_graph_create_filter(&ofilter.filter, FF().avfilter_get_by_name("buffersink"),
                                              name.c_str(), nullptr, nullptr, fg.graph.get());
  if (ret < 0) return ret;

  // Scaling is added when a width or height is set and autoscale is on. The scaler options follow
  // the size, for example "1280:720:flags=bicubic".
  if ((ofilter.width || ofilter.height) && ost.autoscale) {
    std::string args = FormatStr("%d:%d", ofilter.width, ofilter.height);
    const AVDictionaryEntry* e = nullptr;
    while ((e = FF().av_dict_get(ost.sws_dict.get(), "", e, AV_DICT_IGNORE_SUFFIX)) != nullptr)
      args += FormatStr(":%s=%s", e->key, e->value);
    ret = InsertFilter(fg, &lastFilter, &padIdx, "scale", args,
                       FormatStr("scaler_out_%d_%d", ost.file_index, ost.index));
    if (ret < 0) return ret;
  }
  // An empty list adds no format filter, and the sink then takes whatever format the graph
  // negotiates.
  const std::string pixFmts = ChoosePixFmts(ofilter);
  if (!pixFmts.empty()) {
    ret = InsertFilter(fg, &lastFilter, &padIdx, "format", pixFmts,
                       FormatStr("format_output_%d_%d", ost.file_index, ost.index));
    if (ret < 0) return ret;
  }
  return FinishOutputChain(fg, of, ofilter, lastFilter, padIdx,
                           FormatStr("trim_out_%d_%d", ost.file_index, ost.index));
}

int TCustomFFmpegOpt::ConfigureOutputAudioFilter(TFilterGraph& fg, TOutputFilter& ofilter,
                                                 AVFilterInOut* out) {
  TOutputStream& ost = *ofilter.ost;
  const TOutputFile& of = *Foutput_files[std::size_t(ost.file_index)];
  AVFilterContext* lastFilter = out->filter_ctx;
  int padIdx = out->pad_idx;
  const std::string name = FormatStr("out_%d_%d", ost.file_index, ost.index);
  int ret = FF().avfilter_graph_create_filter(&ofilter.filter, FF().avfilter_get_by_name("abuffersink"),
                                              name.c_str(), nullptr, nullptr, fg.graph.get());
  if (ret < 0) return ret;
  // The sink takes any channel count, so the aformat filter alone sets the channel constraint.
  if ((ret = FF().av_opt_set_int(ofilter.filter, "all_channel_counts", 1, AV_OPT_SEARCH_CHILDREN)) < 0)
    return ret;

  // The -map_channel entries become a pan filter over the default layout for their count. The map
  // {1,0} gives "0x3|c0=c1|c1=c0", and any entry of -1 adds no term.
  if (!ost.audio_channels_map.empty()) {
    AVChannelLayout layout{};
    FF().av_channel_layout_default(&layout, int(ost.audio_channels_map.size()));
    std::string args = layout.order == AV_CHANNEL_ORDER_NATIVE ? FormatStr("0x%" PRIx64, layout.u.mask)
                                                               : FormatStr("%dc", layout.nb_channels);
    FF().av_channel_layout_uninit(&layout);
    for (std::size_t i = 0; i < ost.audio_channels_map.size(); i++)
      if (ost.audio_channels_map[i] != -1) args += FormatStr("|c%d=c%d", int(i), ost.audio_channels_map[i]);
    Log(TLogLevel::llWarning, "%s is forwarded to lavfi similarly to -af %s=%s.", "-map_channel", "pan",
        args.c_str());
    if ((ret = InsertFilter(fg, &lastFilter, &padIdx, "pan", args)) < 0) return ret;
  }

  const std::string sampleFmts = ChooseSampleFmts(ofilter);
  const std::string sampleRates = ChooseSampleRates(ofilter);
  const std::string channelLayouts = ChooseChannelLayouts(ofilter);
  // Each non-empty part is followed by ':', for example
  // "sample_fmts=fltp:sample_rates=44100|48000:". Since at least one part exists, pop_back leaves
  // the string non-empty and drops the trailing colon.
  if (!sampleFmts.empty() || !sampleRates.empty() || !channelLayouts.empty()) {
    std::string args;
    if (!sampleFmts.empty()) args += "sample_fmts=" + sampleFmts + ":";
    if (!sampleRates.empty()) args += "sample_rates=" + sampleRates + ":";
    if (!channelLayouts.empty()) args += "channel_layouts=" + channelLayouts + ":";
    args.pop_back();
    ret = InsertFilter(fg, &lastFilter, &padIdx, "aformat", args,
                       FormatStr("format_output_%d_%d", ost.file_index, ost.index));
    if (ret < 0) return ret;
  }
  // apad is inserted only when -shortest is on and the output file has a video stream.
  if (ost.apad.has_value() && of.shortest) {
    bool hasVideo = false;
    for (unsigned i = 0; i < of.ctx->nb_streams; i++)
      if (of.ctx->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) hasVideo = true;
    if (hasVideo) {
      Log(TLogLevel::llWarning, "%s is forwarded to lavfi similarly to -af %s=%s.", "-apad", "apad",
          ost.apad->c_str());
      if ((ret = InsertFilter(fg, &lastFilter, &padIdx, "apad", *ost.apad)) < 0) return ret;
    }
  }
  return FinishOutputChain(fg, of, ofilter, lastFilter, padIdx,
                           FormatStr("trim for output stream %d:%d", ost.file_index, ost.index));
}

int TCustomFFmpegOpt::ConfigureOutputFilter(TFilterGraph& fg, TOutputFilter& ofilter, AVFilterInOut* out) {
  // An output whose label no output stream took was never bound, so configuration fails.
  if (ofilter.ost == nullptr) {
    Log(TLogLevel::llFatal, "Filter %s has an unconnected output", ofilter.name.c_str());
    return AVERROR(EINVAL);
  }
  switch (FF().avfilter_pad_get_type(out->filter_ctx->output_pads, out->pad_idx)) {
    case AVMEDIA_TYPE_VIDEO:
      return ConfigureOutputVideoFilter(fg, ofilter, out);
    case AVMEDIA_TYPE_AUDIO:
      return ConfigureOutputAudioFilter(fg, ofilter, out);
    default:
      RaiseError("Never occur");
  }
}

// Builds or rebuilds a graph and, on failure, frees whatever part of it was made. The records are
// then left with null filters, ready for another try.
int TCustomFFmpegOpt::ConfigureFiltergraph(TFilterGraph& fg) {
  const int ret = BuildFiltergraph(fg);
  // A graph that failed to configure is not kept half made.
  if (ret < 0) CleanupFiltergraph(fg);
  return ret;
}

int TCustomFFmpegOpt::BuildFiltergraph(TFilterGraph& fg) {
  // The description is copied first because CleanupFiltergraph frees the old graph before parsing
  // again.
  const bool simple = FiltergraphIsSimple(fg);
  const std::string graphDesc = simple ? fg.outputs[0]->ost->avfilter : *fg.graph_desc;
  // On a parameter change this frees the old graph and every filter pointer into it before the new
  // graph replaces it.
  CleanupFiltergraph(fg);
  fg.graph.reset(FF().avfilter_graph_alloc());
  if (fg.graph == nullptr) return AVERROR(ENOMEM);

  TFilterInOutPtr inputs;
  TFilterInOutPtr outputs;

  if (simple) {
    TOutputStream& ost = *fg.outputs[0]->ost;
    fg.graph->nb_threads = Ffilter_nbthreads;
    std::string args;
    const AVDictionaryEntry* e = nullptr;
    // The scaler options are joined as "key=value:key=value" with the trailing colon dropped.
    // scale_sws_opts is freed together with the graph, so it must come from av_strdup.
    while ((e = FF().av_dict_get(ost.sws_dict.get(), "", e, AV_DICT_IGNORE_SUFFIX)) != nullptr)
      args += FormatStr("%s=%s:", e->key, e->value);
    if (!args.empty()) args.pop_back();
    // The scaler options go through the graph (the buffer source's sws_param is deprecated).
    fg.graph->scale_sws_opts = FF().av_strdup(args.c_str());
    args.clear();
    while ((e = FF().av_dict_get(ost.swr_opts.get(), "", e, AV_DICT_IGNORE_SUFFIX)) != nullptr)
      args += FormatStr("%s=%s:", e->key, e->value);
    if (!args.empty()) args.pop_back();
    FF().av_opt_set(fg.graph.get(), "aresample_swr_opts", args.c_str(), 0);
    // A threads setting among the encoder options also sets the graph's threads.
    if ((e = FF().av_dict_get(ost.encoder_opts.get(), "threads", nullptr, 0)) != nullptr)
      FF().av_opt_set(fg.graph.get(), "threads", e->value, 0);
  } else {
    fg.graph->nb_threads = Ffilter_complex_nbthreads;
  }

  int ret = FF().avfilter_graph_parse2(fg.graph.get(), graphDesc.c_str(), OutPtr(inputs), OutPtr(outputs));
  if (ret < 0) return ret;

  // A device named for the filters wins over the generic hardware device. Each filter receives its
  // own reference.
  AVBufferRef* hwDevice = Ffilter_hw_device != nullptr ? Ffilter_hw_device->device_ref.get() : Fhw_device_ctx.get();
  if (hwDevice != nullptr) {
    for (unsigned i = 0; i < fg.graph->nb_filters; i++) {
      fg.graph->filters[i]->hw_device_ctx = FF().av_buffer_ref(hwDevice);
      if (fg.graph->filters[i]->hw_device_ctx == nullptr) return AVERROR(ENOMEM);
    }
  }

  // A simple graph must leave exactly one input and one output open. For example, "split" leaves 1
  // input and 2 outputs, reported as "1" and ">1".
  if (simple &&
      (inputs == nullptr || inputs->next != nullptr || outputs == nullptr || outputs->next != nullptr)) {
    const char* numInputs = inputs == nullptr ? "0" : inputs->next != nullptr ? ">1" : "1";
    const char* numOutputs = outputs == nullptr ? "0" : outputs->next != nullptr ? ">1" : "1";
    Log(TLogLevel::llError,
        "Simple filtergraph \"%s\" was expected to have exactly 1 input and 1 output. However, it had %s "
        "input(s) and "
        "%s output(s). Please adjust, or use a complex filtergraph (-filter_complex) instead.",
        graphDesc.c_str(), numInputs, numOutputs);
    return AVERROR(EINVAL);
  }

  // Parsed pads are paired with records by position. More pads than records is an error, since the
  // records come from an earlier parse of the same description.
  int i = 0;
  for (AVFilterInOut* cur = inputs.get(); cur != nullptr; cur = cur->next, i++) {
    if (std::size_t(i) >= fg.inputs.size()) return AVERROR(EINVAL);
    if ((ret = ConfigureInputFilter(fg, *fg.inputs[std::size_t(i)], cur)) < 0) return ret;
  }
  // The pad lists are no longer needed once every pad is linked. The filters stay owned by the
  // graph.
  inputs.reset();
  i = 0;
  for (AVFilterInOut* cur = outputs.get(); cur != nullptr; cur = cur->next, i++) {
    if (std::size_t(i) >= fg.outputs.size()) return AVERROR(EINVAL);
    if ((ret = ConfigureOutputFilter(fg, *fg.outputs[std::size_t(i)], cur)) < 0) return ret;
  }
  outputs.reset();

  // With automatic conversion off, configuration fails wherever linked filters agree on no format,
  // instead of inserting a converter.
  if (!Fauto_conversion_filters)
    FF().avfilter_graph_set_auto_convert(fg.graph.get(), AVFILTER_AUTO_CONVERT_NONE);
  // Configuration negotiates formats, rates and layouts across the whole graph, and only after it
  // can the sinks report them.
  if ((ret = FF().avfilter_graph_config(fg.graph.get(), nullptr)) < 0) return ret;

  // Keep what the sinks chose, so a rebuilt graph delivers the same to the opened encoders.
  for (auto& ofilter : fg.outputs) {
    AVFilterContext* sink = ofilter->filter;
    ofilter->format = FF().av_buffersink_get_format(sink);
    ofilter->width = FF().av_buffersink_get_w(sink);
    ofilter->height = FF().av_buffersink_get_h(sink);
    ofilter->sample_rate = FF().av_buffersink_get_sample_rate(sink);
    // The old layout is freed before the sink's layout replaces it.
    FF().av_channel_layout_uninit(&ofilter->ch_layout);
    FF().av_buffersink_get_ch_layout(sink, &ofilter->ch_layout);
  }
  // From now on the graph counts as reconfigured, so later rebuilds leave out aresample's
  // first_pts.
  fg.reconfiguration = 1;

  for (auto& ofilter : fg.outputs) {
    TOutputStream& ost = *ofilter->ost;
    if (ost.enc == nullptr) {
      Log(TLogLevel::llError, "Encoder (codec %s) not found for output stream #%d:%d",
          FF().avcodec_get_name(ost.st->codecpar->codec_id), ost.file_index, ost.index);
      return AVERROR(EINVAL);
    }
    // An audio encoder that needs fixed-size frames gets them from the sink, for example 1024
    // samples per frame for AAC.
    if (ost.enc->type == AVMEDIA_TYPE_AUDIO && !(ost.enc->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) &&
        ost.enc_ctx->frame_size > 0)
      FF().av_buffersink_set_frame_size(ofilter->filter, unsigned(ost.enc_ctx->frame_size));
  }

  // Frames that arrived before every input knew its format, then the inputs that already ended.
  for (auto& ifilter : fg.inputs) {
    AVFrame* queued = nullptr;
    // TFramePtr frees each frame after it is handed to the source, and also when adding fails and
    // the function returns early.
    while (FF().av_fifo_read(ifilter->frame_queue.get(), &queued, 1) >= 0) {
      const TFramePtr frame{queued};
      ret = FF().av_buffersrc_add_frame(ifilter->filter, frame.get());
      if (ret < 0) return ret;
    }
  }
  for (auto& ifilter : fg.inputs) {
    // End of stream is signalled with a null frame, and only after the queued frames have been
    // sent, so none of them are lost.
    if (ifilter->eof) {
      ret = FF().av_buffersrc_add_frame(ifilter->filter, nullptr);
      if (ret < 0) return ret;
    }
  }
  // Subtitles that were decoded before the graph existed.
  for (auto& ifilter : fg.inputs) {
    TInputStream* ist = ifilter->ist;
    // Only subtitle inputs turned into video have a subtitle queue and a frame to draw on.
    if (ist->sub2video.sub_queue == nullptr || ist->sub2video.frame == nullptr) continue;
    TSubtitleValue sub;
    while (FF().av_fifo_read(ist->sub2video.sub_queue.get(), &sub.Plain(), 1) >= 0) {
      // Each queued subtitle is drawn with no time stamp given, then freed before the next one is
      // read.
      Sub2VideoUpdate(*ist, &sub, AV_NOPTS_VALUE);
      ClearSubtitle(&sub);
    }
  }
  return 0;
}

}  // namespace media
