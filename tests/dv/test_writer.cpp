// The DV writer's split of an elementary stream into frames at its start codes, and decore's
// decode-only frames.
#include <cstring>

#include "dvtest.h"
#include "dvwriter.h"

namespace {

// A start code followed by `n` bytes of `fill`.
std::vector<uint8_t> unit(uint8_t code, size_t n, uint8_t fill = 0x11) {
  std::vector<uint8_t> u = {0, 0, 1, code};
  u.insert(u.end(), n, fill);
  return u;
}

std::vector<uint8_t> join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

struct splitCaset {
  const char* name;
  std::vector<uint8_t> stream;
  std::vector<dvw_range> frames;
};

TEST(DvWriter, SplitsAtStartCodes) {
  const uint8_t VOS = 0xB0, VO = 0x00, VOL = 0x20, GOV = 0xB3, USER = 0xB2, VOP = 0xB6;
  const splitCaset cases[] = {
      // Stream headers (10 + 6 + 12 + 8 bytes) go in front of frame 0.
      {"HeadersBeforeFrameZero",
       join({unit(VOS, 6), unit(VO, 2), unit(VOL, 8), unit(USER, 4), unit(VOP, 20), unit(VOP, 9), unit(VOP, 5)}),
       {{0, 60}, {60, 13}, {73, 9}}},
      // A group of headers before a later VOP starts that frame.
      {"HeadersBeforeALaterFrame",
       join({unit(VOL, 4), unit(VOP, 10), unit(VOL, 4), unit(GOV, 3), unit(VOP, 10)}),
       {{0, 22}, {22, 29}}},
      // Bytes before the first start code belong to frame 0; zeros inside a frame are no code.
      {"LeadingBytes", join({{9, 9, 9}, unit(VOP, 6, 0), unit(VOP, 2)}), {{0, 13}, {13, 6}}},
      {"NoVop", join({unit(VOS, 4), unit(VOL, 4)}), {}},
      {"Empty", {}, {}},
      {"CutStartCode", {0, 0, 1}, {}},
  };
  for (const splitCaset& c : cases) {
    std::vector<dvw_range> got = dvw_splitFrames(c.stream.data(), c.stream.size());
    ASSERT_EQ(got.size(), c.frames.size()) << c.name;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].offset, c.frames[i].offset) << c.name << " frame " << i;
      EXPECT_EQ(got[i].size, c.frames[i].size) << c.name << " frame " << i;
    }
  }
}

TEST(DvWriter, EncodedFramesAreOnePerPictureWithHeadersFirst) {
  const videot& v = testVideo("bars", 48, 32, 7, 3);
  ASSERT_EQ(v.frames.size(), 7u);
  // Frame 0 opens with the stream headers, every frame holds exactly one VOP.
  ASSERT_GE(v.frames[0].size(), 4u);
  EXPECT_EQ(std::memcmp(v.frames[0].data(), "\0\0\1", 3), 0);
  EXPECT_NE(v.frames[0][3], 0xB6);
  for (size_t i = 0; i < v.frames.size(); ++i) {
    int vops = 0;
    const auto& f = v.frames[i];
    for (size_t k = 0; k + 4 <= f.size(); ++k)
      if (f[k] == 0 && f[k + 1] == 0 && f[k + 2] == 1 && f[k + 3] == 0xB6) ++vops;
    EXPECT_EQ(vops, 1) << "frame " << i;
  }
  // The DV file: header, index, the frames in order.
  EXPECT_EQ(v.file.size(), 64 + 7 * 8 + v.stream.size());
}

TEST(Decore, DecodeOnlyFramesKeepTheReferences) {
  // Frame 0 decoded without a picture, then frame 1 (which predicts from it) with one.
  const videot& v = testVideo("rings", 32, 32, 2, 30);
  std::vector<std::vector<uint8_t>> ref = referenceDecode(v.frames, 32, 32);
  int handle = 0;
  alignas(16) uint8_t block[DECORE_PARAM_BYTES] = {};
  decore_paramt* p = reinterpret_cast<decore_paramt*>(block);
  p->width = p->height = 32;
  p->outputFormat = DECORE_FORMAT_BGRA;
  decore_memoryt m = {};
  ASSERT_EQ(decore(&handle, DECORE_MEMORY, p, &m), DECORE_OK);
  std::vector<std::vector<uint8_t>> buffers;
  for (int i = 0; i < DECORE_BUFFERS; ++i) {
    buffers.emplace_back(static_cast<size_t>(m.sizes[i]) + 1);
    p->buffers[i] = buffers.back().data();
  }
  ASSERT_EQ(decore(&handle, DECORE_START, p, nullptr), DECORE_OK);
  decore_postproct off = {0};
  ASSERT_EQ(decore(&handle, DECORE_POSTPROC, &off, nullptr), DECORE_OK);
  ASSERT_EQ(decore(&handle, DECORE_SELECT, p, nullptr), DECORE_OK);
  std::vector<uint8_t> dest(32 * 32 * 4, 0x42);
  decore_framet f0 = {dest.data(), v.frames[0].data(), static_cast<int32_t>(v.frames[0].size()), 0, 32};
  EXPECT_EQ(decore(&handle, DECORE_FRAME, &f0, p), DECORE_OK);
  EXPECT_EQ(dest, std::vector<uint8_t>(32 * 32 * 4, 0x42)) << "no picture written";
  decore_framet f1 = {dest.data(), v.frames[1].data(), static_cast<int32_t>(v.frames[1].size()), 1, 32};
  EXPECT_EQ(decore(&handle, DECORE_FRAME, &f1, p), DECORE_OK);
  EXPECT_EQ(dest, ref[1]);
  EXPECT_EQ(decore(&handle, DECORE_RELEASE, nullptr, nullptr), DECORE_OK);
}

}  // namespace
