// Digital video benchmarks: a 640 x 480 stream decoded frame after frame through dv_decDecode
// (the decoder protocol, post-processing as the library sets it, and without it) against the
// same frames decoded by plain libavcodec calls and converted to B, G, R, A (no protocol, no
// heap). After the run the ratios are printed with their goal.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "common/file.h"
#include "benchsupport.h"
#include "core/interfaces.h"
#include "dv/dv.h"
#include "dvwriter.h"
#include "memory/memsys.h"
#include "system/startup.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

namespace {

enum { W = 640, H = 480, FRAMES = 60, KEY = 30, QUANTISER = 4 };

// The stream, encoded once from the procedural plasma: its frames and the DV file.
struct streamt {
  std::vector<std::vector<uint8_t>> frames;
  std::vector<uint8_t> file;
  streamt() {
    dvw_encoder enc;
    dvw_settings s;
    s.width = W, s.height = H, s.keyInterval = KEY, s.quantiser = QUANTISER;
    std::string error;
    if (!enc.open(s, &error)) std::fprintf(stderr, "encoder: %s\n", error.c_str()), std::exit(1);
    std::vector<uint8_t> rgb;
    for (int i = 0; i < FRAMES; ++i) {
      dvw_procedural("plasma", i, W, H, rgb);
      enc.addRGB(rgb.data(), W, H, W * 3, 3, &error);
    }
    enc.finish(&error);
    const std::vector<uint8_t>& st = enc.stream();
    for (const dvw_range& r : dvw_splitFrames(st.data(), st.size()))
      frames.emplace_back(st.begin() + static_cast<long>(r.offset), st.begin() + static_cast<long>(r.offset + r.size));
    file = dvw_buildFrames(W, H, frames);
  }
};
const streamt& stream() {
  static streamt s;
  return s;
}

// The baseline: padded packets prepared up front, one decoder, one converter, one picture.
void BM_AvcodecDecodeFrame(benchmark::State& state) {
  const streamt& s = stream();
  std::vector<std::vector<uint8_t>> padded;
  for (const auto& f : s.frames) {
    padded.push_back(f);
    padded.back().resize(f.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  }
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG4);
  AVCodecContext* c = avcodec_alloc_context3(codec);
  c->thread_count = 1;
  avcodec_open2(c, codec, nullptr);
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  std::vector<uint8_t> bgra(static_cast<size_t>(W) * H * 4);
  SwsContext* sws = sws_getContext(W, H, AV_PIX_FMT_YUV420P, W, H, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr,
                                   nullptr);
  uint8_t* dst[4] = {bgra.data(), nullptr, nullptr, nullptr};
  int dstStride[4] = {W * 4, 0, 0, 0};
  size_t k = 0;
  for (auto _ : state) {
    packet->data = padded[k].data();
    packet->size = static_cast<int>(s.frames[k].size());
    avcodec_send_packet(c, packet);
    if (avcodec_receive_frame(c, frame) >= 0) {
      sws_scale(sws, frame->data, frame->linesize, 0, H, dst, dstStride);
      av_frame_unref(frame);
    }
    benchmark::ClobberMemory();
    k = (k + 1) % s.frames.size();
  }
  sws_freeContext(sws);
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&c);
}
BENCHMARK(BM_AvcodecDecodeFrame)->Unit(benchmark::kMicrosecond);

// The video loaded from data/ and begun, as a player does it; `level` post-processing.
void decodeThroughLibrary(benchmark::State& state, int level) {
  static dvt* dv = nullptr;
  if (!dv) {
    dv = interfaces.dv->loadDV("bench.dv");
    if (!dv) {
      state.SkipWithError("the video does not load");
      return;
    }
    interfaces.dv->decBegin(dv, &dv->image);
  }
  decore_postproct pp = {level};
  decore(dv, DECORE_POSTPROC, &pp, nullptr);
  int k = 0;
  for (auto _ : state) {
    interfaces.dv->decDecode(dv, k, &dv->image);
    benchmark::ClobberMemory();
    k = (k + 1) % dv->numFrames;
  }
}

void BM_DvDecodeFrame(benchmark::State& state) { decodeThroughLibrary(state, DV_POSTPROC_LEVEL); }
BENCHMARK(BM_DvDecodeFrame)->Unit(benchmark::kMicrosecond);

void BM_DvDecodeFrameNoPostproc(benchmark::State& state) { decodeThroughLibrary(state, 0); }
BENCHMARK(BM_DvDecodeFrameNoPostproc)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // A working directory of its own whose data/ holds the video.
  char dir[] = "/tmp/zorvan-dvbench-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  std::string data = std::string(dir) + "/data";
  mkdir(data.c_str(), 0755);
  std::string error;
  if (!tools::writeFile(data + "/bench.dv", stream().file, &error)) return 1;
  if (chdir(dir) != 0) return 1;
  getInterfaces();
  interfaces.mem->init(128000000);
  benchmark::Initialize(&argc, argv);
  ratioReportert reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto& t = reporter.nanoseconds;
  if (t.count("BM_DvDecodeFrame") && t.count("BM_AvcodecDecodeFrame"))
    std::printf("dv: decDecode / plain libavcodec = %.3f (goal <= 1.10; post-processing level %d)\n",
                t["BM_DvDecodeFrame"] / t["BM_AvcodecDecodeFrame"], DV_POSTPROC_LEVEL);
  if (t.count("BM_DvDecodeFrameNoPostproc") && t.count("BM_AvcodecDecodeFrame"))
    std::printf("dv: decDecode without post-processing / plain libavcodec = %.3f (goal <= 1.10)\n",
                t["BM_DvDecodeFrameNoPostproc"] / t["BM_AvcodecDecodeFrame"]);
  benchmark::Shutdown();
  interfaces.mem->free();
  std::string rm = std::string("rm -rf '") + dir + "'";
  if (std::system(rm.c_str()) != 0) return 1;
  return 0;
}
