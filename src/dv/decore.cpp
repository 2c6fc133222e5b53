// decore on libavcodec: each instance owns an MPEG-4 Part 2 decoder context, a colour
// converter to B, G, R, A and, when a post-processing level is set, a deblocking/deringing
// filter whose output planes and quantiser table live in the caller's buffers.
#include "dv/decore.h"

#include <cstring>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/video_enc_params.h>
#include <libpostproc/postprocess.h>
#include <libswscale/swscale.h>
}

namespace {

// The caller's buffers, in decore_memoryt order: the post-processed planes, the quantiser of
// every macroblock, and the converted picture at a row length the converter can write whole.
enum { BUF_LUMA, BUF_CB, BUF_CR, BUF_QP, BUF_PICTURE };

// The colour converter's fast path writes rows in runs of 16 pixels: a row length that is not
// a multiple of 16 would be overrun (and its last pixels left unwritten). Such pictures are
// converted into BUF_PICTURE at a rounded-up row length and copied out.
enum { CONVERT_RUN = 16 };

// Levels from which each filter is on.
enum { LEVEL_DEBLOCK = 1, LEVEL_DERING = 50 };

// The post-processing filters need whole 8 x 8 blocks to work on; smaller pictures skip them.
// On a plane of fewer than 16 rows (the chroma planes of a 16-row picture) they also read the
// row above the plane: each plane's buffer starts with one spare row, and the plane behind it.
enum { PP_MIN_SIDE = 16, PP_ROW_ABOVE = 1 };

struct planest {
  int lumaStride, lumaRows, chromaStride, chromaRows, mbWidth, mbHeight, pictureStride;
};

planest planesFor(int width, int height) {
  planest p;
  p.lumaStride = (width + 31) & ~31;
  p.lumaRows = (height + 15) & ~15;
  p.chromaStride = p.lumaStride / 2;
  p.chromaRows = p.lumaRows / 2;
  p.mbWidth = (width + 15) / 16;
  p.mbHeight = (height + 15) / 16;
  p.pictureStride = (width + CONVERT_RUN - 1) / CONVERT_RUN * CONVERT_RUN;
  return p;
}

struct instancet {
  const void* handle = nullptr;
  decore_paramt* param = nullptr;  // the record given at start (selection checks it)
  int width = 0, height = 0;
  planest planes{};
  uint8_t* buffers[DECORE_BUFFERS] = {};
  AVCodecContext* codec = nullptr;
  AVFrame* frame = nullptr;
  AVFrame* spare = nullptr;  // a later picture of the same packet
  AVPacket* packet = nullptr;
  AVBufferRef* stream = nullptr;  // padded copy of the compressed frame
  SwsContext* convert = nullptr;
  pp_context* ppContext = nullptr;
  pp_mode* ppMode = nullptr;
  int level = 0;

  ~instancet() {
    if (ppMode) pp_free_mode(ppMode);
    if (ppContext) pp_free_context(ppContext);
    sws_freeContext(convert);
    av_buffer_unref(&stream);
    av_packet_free(&packet);
    av_frame_free(&spare);
    av_frame_free(&frame);
    avcodec_free_context(&codec);
  }
};

// Instances by handle; the selected one takes the frames. Main thread only.
std::vector<std::unique_ptr<instancet>> instances;
instancet* selected = nullptr;

instancet* findInstance(const void* handle) {
  for (auto& in : instances)
    if (in->handle == handle) return in.get();
  return nullptr;
}

void releaseInstance(const void* handle) {
  for (size_t i = 0; i < instances.size(); ++i)
    if (instances[i]->handle == handle) {
      if (selected == instances[i].get()) selected = nullptr;
      instances.erase(instances.begin() + static_cast<long>(i));
      return;
    }
}

bool sidesValid(const decore_paramt* p) {
  return p && p->width >= 1 && p->width <= DECORE_MAX_SIDE && p->height >= 1 && p->height <= DECORE_MAX_SIDE;
}

int memoryNeeds(decore_paramt* param, decore_memoryt* out) {
  if (!sidesValid(param) || !out) return DECORE_ERR_PARAM;
  planest p = planesFor(param->width, param->height);
  std::memset(out, 0, sizeof *out);
  out->sizes[BUF_LUMA] = p.lumaStride * (p.lumaRows + PP_ROW_ABOVE);
  out->sizes[BUF_CB] = p.chromaStride * (p.chromaRows + PP_ROW_ABOVE);
  out->sizes[BUF_CR] = p.chromaStride * (p.chromaRows + PP_ROW_ABOVE);
  out->sizes[BUF_QP] = p.mbWidth * p.mbHeight;
  out->sizes[BUF_PICTURE] = p.pictureStride * param->height * 4;
  return DECORE_OK;
}

int start(const void* handle, decore_paramt* param) {
  if (!sidesValid(param)) return DECORE_ERR_PARAM;
  if (param->outputFormat != DECORE_FORMAT_BGRA) return DECORE_ERR_FORMAT;
  for (int i = BUF_LUMA; i <= BUF_PICTURE; ++i)
    if (!param->buffers[i]) return DECORE_ERR_PARAM;
  // A handle started again (a video loaded anew at the same place) begins afresh.
  releaseInstance(handle);
  // The decoder's own chatter about damaged streams is not wanted: results report failures.
  av_log_set_level(AV_LOG_QUIET);

  auto in = std::make_unique<instancet>();
  in->handle = handle;
  in->param = param;
  in->width = param->width;
  in->height = param->height;
  in->planes = planesFor(param->width, param->height);
  for (int i = 0; i < DECORE_BUFFERS; ++i) in->buffers[i] = static_cast<uint8_t*>(param->buffers[i]);

  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG4);
  if (!codec) return DECORE_ERR_DECODER;
  in->codec = avcodec_alloc_context3(codec);
  in->frame = av_frame_alloc();
  in->spare = av_frame_alloc();
  in->packet = av_packet_alloc();
  if (!in->codec || !in->frame || !in->spare || !in->packet) return DECORE_ERR_DECODER;
  // One frame in, its picture out: no frame threads, no delay.
  in->codec->thread_count = 1;
  in->codec->flags |= AV_CODEC_FLAG_LOW_DELAY;
  // The per-macroblock quantisers feed the post-processing filters.
  in->codec->export_side_data |= AV_CODEC_EXPORT_DATA_VIDEO_ENC_PARAMS;
  if (avcodec_open2(in->codec, codec, nullptr) < 0) return DECORE_ERR_DECODER;
  instances.push_back(std::move(in));
  return DECORE_OK;
}

int setPostProcessing(instancet* in, const decore_postproct* pp) {
  if (!pp || pp->level < 0 || pp->level > DECORE_LEVEL_MAX) return DECORE_ERR_PARAM;
  if (in->ppMode) pp_free_mode(in->ppMode);
  in->ppMode = nullptr;
  in->level = pp->level;
  if (pp->level < LEVEL_DEBLOCK || in->width < PP_MIN_SIDE || in->height < PP_MIN_SIDE) return DECORE_OK;
  // Filters named without the "a" suffix are always on; the quality then does not matter.
  const char* filters = pp->level >= LEVEL_DERING ? "hb,vb,dr" : "hb,vb";
  in->ppMode = pp_get_mode_by_name_and_quality(filters, PP_QUALITY_MAX);
  if (!in->ppMode) return DECORE_ERR_DECODER;
  if (!in->ppContext) in->ppContext = pp_get_context(in->width, in->height, PP_CPU_CAPS_AUTO | PP_FORMAT_420);
  if (!in->ppContext) return DECORE_ERR_DECODER;
  return DECORE_OK;
}

// The quantiser of every macroblock, into the caller's table; false when the decoder did not
// export them (the filters then have nothing to go by and are skipped).
bool quantisers(instancet* in, const AVFrame* f) {
  const AVFrameSideData* sd = av_frame_get_side_data(f, AV_FRAME_DATA_VIDEO_ENC_PARAMS);
  if (!sd) return false;
  AVVideoEncParams* par = reinterpret_cast<AVVideoEncParams*>(sd->data);
  if (par->type != AV_VIDEO_ENC_PARAMS_MPEG2) return false;
  const planest& p = in->planes;
  int8_t* table = reinterpret_cast<int8_t*>(in->buffers[BUF_QP]);
  std::memset(table, 0, static_cast<size_t>(p.mbWidth * p.mbHeight));
  for (unsigned i = 0; i < par->nb_blocks; ++i) {
    const AVVideoBlockParams* b = av_video_enc_params_block(par, i);
    int mx = b->src_x / 16, my = b->src_y / 16;
    if (mx < 0 || my < 0 || mx >= p.mbWidth || my >= p.mbHeight) continue;
    int q = par->qp + b->delta_qp;
    table[my * p.mbWidth + mx] = static_cast<int8_t>(q < 1 ? 1 : q > 127 ? 127 : q);
  }
  return true;
}

int render(instancet* in, const AVFrame* f, const decore_framet* fr) {
  const uint8_t* src[4] = {f->data[0], f->data[1], f->data[2], nullptr};
  int srcStride[4] = {f->linesize[0], f->linesize[1], f->linesize[2], 0};
  if (in->ppMode && f->format == AV_PIX_FMT_YUV420P && quantisers(in, f)) {
    const planest& p = in->planes;
    uint8_t* dst[3] = {in->buffers[BUF_LUMA] + p.lumaStride * PP_ROW_ABOVE,
                       in->buffers[BUF_CB] + p.chromaStride * PP_ROW_ABOVE,
                       in->buffers[BUF_CR] + p.chromaStride * PP_ROW_ABOVE};
    int dstStride[3] = {p.lumaStride, p.chromaStride, p.chromaStride};
    // The exported quantisers are on the MPEG-2 scale (twice MPEG-4's).
    pp_postprocess(src, srcStride, dst, dstStride, in->width, in->height,
                   reinterpret_cast<const int8_t*>(in->buffers[BUF_QP]), p.mbWidth, in->ppMode, in->ppContext,
                   f->pict_type | PP_PICT_TYPE_QP2);
    for (int i = 0; i < 3; ++i) src[i] = dst[i], srcStride[i] = dstStride[i];
  }
  in->convert = sws_getCachedContext(in->convert, in->width, in->height, static_cast<AVPixelFormat>(f->format),
                                     in->width, in->height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr,
                                     nullptr);
  if (!in->convert) return DECORE_ERR_DECODER;
  uint8_t* dest = static_cast<uint8_t*>(fr->dest);
  bool direct = fr->stride == in->width && in->width % CONVERT_RUN == 0;
  uint8_t* dst[4] = {direct ? dest : in->buffers[BUF_PICTURE], nullptr, nullptr, nullptr};
  int dstStride[4] = {(direct ? fr->stride : in->planes.pictureStride) * 4, 0, 0, 0};
  sws_scale(in->convert, src, srcStride, 0, in->height, dst, dstStride);
  if (!direct)
    for (int y = 0; y < in->height; ++y)
      std::memcpy(dest + static_cast<size_t>(y) * fr->stride * 4, dst[0] + static_cast<size_t>(y) * dstStride[0],
                  static_cast<size_t>(in->width) * 4);
  return DECORE_OK;
}

int decodeFrame(instancet* in, const decore_framet* fr) {
  if (!fr || fr->length < 0 || (fr->length > 0 && !fr->stream)) return DECORE_ERR_PARAM;
  if (fr->render && (!fr->dest || fr->stride < in->width)) return DECORE_ERR_PARAM;
  // An empty packet would tell the decoder the stream has ended.
  if (fr->length == 0) return DECORE_ERR_NO_PICTURE;

  size_t need = static_cast<size_t>(fr->length) + AV_INPUT_BUFFER_PADDING_SIZE;
  if (!in->stream || in->stream->size < need || !av_buffer_is_writable(in->stream)) {
    av_buffer_unref(&in->stream);
    in->stream = av_buffer_alloc(need < 65536 ? 65536 : need);
    if (!in->stream) return DECORE_ERR_DECODER;
  }
  std::memcpy(in->stream->data, fr->stream, static_cast<size_t>(fr->length));
  std::memset(in->stream->data + fr->length, 0, AV_INPUT_BUFFER_PADDING_SIZE);
  in->packet->buf = av_buffer_ref(in->stream);
  if (!in->packet->buf) return DECORE_ERR_DECODER;
  in->packet->data = in->stream->data;
  in->packet->size = fr->length;
  int sent = avcodec_send_packet(in->codec, in->packet);
  av_packet_unref(in->packet);

  // Take every picture the packet gave; the last one is this frame's.
  bool got = false;
  for (;;) {
    int r = avcodec_receive_frame(in->codec, got ? in->spare : in->frame);
    if (r < 0) break;
    if (got) {
      av_frame_unref(in->frame);
      av_frame_move_ref(in->frame, in->spare);
    }
    got = true;
  }
  if (!got) {
    av_frame_unref(in->frame);
    return sent < 0 ? DECORE_ERR_FRAME : DECORE_ERR_NO_PICTURE;
  }
  int result = DECORE_OK;
  if (in->frame->width != in->width || in->frame->height != in->height) result = DECORE_ERR_PICTURE_SIZE;
  else if (fr->render) result = render(in, in->frame, fr);
  av_frame_unref(in->frame);
  return result;
}

}  // namespace

int decore(const void* handle, uint32_t option, void* param1, void* param2) {
  if (!handle) return DECORE_ERR_HANDLE;
  switch (option) {
    case DECORE_MEMORY:
      return memoryNeeds(static_cast<decore_paramt*>(param1), static_cast<decore_memoryt*>(param2));
    case DECORE_START:
      return start(handle, static_cast<decore_paramt*>(param1));
    case DECORE_RELEASE:
      if (!findInstance(handle)) return DECORE_ERR_INSTANCE;
      releaseInstance(handle);
      return DECORE_OK;
    case DECORE_POSTPROC: {
      instancet* in = findInstance(handle);
      if (!in) return DECORE_ERR_INSTANCE;
      return setPostProcessing(in, static_cast<const decore_postproct*>(param1));
    }
    case DECORE_SELECT: {
      instancet* in = findInstance(handle);
      if (!in) return DECORE_ERR_INSTANCE;
      if (param1 != in->param) return DECORE_ERR_PARAM;
      selected = in;
      return DECORE_OK;
    }
    case DECORE_FRAME: {
      instancet* in = findInstance(handle);
      if (!in) return DECORE_ERR_INSTANCE;
      if (in != selected) return DECORE_ERR_SELECT;
      if (param2 != in->param) return DECORE_ERR_PARAM;
      return decodeFrame(in, static_cast<const decore_framet*>(param1));
    }
    default:
      return DECORE_ERR_OPTION;
  }
}

const char* decore_resultText(int result) {
  static const char* const texts[DECORE_RESULTS] = {
      "success",
      "null handle",
      "unknown option",
      "a record is missing or out of range",
      "unsupported output format",
      "no decoder instance for this handle",
      "the instance is not the selected one",
      "the decoder could not be set up",
      "the decoder rejected the frame",
      "the frame gave no picture",
      "the picture's size differs from the video's",
  };
  return result >= 0 && result < DECORE_RESULTS ? texts[result] : "unknown result";
}

int decore_instances() { return static_cast<int>(instances.size()); }
