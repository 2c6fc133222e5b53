// The DV writer: libavcodec's MPEG-4 Part 2 encoder without B-frames, the start-code split
// into frames, the file layout and the procedural picture sources.
#include "dvwriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "format/dvfile.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

// Renders a libav error code as text through av_strerror, into a zeroed buffer of the size
// libavutil names as large enough for its messages.
static std::string avText(int code) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {0};
  av_strerror(code, buf, sizeof buf);
  return buf;
}

// Stores the reason only when the caller gave somewhere to put it, then returns false, so each
// check below is a single return; a null error pointer just drops the text.
static bool fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

// Every libav object of one open encoder, kept behind the header's opaque pointer so the header
// needs no libav includes. Each free call here accepts a null object, so a state left half built
// by a failing open is still released whole.
struct dvw_encoder::state {
  AVCodecContext* codec = nullptr;
  AVFrame* frame = nullptr;
  AVFrame* input = nullptr;  // the caller's picture in a padded copy (the converter reads in runs)
  AVPacket* packet = nullptr;
  SwsContext* convert = nullptr;
  dvw_settings settings;
  ~state() {
    sws_freeContext(convert);
    av_frame_free(&input);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&codec);
  }
};

// Defined here rather than in the header because destroying the unique_ptr needs the complete
// state type.
dvw_encoder::dvw_encoder() = default;
dvw_encoder::~dvw_encoder() = default;

// All ranges are checked before libav is touched. Making a new state frees any encoder opened
// earlier, and the stream and frame count restart empty, so open may be called again for a new
// video.
bool dvw_encoder::open(const dvw_settings& s, std::string* error) {
  if (s.width < 1 || s.width > DVFILE_MAX_SIDE || s.height < 1 || s.height > DVFILE_MAX_SIDE)
    return fail(error, "the picture size " + std::to_string(s.width) + " x " + std::to_string(s.height) +
                           " is outside 1 ... 1024 on a side");
  if (s.keyInterval < 1) return fail(error, "the key frame interval must be at least 1");
  if (s.quantiser < 2 || s.quantiser > 31) return fail(error, "the quantiser must be 2 ... 31");
  if (s.fps < 1 || s.fps > 1000) return fail(error, "the frame rate must be 1 ... 1000");
  s_ = std::make_unique<state>();
  s_->settings = s;
  stream_.clear();
  frames_ = 0;
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
  if (!codec) return fail(error, "libavcodec has no MPEG-4 Part 2 encoder");
  AVCodecContext* c = s_->codec = avcodec_alloc_context3(codec);
  s_->frame = av_frame_alloc();
  s_->packet = av_packet_alloc();
  if (!c || !s_->frame || !s_->packet) return fail(error, "out of memory");
  c->width = s.width;
  c->height = s.height;
  // One tick per picture: with a time base of 1/fps, each picture's pts is simply its index, which
  // encodeScaled sets from frames_.
  c->time_base = AVRational{1, s.fps};
  c->framerate = AVRational{s.fps, 1};
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  c->gop_size = s.keyInterval;
  c->max_b_frames = 0;  // every frame decodes in file order
  // AV_CODEC_FLAG_QSCALE makes the encoder keep a fixed quantiser instead of aiming at a bit rate;
  // global_quality is in lambda units, hence FF_QP2LAMBDA times the quantiser.
  c->flags |= AV_CODEC_FLAG_QSCALE;
  c->global_quality = FF_QP2LAMBDA * s.quantiser;
  c->thread_count = 1;  // the same bytes on every machine
  int r = avcodec_open2(c, codec, nullptr);
  if (r < 0) return fail(error, "libavcodec refuses the encoder settings: " + avText(r));
  // The one picture every encodeScaled writes into, allocated once at the codec's size and 4:2:0
  // format.
  AVFrame* f = s_->frame;
  f->format = c->pix_fmt;
  f->width = c->width;
  f->height = c->height;
  r = av_frame_get_buffer(f, 0);
  if (r < 0) return fail(error, "cannot allocate a picture: " + avText(r));
  return true;
}

// Appends every packet the encoder has ready to stream_, back to back with no framing, so stream_
// is one elementary stream. EAGAIN (it wants more input) and EOF (fully flushed) both mean nothing
// more for now and count as success; av_packet_unref empties the packet for the next receive.
bool dvw_encoder::drain(std::string* error) {
  for (;;) {
    int r = avcodec_receive_packet(s_->codec, s_->packet);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
    if (r < 0) return fail(error, "the encoder failed: " + avText(r));
    stream_.insert(stream_.end(), s_->packet->data, s_->packet->data + s_->packet->size);
    av_packet_unref(s_->packet);
  }
}

// Shared by both input paths: scales any source size and pixel format to the settings' size in YUV
// 4:2:0, then sends one picture. sws_getCachedContext keeps the converter while source size and
// format stay the same and rebuilds it when they change.
bool dvw_encoder::encodeScaled(const uint8_t* const planes[4], const int strides[4], int width, int height,
                               int format, std::string* error) {
  const dvw_settings& st = s_->settings;
  s_->convert = sws_getCachedContext(s_->convert, width, height, static_cast<AVPixelFormat>(format), st.width,
                                     st.height, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (!s_->convert) return fail(error, "cannot convert the picture to 4:2:0 at the video's size");
  AVFrame* f = s_->frame;
  // The encoder may still hold a reference to the frame's buffers from the last send; making the
  // frame writable gives it buffers of its own then, so scaling does not overwrite a picture still
  // being encoded.
  int r = av_frame_make_writable(f);
  if (r < 0) return fail(error, "cannot write the picture: " + avText(r));
  sws_scale(s_->convert, planes, strides, 0, height, f->data, f->linesize);
  f->pts = frames_;
  f->quality = FF_QP2LAMBDA * st.quantiser;  // the quantiser of every picture
  f->pict_type = frames_ % st.keyInterval == 0 ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
  r = avcodec_send_frame(s_->codec, f);
  if (r < 0) return fail(error, "the encoder refuses picture " + std::to_string(frames_) + ": " + avText(r));
  // Counted only once the encoder accepts the picture, so frames() is the number of pictures sent,
  // which main compares with the VOPs found in the stream.
  ++frames_;
  return drain(error);
}

// The AVFrame's planes, line sizes and format are handed on as they stand; the void pointer keeps
// libav types out of the header.
bool dvw_encoder::addFrame(const void* avFrame, std::string* error) {
  if (!s_ || !s_->codec) return fail(error, "the encoder is not open");
  const AVFrame* in = static_cast<const AVFrame*>(avFrame);
  if (in->width < 1 || in->height < 1) return fail(error, "a picture without pixels");
  return encodeScaled(in->data, in->linesize, in->width, in->height, in->format, error);
}

bool dvw_encoder::addRGB(const uint8_t* pixels, int width, int height, int stride, int components,
                         std::string* error) {
  if (!s_ || !s_->codec) return fail(error, "the encoder is not open");
  if (components != 3 && components != 4) return fail(error, "pictures have 3 or 4 bytes a pixel");
  if (width < 1 || height < 1) return fail(error, "a picture without pixels");
  AVPixelFormat from = components == 3 ? AV_PIX_FMT_RGB24 : AV_PIX_FMT_RGBA;
  // The converter reads rows in runs: it gets a padded copy of the caller's picture.
  AVFrame*& input = s_->input;
  // The padded copy is rebuilt only when the format or size changes, so a run of same-sized
  // pictures reuses one buffer.
  if (!input || input->format != from || input->width != width || input->height != height) {
    av_frame_free(&input);
    input = av_frame_alloc();
    if (!input) return fail(error, "out of memory");
    input->format = from;
    input->width = width;
    input->height = height;
    if (av_frame_get_buffer(input, 64) < 0) return fail(error, "cannot allocate a picture");
  }
  // Copies width * components bytes of each row, leaving out any padding in the caller's stride;
  // the copy's linesize may be wider than that.
  for (int y = 0; y < height; ++y)
    std::memcpy(input->data[0] + y * input->linesize[0], pixels + static_cast<size_t>(y) * stride,
                static_cast<size_t>(width) * components);
  return encodeScaled(input->data, input->linesize, width, height, from, error);
}

// A null frame puts the encoder into flush mode, and drain collects the packets it held back.
// AVERROR_EOF means it was flushed already, so a second finish succeeds with the same stream.
bool dvw_encoder::finish(std::string* error) {
  if (!s_ || !s_->codec) return fail(error, "the encoder is not open");
  int r = avcodec_send_frame(s_->codec, nullptr);
  if (r < 0 && r != AVERROR_EOF) return fail(error, "the encoder cannot finish: " + avText(r));
  return drain(error);
}

// ---- frames and files -------------------------------------------------------------------------

enum { VOP_START = 0xB6 };

// Example: headers at 0 and 20, VOP at 40, VOP at 300, a header at 600 and a VOP at 620 give
// starts 0, 300 and 600, so the frames are [0, 300), [300, 600) and [600, end).
std::vector<dvw_range> dvw_splitFrames(const uint8_t* stream, size_t size) {
  std::vector<size_t> starts;  // where each frame begins
  size_t groupStart = 0;       // the first start code since the last VOP
  bool groupOpen = false;
  // Stopping at i + 4 <= size keeps the four-byte read inside the stream; fewer than four bytes
  // give no frames.
  for (size_t i = 0; i + 4 <= size; ++i) {
    if (stream[i] != 0 || stream[i + 1] != 0 || stream[i + 2] != 1) continue;
    if (stream[i + 3] == VOP_START) {
      // A frame begins with the headers in front of its VOP; the first one at the stream's start.
      starts.push_back(starts.empty() ? 0 : groupOpen ? groupStart : i);
      // Closing the group here makes the next header after this VOP start a new group for the
      // following frame.
      groupOpen = false;
    } else if (!groupOpen) {
      groupStart = i;
      groupOpen = true;
    }
    // Skips the start code's bytes; with the loop's ++i the scan resumes just after the four-byte
    // code.
    i += 3;
  }
  std::vector<dvw_range> frames;
  for (size_t k = 0; k < starts.size(); ++k) {
    // The last frame runs to the end of the stream, so any bytes after the final VOP belong to it.
    size_t end = k + 1 < starts.size() ? starts[k + 1] : size;
    frames.push_back(dvw_range{starts[k], end - starts[k]});
  }
  return frames;
}

// Writes v in the host's byte order at byte offset `at`; memcpy avoids an unaligned store, and the
// vector must already reach at + 4.
static void put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  std::memcpy(out.data() + at, &v, 4);
}

// Copies each range out of the stream into its own block, then lays the file out as
// dvw_buildFrames does.
std::vector<uint8_t> dvw_build(int width, int height, const uint8_t* stream, const std::vector<dvw_range>& frames) {
  std::vector<std::vector<uint8_t>> blocks;
  for (const dvw_range& r : frames) blocks.emplace_back(stream + r.offset, stream + r.offset + r.size);
  return dvw_buildFrames(width, height, blocks);
}

// The header and index start zeroed, and each frame's entry receives only the frame's size, cast
// to 32 bits; the frames follow in order, frame i straight after frame i - 1.
std::vector<uint8_t> dvw_buildFrames(int width, int height, const std::vector<std::vector<uint8_t>>& frames) {
  size_t n = frames.size();
  std::vector<uint8_t> out(DVFILE_HEADER + n * DVFILE_ENTRY, 0);
  put32(out, DVFILE_MAGIC, DV_MAGIC);
  put32(out, DVFILE_WIDTH, static_cast<uint32_t>(width));
  put32(out, DVFILE_HEIGHT, static_cast<uint32_t>(height));
  put32(out, DVFILE_NUMFRAMES, static_cast<uint32_t>(n));
  for (size_t i = 0; i < n; ++i) {
    put32(out, DVFILE_HEADER + i * DVFILE_ENTRY, static_cast<uint32_t>(frames[i].size()));
    out.insert(out.end(), frames[i].begin(), frames[i].end());
  }
  return out;
}

// ---- procedural sources -----------------------------------------------------------------------

static uint8_t clampByte(double v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v + 0.5); }

const char* dvw_proceduralNames() { return "plasma, rings, bars"; }

// t is seconds at 30 frames per second, so frame 30 is t = 1. The buffer is resized and zeroed
// before the name is looked at, so an unknown name leaves width * height * 3 zero bytes and
// returns false.
bool dvw_procedural(const std::string& name, int frame, int width, int height, std::vector<uint8_t>& rgb) {
  rgb.assign(static_cast<size_t>(width) * height * 3, 0);
  double t = frame / 30.0;
  if (name == "plasma") {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        double u = x / static_cast<double>(width), v = y / static_cast<double>(height);
        // Four travelling sine waves summed, so a lies in -4 ... 4; the three channels take the
        // sine of a at phases 2.1 radians apart, which keeps them from moving together.
        double a = std::sin(u * 9.0 + t * 1.7) + std::sin(v * 7.0 - t * 1.3) +
                   std::sin((u + v) * 6.0 + t * 0.9) + std::sin(std::hypot(u - 0.5, v - 0.5) * 14.0 - t * 2.1);
        uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        p[0] = clampByte(128 + 110 * std::sin(a * 1.1));
        p[1] = clampByte(128 + 110 * std::sin(a * 1.1 + 2.1));
        p[2] = clampByte(128 + 110 * std::sin(a * 1.1 + 4.2));
      }
    return true;
  }
  if (name == "rings") {
    // The centre wanders by up to 15% of each side around the middle of the picture.
    double cx = width * (0.5 + 0.15 * std::sin(t * 0.7)), cy = height * (0.5 + 0.15 * std::cos(t * 0.5));
    double scale = 1.0 / std::max(width, height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        double r = std::hypot(x - cx, y - cy) * scale;
        // The cosine's period in r is 1/9 of the longer side; raising it to the sixth power
        // narrows the bright bands, and subtracting t * 4 moves them outward over time.
        double ring = std::pow(0.5 + 0.5 * std::cos((r * 18.0 - t * 4.0) * 3.14159265), 6.0);
        double fade = std::exp(-r * 2.5);
        uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        p[0] = clampByte(20 + 60 * (y / static_cast<double>(height)) + 235 * ring * fade);
        p[1] = clampByte(10 + 200 * ring * fade * (0.6 + 0.4 * std::sin(t)));
        p[2] = clampByte(50 + 80 * (x / static_cast<double>(width)) + 180 * ring * fade);
      }
    return true;
  }
  if (name == "bars") {
    static const uint8_t colours[8][3] = {{235, 235, 235}, {235, 235, 16}, {16, 235, 235}, {16, 235, 16},
                                          {235, 16, 235},  {235, 16, 16},  {16, 16, 235},  {16, 16, 16}};
    // The bars slide by 4 pixels each frame.
    int shift = frame * 4;
    // When the picture is under 8 rows high the strip is 0 rows and no counter is drawn.
    int strip = height / 8;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        if (y < strip) {
          // The frame number in binary, 16 cells, bright for a 1.
          int cell = x * 16 / width;
          // Cell 0 on the left shows bit 15: frame 5 (binary 101) lights cells 13 and 15, and
          // frames from 65536 on show only their low 16 bits.
          int bit = (frame >> (15 - cell)) & 1;
          p[0] = p[1] = p[2] = bit ? 235 : 16;
        } else {
          // The & 7 wraps the bar index so the bars scroll round; at width 320 and frame 10 the
          // shift is 40 and x = 0 falls in bar 1.
          int bar = ((x + shift) * 8 / width) & 7;
          std::memcpy(p, colours[bar], 3);
        }
      }
    return true;
  }
  return false;
}
