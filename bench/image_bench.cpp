// Image library benchmarks: the packed stretch against the per-channel reference and against
// a plain copy of the same destination bytes; JPEG decoding through image_parseJPEG against
// the same picture decoded with plain libjpeg calls. Both decoders in this binary use the
// engine's libjpeg memory layer (the malloc emulation), since that is the layer linked in.
// After the run the ratios are printed with their goals.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "benchsupport.h"
#include "core/interfaces.h"
#include "image/image.h"
#include "image/resample.h"
#include "memory/malloc.h"
#include "memory/memsys.h"
#include "system/startup.h"

namespace {

enum { SRC_W = 600, SRC_H = 400, DST_W = 1024, DST_H = 512 };
const size_t DST_BYTES = static_cast<size_t>(DST_W) * DST_H * 4;

struct stretchDatat {
  std::vector<uint8_t> src, dst, copy;
  // The source holds one row and one pixel more than 600 x 400, so (401 * 600 + 1) * 4 = 962 404
  // bytes, while only the 600 x 400 size is passed to the stretch functions.
  stretchDatat()
      : src(static_cast<size_t>((SRC_H + 1) * SRC_W + 1) * 4), dst(DST_BYTES), copy(DST_BYTES) {
    // A fixed seed gives every run, and both stretch variants, the same source bytes.
    std::mt19937 rng(1);
    for (auto& b : src) b = static_cast<uint8_t>(rng());
  }
};
// Built on first use and shared by the three stretch benchmarks, so filling the buffers is never
// inside a timed loop.
stretchDatat& stretchData() {
  static stretchDatat d;
  return d;
}

void BM_ResamplePacked(benchmark::State& state) {
  auto& d = stretchData();
  for (auto _ : state) {
    image_stretchPacked(d.src.data(), SRC_W, SRC_H, d.dst.data(), DST_W, DST_H);
    benchmark::ClobberMemory();
  }
  // Throughput counts destination bytes (1024 x 512 x 4 = 2 097 152 per call), the same figure the
  // memcpy baseline reports, so the two byte rates compare directly.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(DST_BYTES));
}
BENCHMARK(BM_ResamplePacked)->Unit(benchmark::kMicrosecond);

void BM_ResampleScalar(benchmark::State& state) {
  auto& d = stretchData();
  for (auto _ : state) {
    image_stretchScalar(d.src.data(), SRC_W, SRC_H, d.dst.data(), DST_W, DST_H);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(DST_BYTES));
}
BENCHMARK(BM_ResampleScalar)->Unit(benchmark::kMicrosecond);

void BM_MemcpySameBytes(benchmark::State& state) {
  auto& d = stretchData();
  for (auto _ : state) {
    // Copies the stretch's output buffer, so the baseline touches exactly as many destination
    // bytes as one stretch writes.
    std::memcpy(d.copy.data(), d.dst.data(), DST_BYTES);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(DST_BYTES));
}
BENCHMARK(BM_MemcpySameBytes)->Unit(benchmark::kMicrosecond);

// ---- JPEG ----------------------------------------------------------------------------------

struct vectorDestt {
  // The callbacks cast the cinfo's dest pointer, which points at mgr, back to vectorDestt, which
  // works only while mgr stays the first member.
  jpeg_destination_mgr mgr;
  std::vector<uint8_t>* out;
  // Staging area: libjpeg fills it, and whole or partial contents are appended to *out.
  JOCTET buffer[4096];
};

// A 600 x 400 colour photograph stand-in: smooth gradients with some noise, quality 90.
const std::vector<uint8_t>& benchJPEG() {
  // Encoded on the first call; later calls return the cached bytes without compressing again.
  static std::vector<uint8_t> out;
  if (!out.empty()) return out;
  std::vector<uint8_t> px(static_cast<size_t>(SRC_W) * SRC_H * 3);
  std::mt19937 rng(5);
  // Example: x = 300, y = 200, channel 1 gives 200 + 200 + noise = 400 + noise, masked to
  // 144..167.
  for (int y = 0; y < SRC_H; ++y)
    for (int x = 0; x < SRC_W; ++x)
      for (int c = 0; c < 3; ++c)
        px[(static_cast<size_t>(y) * SRC_W + x) * 3 + c] =
            static_cast<uint8_t>((x * (c + 1) / 3 + y * (3 - c) / 2 + static_cast<int>(rng() % 24)) & 255);
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  static vectorDestt dest;
  dest.out = &out;
  // These lambdas capture nothing, so they convert to the plain function pointers libjpeg's
  // manager expects.
  dest.mgr.init_destination = [](j_compress_ptr ci) {
    auto* d = reinterpret_cast<vectorDestt*>(ci->dest);
    d->mgr.next_output_byte = d->buffer;
    d->mgr.free_in_buffer = sizeof d->buffer;
  };
  dest.mgr.empty_output_buffer = [](j_compress_ptr ci) -> boolean {
    auto* d = reinterpret_cast<vectorDestt*>(ci->dest);
    // Called when the 4096-byte buffer is full: the whole buffer goes to the vector and is reused;
    // returning TRUE tells libjpeg not to suspend.
    d->out->insert(d->out->end(), d->buffer, d->buffer + sizeof d->buffer);
    d->mgr.next_output_byte = d->buffer;
    d->mgr.free_in_buffer = sizeof d->buffer;
    return TRUE;
  };
  dest.mgr.term_destination = [](j_compress_ptr ci) {
    auto* d = reinterpret_cast<vectorDestt*>(ci->dest);
    // At the end only the used part is appended: 4096 minus free_in_buffer bytes.
    d->out->insert(d->out->end(), d->buffer, d->buffer + (sizeof d->buffer - d->mgr.free_in_buffer));
  };
  c.dest = &dest.mgr;
  c.image_width = SRC_W;
  c.image_height = SRC_H;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    // One row per call, each 600 * 3 = 1800 bytes further into the pixels.
    JSAMPROW row = px.data() + static_cast<size_t>(c.next_scanline) * SRC_W * 3;
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  return out;
}

void BM_ParseJPEG(benchmark::State& state) {
  const auto& jpeg = benchJPEG();
  // The compressed bytes live in the heap like a document's bitmap; every decode's pixel
  // block is taken back after it.
  uint8_t* data = static_cast<uint8_t*>(interfaces.mem->malloc(static_cast<int>(jpeg.size())));
  std::memcpy(data, jpeg.data(), jpeg.size());
  for (auto _ : state) {
    interfaces.mem->setFreePoint();
    imaget image{};
    image.raw = data;
    image.size = static_cast<int>(jpeg.size());
    image_parseJPEG(&image);
    // A wrong width means the decode failed, and the benchmark is marked as errored rather than
    // reported.
    if (image.width != SRC_W) state.SkipWithError("decode failed");
    // Reading a decoded byte keeps the decode from being optimised away.
    benchmark::DoNotOptimize(image.raw.get()[0]);
    interfaces.mem->freeMemFromPoint();
  }
  interfaces.mem->freeLast();
}
BENCHMARK(BM_ParseJPEG)->Unit(benchmark::kMicrosecond);

void BM_LibjpegDecodeRaw(benchmark::State& state) {
  const auto& jpeg = benchJPEG();
  for (auto _ : state) {
    // Setup and teardown sit inside the loop, so each decode pays for them as image_parseJPEG does
    // per call.
    jpeg_decompress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_decompress(&c);
    jpeg_mem_src(&c, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&c, TRUE);
    jpeg_start_decompress(&c);
    // Bytes per output row; libjpeg writes row n at stride * n of the block.
    const size_t stride = static_cast<size_t>(c.output_width) * c.output_components;
    uint8_t* out = static_cast<uint8_t*>(std::malloc(stride * c.output_height));
    while (c.output_scanline < c.output_height) {
      JSAMPROW row = out + stride * c.output_scanline;
      jpeg_read_scanlines(&c, &row, 1);
    }
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    benchmark::DoNotOptimize(out[0]);
    std::free(out);
  }
}
BENCHMARK(BM_LibjpegDecodeRaw)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // The interfaces and engine memory must exist before any benchmark runs, and the libjpeg memory
  // layer gets 16 777 216 bytes of its own.
  getInterfaces();
  interfaces.mem->init(128000000);
  malloc_initSystem(16777216);
  benchmark::Initialize(&argc, argv);
  ratioReportert reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto& t = reporter.nanoseconds;
  // Each ratio is printed only when all its benchmarks ran, since a filter can leave some out; for
  // example scalar 8000 ns over packed 2000 ns prints 4.00, meeting the goal.
  if (t.count("BM_ResamplePacked") && t.count("BM_ResampleScalar") && t.count("BM_MemcpySameBytes"))
    std::printf("stretch: scalar / packed = %.2f (goal >= 4), packed / memcpy = %.1f\n",
                t["BM_ResampleScalar"] / t["BM_ResamplePacked"], t["BM_ResamplePacked"] / t["BM_MemcpySameBytes"]);
  if (t.count("BM_ParseJPEG") && t.count("BM_LibjpegDecodeRaw"))
    std::printf("jpeg: parseJPEG / plain libjpeg = %.3f (goal <= 1.10)\n", t["BM_ParseJPEG"] / t["BM_LibjpegDecodeRaw"]);
  benchmark::Shutdown();
  // The memory layers are released in reverse order of their setup.
  malloc_freeSystem();
  interfaces.mem->free();
  return 0;
}
