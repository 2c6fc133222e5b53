// dvenc: encodes a video into a DV file (MPEG-4 Part 2 frames without B-frames and their
// index) from any video file libavformat reads, a numbered PNG sequence, or one of the
// procedural sources built into the tool. Exit status 0 on success, 1 when the input cannot
// be read or the video cannot be written, 2 for a wrong command line.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/file.h"
#include "common/options.h"
#include "common/png.h"
#include "dvwriter.h"
#include "format/dvfile.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

// The engine reads a file in one call of at most 16 MiB.
const size_t MAX_FILE = 16777216;
const int DV_RATE = 30;  // DV videos play at 30 frames per second

// Filled by parseArgs and read by the source encoders; chooseSize and encodeProcedural fill width
// and height in place when they are 0, and main later writes those sides into the file header.
struct optionst {
  int width = 0, height = 0;  // 0: the source's size, capped at 1024 a side
  int keyInterval = 30;
  int quantiser = 4;
  long maxFrames = -1;  // -1: all (procedural: 150)
  long start = -1;      // first number of a PNG sequence; -1: 0, or 1 when 0 is missing
  bool everyFrame = false;
  std::string procedural;
  std::string input, output;
};

// Splits at the first lowercase 'x' and parses each side with the toolbox's integer parser, so
// "640x480" gives 640 and 480 while "640X480" fails; the outputs are written only when both sides
// are in 1 ... DVFILE_MAX_SIDE.
bool parseSize(const char* text, int* w, int* h) {
  long a, b;
  const char* x = std::strchr(text, 'x');
  if (!x) return false;
  std::string left(text, x);
  if (!tools::parseInteger(left.c_str(), &a) || !tools::parseInteger(x + 1, &b)) return false;
  if (a < 1 || a > DVFILE_MAX_SIDE || b < 1 || b > DVFILE_MAX_SIDE) return false;
  *w = static_cast<int>(a), *h = static_cast<int>(b);
  return true;
}

// An integer option in lo ... hi.
std::function<std::string(const char*)> integer(long lo, long hi, long* out, const std::string& range) {
  // Captures by value, the out pointer included, so the returned parser stays usable after this
  // call; it returns an empty string when the value is accepted.
  return [=](const char* v) -> std::string {
    long n;
    if (!tools::parseInteger(v, &n) || n < lo || n > hi) return "takes " + range;
    *out = n;
    return "";
  };
}

// Returns -1 to go on, otherwise the exit status.
int parseArgs(int argc, char** argv, optionst& o) {
  // Static so that the c_str() pointer stored in tool.about points into a string that lives for
  // the whole program; the same holds for proceduralHelp.
  static std::string about =
      "Encodes a video into a DV file of the Zorvan demo system: MPEG-4 Part 2 frames without\n"
      "B-frames (every frame decodes in file order), split at their start codes into the DV\n"
      "index, the stream headers in front of frame 0. DV videos play at 30 frames per second.\n"
      "\n"
      "INPUT is any video file libavformat reads, or a numbered PNG sequence given as a pattern\n"
      "with one %d (frames/shot%04d.png). With --procedural, only OUTPUT.dv is given.";
  static std::string proceduralHelp =
      std::string("encode a procedural source built into the tool:\n") + dvw_proceduralNames() + " (default size 320x240)";
  // Kept as longs for integer()'s out pointers and copied into the int fields once parsing has
  // finished.
  long key = o.keyInterval, quantiser = o.quantiser;
  tools::tooldeft tool;
  tool.name = "dvenc";
  tool.operands = "INPUT OUTPUT.dv  |  --procedural NAME OUTPUT.dv";
  tool.about = about.c_str();
  // The toolbox accepts one or two operands; the exact count depends on --procedural and is
  // checked after parsing.
  tool.minOperands = 1;
  tool.maxOperands = 2;
  tool.options = {
      {"size", 's', "WxH", "picture size (default: the source's, scaled down to at most\n1024 on each side)",
       [&](const char* v) -> std::string {
         return parseSize(v, &o.width, &o.height) ? "" : "takes WxH with sides 1 ... 1024";
       }},
      {"key", 'k', "N", "a key frame every N frames (default 30)", integer(1, 100000, &key, "a count of at least 1")},
      {"quantiser", 'q', "Q", "2 (best, largest) ... 31 (default 4)", integer(2, 31, &quantiser, "2 ... 31")},
      {"frames", 'n', "N", "at most N frames (procedural sources: the count, default 150)",
       integer(1, 1000000, &o.maxFrames, "a count of at least 1")},
      {"start", 0, "N", "number of the first picture of a PNG sequence (default 0, or 1\nwhen there is no picture 0)",
       integer(0, 100000000, &o.start, "a number of 0 or more")},
      {"every-frame", 0, nullptr,
       "take every picture of a video file as one frame instead of\nsampling its time at 30 frames per second",
       [&](const char*) -> std::string {
         o.everyFrame = true;
         return "";
       }},
      {"procedural", 'p', "NAME", proceduralHelp.c_str(), [&](const char* v) -> std::string {
         // Renders frame 0 at 1 x 1 only to learn whether the name is known.
         std::vector<uint8_t> probe;
         if (!dvw_procedural(v, 0, 1, 1, probe)) return std::string("there is no such source (there are ") + dvw_proceduralNames() + ")";
         o.procedural = v;
         return "";
       }},
  };
  std::vector<std::string> operands;
  int status = tools::parseOptions(tool, argc, argv, &operands);
  // Any other status, such as after help, the version or a bad option, becomes the exit status as
  // it is.
  if (status != tools::OPTIONS_CONTINUE) return status;
  o.keyInterval = static_cast<int>(key);
  o.quantiser = static_cast<int>(quantiser);
  size_t want = o.procedural.empty() ? 2 : 1;
  if (operands.size() != want) {
    std::fprintf(stderr, "dvenc: %s\n%s\n", want == 2 ? "give an INPUT and an OUTPUT.dv" : "give one OUTPUT.dv",
                 tools::usageLine(tool).c_str());
    return 2;
  }
  if (want == 2) o.input = operands[0];
  // back() is OUTPUT in both forms: the only operand with --procedural, the second one otherwise.
  o.output = operands.back();
  return -1;
}

// Progress on a terminal only: a line that rewrites itself.
struct progresst {
  // Only when standard error is a terminal, so redirected logs get no carriage returns.
  bool on = isatty(2);
  long total = 0;
  void show(long done) {
    // Updates only on every tenth frame.
    if (!on || done % 10) return;
    if (total > 0) std::fprintf(stderr, "\rdvenc: frame %ld of %ld", done, total);
    else std::fprintf(stderr, "\rdvenc: frame %ld", done);
    std::fflush(stderr);
  }
  void end() {
    if (on) std::fprintf(stderr, "\r\033[K");
  }
};

// The video's size: the one asked for, or the source's scaled down to 1024 on its longer side.
void chooseSize(optionst& o, int sourceW, int sourceH) {
  // A size given with --size is used as it is, even when its aspect differs from the source's.
  if (o.width) return;
  // Scale is at most 1, so small sources keep their size: 1920 x 1080 gets 1024 / 1920 and becomes
  // 1024 x 576, while 640 x 480 stays as it is; the max with 1 keeps a very thin side at least one
  // pixel.
  double scale = std::min(1.0, double(DVFILE_MAX_SIDE) / std::max(sourceW, sourceH));
  o.width = std::max(1, static_cast<int>(std::lround(sourceW * scale)));
  o.height = std::max(1, static_cast<int>(std::lround(sourceH * scale)));
}

// Copies the options into encoder settings at the fixed DV rate and prints the encoder's reason
// when open fails.
bool openEncoder(dvw_encoder& enc, const optionst& o) {
  dvw_settings s;
  s.width = o.width;
  s.height = o.height;
  s.keyInterval = o.keyInterval;
  s.quantiser = o.quantiser;
  s.fps = DV_RATE;
  std::string error;
  if (!enc.open(s, &error)) {
    std::fprintf(stderr, "dvenc: %s\n", error.c_str());
    return false;
  }
  return true;
}

// ---- sources ------------------------------------------------------------------------------------

int encodeProcedural(optionst& o, dvw_encoder& enc) {
  if (!o.width) o.width = 320, o.height = 240;
  if (!openEncoder(enc, o)) return 1;
  // A maxFrames of -1 (no --frames) means 150 frames here.
  long count = o.maxFrames > 0 ? o.maxFrames : 150;
  progresst progress;
  progress.total = count;
  std::vector<uint8_t> rgb;
  std::string error;
  for (long i = 0; i < count; ++i) {
    // The result is not checked because the --procedural handler already tried this name.
    dvw_procedural(o.procedural, static_cast<int>(i), o.width, o.height, rgb);
    if (!enc.addRGB(rgb.data(), o.width, o.height, o.width * 3, 3, &error)) {
      progress.end();
      std::fprintf(stderr, "dvenc: %s\n", error.c_str());
      return 1;
    }
    progress.show(i + 1);
  }
  progress.end();
  return 0;
}

std::string numbered(const std::string& pattern, long n) {
  // Output longer than 4096 bytes is cut short by snprintf.
  char buf[4096];
  // The pattern was checked to hold exactly one %d (patternIsSafe).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::snprintf(buf, sizeof buf, pattern.c_str(), static_cast<int>(n));
#pragma GCC diagnostic pop
  return buf;
}

// Digits between % and d are taken as a width, but no flags or other conversions: "shot%04d.png"
// and "a%%b%d" pass, while "%s", "%ld", "%-4d" and "%d%d" fail, and so does a lone % at the end.
bool patternIsSafe(const std::string& p) {
  // Exactly one conversion, an integer one, and no other per-cent sign but "%%".
  int conversions = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i] != '%') continue;
    if (i + 1 < p.size() && p[i + 1] == '%') {
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < p.size() && std::isdigit(static_cast<unsigned char>(p[j]))) ++j;
    if (j >= p.size() || p[j] != 'd') return false;
    ++conversions;
    i = j;
  }
  return conversions == 1;
}

int encodePngSequence(optionst& o, dvw_encoder& enc) {
  if (!patternIsSafe(o.input)) {
    std::fprintf(stderr, "dvenc: %s: a PNG sequence is named by a pattern with one %%d (like shot%%04d.png)\n",
                 o.input.c_str());
    return 2;
  }
  long first = o.start;
  // Without --start, the sequence begins at 0 when picture 0 exists and at 1 otherwise.
  if (first < 0) first = access(numbered(o.input, 0).c_str(), F_OK) == 0 ? 0 : 1;
  progresst progress;
  tools::rastert picture;
  std::string error;
  int firstW = 0, firstH = 0;
  long n = 0;
  for (;; ++n) {
    if (o.maxFrames > 0 && n >= o.maxFrames) break;
    std::string path = numbered(o.input, first + n);
    // The first missing number ends the sequence, so a gap drops every picture after it.
    if (access(path.c_str(), F_OK) != 0) break;
    // Asking for 3 components gives packed RGB rows, hence the stride of w * 3 below.
    if (!tools::readPng(path, 3, &picture, &error)) {
      progress.end();
      std::fprintf(stderr, "dvenc: %s: %s\n", path.c_str(), error.c_str());
      return 1;
    }
    const int w = picture.width, h = picture.height;
    // The encoder opens only once the first picture is read, since the video's size may come from
    // that picture.
    if (n == 0) {
      firstW = w, firstH = h;
      chooseSize(o, w, h);
      if (!openEncoder(enc, o)) return 1;
    } else if (w != firstW || h != firstH) {
      progress.end();
      std::fprintf(stderr, "dvenc: %s: the picture is %d x %d, the sequence's first one %d x %d\n", path.c_str(), w,
                   h, firstW, firstH);
      return 1;
    }
    if (!enc.addRGB(picture.samples.data(), w, h, w * 3, 3, &error)) {
      progress.end();
      std::fprintf(stderr, "dvenc: %s: %s\n", path.c_str(), error.c_str());
      return 1;
    }
    progress.show(n + 1);
  }
  progress.end();
  // No picture was found at the first number, so the encoder was never opened.
  if (n == 0) {
    std::fprintf(stderr, "dvenc: %s: no picture numbered %ld\n", o.input.c_str(), first);
    return 1;
  }
  return 0;
}

std::string avText(int code) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {0};
  av_strerror(code, buf, sizeof buf);
  return buf;
}

// Reads a video file and hands its pictures to the encoder: sampled at 30 per second of the
// file's time (a picture shown as long as the next has not come), or every picture.
struct videoReadert {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVFrame* frame = nullptr;
  AVFrame* held = nullptr;  // the picture shown until the next one's time
  AVPacket* packet = nullptr;
  int stream = -1;
  // The held picture's time in seconds from the stream's start.
  double heldTime = 0;
  bool holding = false;
  long nextOut = 0;  // the next output frame, at nextOut / 30 seconds
  // Each of these frees accepts a null object, so every early return in encodeVideoFile releases
  // whatever had been opened.
  ~videoReadert() {
    av_packet_free(&packet);
    av_frame_free(&held);
    av_frame_free(&frame);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
  }
};

int encodeVideoFile(optionst& o, dvw_encoder& enc) {
  videoReadert r;
  int e = avformat_open_input(&r.format, o.input.c_str(), nullptr, nullptr);
  if (e < 0) {
    std::fprintf(stderr, "dvenc: %s: cannot read it as a video: %s\n", o.input.c_str(), avText(e).c_str());
    return 1;
  }
  if ((e = avformat_find_stream_info(r.format, nullptr)) < 0) {
    std::fprintf(stderr, "dvenc: %s: %s\n", o.input.c_str(), avText(e).c_str());
    return 1;
  }
  const AVCodec* decoder = nullptr;
  // Picks the file's preferred video stream together with a decoder for it.
  r.stream = av_find_best_stream(r.format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
  if (r.stream < 0 || !decoder) {
    std::fprintf(stderr, "dvenc: %s: holds no video stream this build can decode\n", o.input.c_str());
    return 1;
  }
  AVStream* st = r.format->streams[r.stream];
  r.codec = avcodec_alloc_context3(decoder);
  r.frame = av_frame_alloc();
  r.held = av_frame_alloc();
  r.packet = av_packet_alloc();
  if (!r.codec || !r.frame || !r.held || !r.packet || avcodec_parameters_to_context(r.codec, st->codecpar) < 0 ||
      avcodec_open2(r.codec, decoder, nullptr) < 0) {
    std::fprintf(stderr, "dvenc: %s: cannot start the %s decoder\n", o.input.c_str(), decoder->name);
    return 1;
  }
  // Checked before chooseSize, which divides by the longer side.
  if (r.codec->width < 1 || r.codec->height < 1) {
    std::fprintf(stderr, "dvenc: %s: the video has no picture size\n", o.input.c_str());
    return 1;
  }
  chooseSize(o, r.codec->width, r.codec->height);
  if (!openEncoder(enc, o)) return 1;
  progresst progress;
  // Duration in stream ticks times the time base is seconds, times 30 the output frames: a 10 s
  // clip gives 300; with --every-frame the stream's picture count is used instead.
  if (st->duration > 0 && !o.everyFrame) progress.total = static_cast<long>(st->duration * av_q2d(st->time_base) * DV_RATE);
  else if (st->nb_frames > 0) progress.total = static_cast<long>(st->nb_frames);
  if (o.maxFrames > 0 && (progress.total == 0 || progress.total > o.maxFrames)) progress.total = o.maxFrames;

  std::string error;
  bool full = false;
  // Once --frames pictures are encoded, emit only sets full, which stops every loop below; false
  // means the encoder failed, with its reason in error.
  auto emit = [&](AVFrame* f) -> bool {
    if (o.maxFrames > 0 && enc.frames() >= o.maxFrames) {
      full = true;
      return true;
    }
    if (!enc.addFrame(f, &error)) return false;
    progress.show(enc.frames());
    return true;
  };
  // A picture at `time` seconds: the held one fills every output frame due before it.
  auto take = [&](AVFrame* f) -> bool {
    int64_t ts = f->best_effort_timestamp;
    // A picture without a timestamp cannot be placed in time and is encoded once.
    if (o.everyFrame || ts == AV_NOPTS_VALUE) return emit(f);
    double t = ts * av_q2d(st->time_base);
    // Times count from the stream's start time, so a stream starting at 2.0 s has its first
    // picture at 0.
    if (st->start_time != AV_NOPTS_VALUE) t -= st->start_time * av_q2d(st->time_base);
    // The held picture fills each output slot nextOut / 30 earlier than t: held at 0 s and the
    // next at 0.1 s, slots 0, 1 and 2 get the held one. The 1e-6 leaves a slot landing exactly on
    // t to the new picture despite rounding.
    if (r.holding)
      while (!full && r.nextOut < t * DV_RATE - 1e-6) {
        if (!emit(r.held)) return false;
        ++r.nextOut;
      }
    av_frame_unref(r.held);
    // held takes its own reference to the decoded buffers, so r.frame can be unreferenced and
    // reused by the decoder; a failure here leaves error empty.
    if (av_frame_ref(r.held, f) < 0) return false;
    r.heldTime = t;
    r.holding = true;
    return true;
  };
  auto drainDecoder = [&]() -> bool {
    while (!full) {
      int got = avcodec_receive_frame(r.codec, r.frame);
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
      if (got < 0) return true;  // a damaged picture: skipped
      bool ok = take(r.frame);
      av_frame_unref(r.frame);
      if (!ok) return false;
    }
    return true;
  };
  bool ok = true;
  // Packets of other streams are unreferenced without decoding.
  while (ok && !full && av_read_frame(r.format, r.packet) >= 0) {
    if (r.packet->stream_index == r.stream) {
      avcodec_send_packet(r.codec, r.packet);
      ok = drainDecoder();
    }
    av_packet_unref(r.packet);
  }
  if (ok && !full) {
    // A null packet flushes the decoder so it returns the pictures it still holds.
    avcodec_send_packet(r.codec, nullptr);
    ok = drainDecoder();
  }
  // The last picture fills the frames due up to its own end (at least one frame).
  if (ok && r.holding && !full) {
    // Example: held at 0.95 s in a 25 frames/s source, the end is ceil(0.99 * 30) = 30, so slots
    // up to 29 get it; the max with nextOut + 1 guarantees at least one frame.
    double frameTime = st->avg_frame_rate.num > 0 ? 1.0 / av_q2d(st->avg_frame_rate) : 1.0 / DV_RATE;
    long end = std::max(r.nextOut + 1, static_cast<long>(std::ceil((r.heldTime + frameTime) * DV_RATE - 1e-6)));
    while (ok && !full && r.nextOut < end) {
      ok = emit(r.held);
      ++r.nextOut;
    }
  }
  progress.end();
  if (!ok) {
    // An empty reason means a libav allocation or reference failed rather than the encoder.
    std::fprintf(stderr, "dvenc: %s: %s\n", o.input.c_str(), error.empty() ? "out of memory" : error.c_str());
    return 1;
  }
  if (enc.frames() == 0) {
    std::fprintf(stderr, "dvenc: %s: no picture could be decoded\n", o.input.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  optionst o;
  int status = parseArgs(argc, argv, o);
  // parseArgs returns -1 to go on.
  if (status >= 0) return status;
  // Silences libav messages below the error level.
  av_log_set_level(AV_LOG_ERROR);

  dvw_encoder enc;
  // A '%' anywhere in INPUT selects the PNG sequence reader, so a video file whose name holds '%'
  // is taken as a pattern.
  if (!o.procedural.empty()) status = encodeProcedural(o, enc);
  else if (o.input.find('%') != std::string::npos) status = encodePngSequence(o, enc);
  else status = encodeVideoFile(o, enc);
  if (status) return status;

  std::string error;
  if (!enc.finish(&error)) {
    std::fprintf(stderr, "dvenc: %s\n", error.c_str());
    return 1;
  }
  const std::vector<uint8_t>& stream = enc.stream();
  std::vector<dvw_range> frames = dvw_splitFrames(stream.data(), stream.size());
  // Each picture sent should yield exactly one VOP; any other count means the stream cannot be
  // split into the DV index one frame per picture.
  if (frames.size() != static_cast<size_t>(enc.frames())) {
    std::fprintf(stderr, "dvenc: the encoder gave %zu frames for %d pictures\n", frames.size(), enc.frames());
    return 1;
  }
  // o.width and o.height are set by now, by --size, chooseSize or the procedural default.
  std::vector<uint8_t> file = dvw_build(o.width, o.height, stream.data(), frames);
  if (file.size() > MAX_FILE) {
    std::fprintf(stderr,
                 "dvenc: %s: the video would be %zu bytes, and the engine reads files of at most 16 MiB: use a "
                 "higher --quantiser, a smaller --size or fewer --frames\n",
                 o.output.c_str(), file.size());
    return 1;
  }
  char why[160];
  // Checks the built bytes as a DV file before anything is written, so a damaged video never
  // reaches OUTPUT; why receives the reason.
  if (!dvfile_check(file.data(), file.size(), why, sizeof why)) {
    std::fprintf(stderr, "dvenc: %s: the video came out damaged: %s\n", o.output.c_str(), why);
    return 1;
  }
  if (!tools::writeFile(o.output, file, &error)) {
    std::fprintf(stderr, "dvenc: %s: cannot write: %s\n", o.output.c_str(), error.c_str());
    return 1;
  }
  return 0;
}
