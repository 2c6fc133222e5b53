// Writing DV video files: an MPEG-4 Part 2 encoder on libavcodec (no B-frames, so every
// frame decodes in file order), the split of an elementary stream into frames at its start
// codes, the DV file layout, and the procedural pictures the video tool can encode.
// Shared by the video encoder tool, the tests and the benchmarks.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Encoder settings.
struct dvw_settings {
  int width = 0, height = 0;  // picture sides, 1 ... 1024 (even sides encode best)
  int keyInterval = 30;       // a key frame every N frames (1: every frame)
  int quantiser = 4;          // 2 (best) ... 31
  int fps = 30;               // recorded in the stream headers only; DV plays at 30 frames/s
};

// Encodes pictures one after another into one MPEG-4 Part 2 elementary stream: the stream
// headers, then one VOP per picture.
class dvw_encoder {
 public:
  dvw_encoder();
  ~dvw_encoder();
  dvw_encoder(const dvw_encoder&) = delete;
  dvw_encoder& operator=(const dvw_encoder&) = delete;
  // False with a reason in *error when libavcodec refuses the settings.
  bool open(const dvw_settings& s, std::string* error);
  // One picture of width x height (scaled to the settings' size): R, G, B bytes (components 3)
  // or R, G, B, A (4), top row first, rows `stride` bytes apart.
  bool addRGB(const uint8_t* pixels, int width, int height, int stride, int components, std::string* error);
  // One decoded picture, an AVFrame of any size and pixel format (scaled and converted).
  bool addFrame(const void* avFrame, std::string* error);
  // Ends the stream; the whole elementary stream so far.
  bool finish(std::string* error);
  const std::vector<uint8_t>& stream() const { return stream_; }
  int frames() const { return frames_; }

 private:
  struct state;
  std::unique_ptr<state> s_;
  std::vector<uint8_t> stream_;
  int frames_ = 0;
  bool drain(std::string* error);
  bool encodeScaled(const uint8_t* const planes[4], const int strides[4], int width, int height, int format,
                    std::string* error);
};

// A byte range of a stream.
struct dvw_range {
  size_t offset, size;
};

// Splits an MPEG-4 Part 2 elementary stream into frames: one per VOP (start code 00 00 01 B6),
// each beginning with the headers that precede its VOP (the stream headers go in front of
// frame 0; anything before the first start code too). Empty when the stream holds no VOP.
std::vector<dvw_range> dvw_splitFrames(const uint8_t* stream, size_t size);

// The DV file of `frames` (byte ranges of `stream`) for a picture of width x height: header,
// index at offset 64, frames back to back.
std::vector<uint8_t> dvw_build(int width, int height, const uint8_t* stream, const std::vector<dvw_range>& frames);
// The same from separate frame blocks.
std::vector<uint8_t> dvw_buildFrames(int width, int height, const std::vector<std::vector<uint8_t>>& frames);

// Procedural sources: a named picture sequence that needs no input file.
// "plasma": flowing colour fields; "rings": bright rings swelling from the centre over a
// dark gradient; "bars": sliding colour bars with a frame counter strip (sharp edges for
// tests). Fills width x height R, G, B bytes, top row first, for frame `frame` of a
// sequence at 30 frames per second. False for an unknown name.
bool dvw_procedural(const std::string& name, int frame, int width, int height, std::vector<uint8_t>& rgb);
// The names dvw_procedural knows, separated by ", ".
const char* dvw_proceduralNames();
