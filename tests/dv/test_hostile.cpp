// Hostile DV files: damaged headers and indexes are refused with a message naming the file
// and the fault; damaged frame bytes leave the picture as it was. Never a crash or a read
// outside the file (run under AddressSanitizer).
#include <cmath>
#include <cstring>
#include <functional>

#include "core/interfaces.h"
#include "dvtest.h"
#include "dvwriter.h"
#include "format/dvfile.h"

namespace {

void put(std::vector<uint8_t>& b, size_t at, int32_t v) { std::memcpy(&b[at], &v, 4); }
void putFloat(std::vector<uint8_t>& b, size_t at, float v) { std::memcpy(&b[at], &v, 4); }

struct damaget {
  const char* name;
  std::function<void(std::vector<uint8_t>&)> damage;
  const char* fault;  // part of the message
};

class DamagedHeader : public DvTest, public ::testing::WithParamInterface<damaget> {};

TEST_P(DamagedHeader, IsRefusedWithAMessage) {
  // Three real frames of 32 x 32.
  std::vector<uint8_t> bytes = testVideo("bars", 32, 32, 3).file;
  GetParam().damage(bytes);
  writeData("hostile.dv", bytes);
  EXPECT_EQ(interfaces.dv->loadDV("hostile.dv"), nullptr);
  auto all = boxes();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].caption, "unexpected error!");
  EXPECT_EQ(all[0].text.rfind("DV error: hostile.dv is damaged: ", 0), 0u) << all[0].text;
  EXPECT_NE(all[0].text.find(GetParam().fault), std::string::npos) << all[0].text;
}

const damaget damages[] = {
    {"WidthZero", [](auto& b) { put(b, DVFILE_WIDTH, 0); }, "picture size 0 x 32"},
    {"WidthNegative", [](auto& b) { put(b, DVFILE_WIDTH, -32); }, "picture size -32 x 32"},
    {"WidthAbove1024", [](auto& b) { put(b, DVFILE_WIDTH, 1025); }, "picture size 1025 x 32"},
    {"HeightZero", [](auto& b) { put(b, DVFILE_HEIGHT, 0); }, "picture size 32 x 0"},
    {"HeightHuge", [](auto& b) { put(b, DVFILE_HEIGHT, 0x7FFFFFFF); }, "outside 1 ... 1024"},
    {"NoFrames", [](auto& b) { put(b, DVFILE_NUMFRAMES, 0); }, "frame count 0 is below 1"},
    {"NegativeFrames", [](auto& b) { put(b, DVFILE_NUMFRAMES, -3); }, "frame count -3"},
    {"HugeFrameCount", [](auto& b) { put(b, DVFILE_NUMFRAMES, 0x7FFFFFFF); }, "the index of 2147483647 frames"},
    {"MoreFramesThanIndex", [](auto& b) { put(b, DVFILE_NUMFRAMES, 40); }, "ends past the end of the file"},
    {"NextFrameOutside", [](auto& b) { put(b, DVFILE_CURFRAME, 3); }, "next frame 3"},
    {"NextFrameNegative", [](auto& b) { put(b, DVFILE_CURFRAME, -1); }, "next frame -1"},
    {"IndexOffsetNegative", [](auto& b) { put(b, DVFILE_INDEXOFFSET, -64); }, "lies outside the file"},
    {"IndexOffsetHuge", [](auto& b) { put(b, DVFILE_INDEXOFFSET, 0x7FFFFFF0); }, "lies outside the file"},
    {"IndexOffsetUnaligned", [](auto& b) { put(b, DVFILE_INDEXOFFSET, 2); }, "not a multiple of 4"},
    {"NegativeByteCount", [](auto& b) { put(b, DVFILE_HEADER + 8, -1); }, "frame 1 has a negative byte count"},
    {"ByteCountPastTheEnd", [](auto& b) { put(b, DVFILE_HEADER, 1 << 30); }, "frame 0 ("},
    {"CountsOverflowTogether",
     [](auto& b) {
       put(b, DVFILE_HEADER, 0x7FFFFFFF);
       put(b, DVFILE_HEADER + 8, 0x7FFFFFFF);
     },
     "ends past the end of the file"},
    {"TruncatedLastFrame", [](auto& b) { b.pop_back(); }, "frame 2 ("},
    {"TruncatedIndex", [](auto& b) { b.resize(DVFILE_HEADER + 12); }, "lies outside the file"},
    {"TruncatedHeader", [](auto& b) { b.resize(40); }, "header is cut short (40 of 64 bytes)"},
    {"SpeedNotANumber", [](auto& b) { putFloat(b, DVFILE_SPEED, std::nanf("")); }, "speed is not a finite number"},
    {"StartTimeInfinite", [](auto& b) { putFloat(b, DVFILE_STARTTIME, 1.0f / 0.0f); }, "start time"},
};

INSTANTIATE_TEST_SUITE_P(Files, DamagedHeader, ::testing::ValuesIn(damages),
                         [](const ::testing::TestParamInfo<damaget>& i) { return std::string(i.param.name); });

// Decodes every frame of data/<name> twice over through the library; the picture after each.
std::vector<std::vector<uint8_t>> decodeAll(const char* name) {
  dvt* dv = interfaces.dv->loadDV(name);
  EXPECT_NE(dv, nullptr);
  std::vector<std::vector<uint8_t>> out;
  if (!dv) return out;
  interfaces.dv->decBegin(dv, &dv->image);
  size_t bytes = static_cast<size_t>(dv->width) * dv->height * 4;
  for (int i = 0; i < 2 * dv->numFrames; ++i) {
    interfaces.dv->getNextFrame(dv, &dv->image);
    out.emplace_back(dv->image.raw.get(), dv->image.raw.get() + bytes);
  }
  dv_decEnd(dv);
  return out;
}

TEST_F(DvTest, GarbageFramesLeaveThePictureAlone) {
  // Sound header and index, frames of noise with no stream headers: nothing decodes.
  std::vector<std::vector<uint8_t>> frames;
  uint32_t x = 12345;
  for (int i = 0; i < 5; ++i) {
    std::vector<uint8_t> f(200 + i * 37);
    for (uint8_t& c : f) c = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
    frames.push_back(f);
  }
  writeData("noise.dv", dvw_buildFrames(48, 32, frames));
  for (const auto& picture : decodeAll("noise.dv"))
    EXPECT_EQ(picture, std::vector<uint8_t>(48 * 32 * 4, 0));
  EXPECT_TRUE(boxes().empty());
}

TEST_F(DvTest, DamagedFramesInAStreamDoNotStopIt) {
  // Frame 0 sound, frames 1 and 2 flipped bit by bit or cut in half, frame 3 a key frame:
  // decoding goes on, and the key frame shows its own picture again.
  const videot& v = testVideo("rings", 64, 48, 5, 3);
  std::vector<std::vector<uint8_t>> frames = v.frames;
  for (size_t i = 4; i < frames[1].size(); i += 3) frames[1][i] ^= 0x5A;
  frames[2].resize(frames[2].size() / 2);
  writeData("damaged.dv", dvw_buildFrames(64, 48, frames));
  std::vector<std::vector<uint8_t>> pictures = decodeAll("damaged.dv");
  ASSERT_EQ(pictures.size(), 10u);
  std::vector<std::vector<uint8_t>> ref = referenceDecode(v.frames, 64, 48);
  EXPECT_GE(psnrBGRA(pictures[0].data(), ref[0].data(), 64 * 48), 30.0);
  EXPECT_GE(psnrBGRA(pictures[3].data(), ref[3].data(), 64 * 48), 30.0);
}

TEST_F(DvTest, AStreamOfAnotherSizeLeavesThePictureAlone) {
  // The header says 32 x 32; the stream is 64 x 48.
  std::vector<uint8_t> bytes = testVideo("bars", 64, 48, 2).file;
  put(bytes, DVFILE_WIDTH, 32);
  put(bytes, DVFILE_HEIGHT, 32);
  writeData("liar.dv", bytes);
  for (const auto& picture : decodeAll("liar.dv")) EXPECT_EQ(picture, std::vector<uint8_t>(32 * 32 * 4, 0));
}

TEST_F(DvTest, FramesOfZeroBytes) {
  writeData("zero.dv", dvw_buildFrames(16, 16, {{}, {}, {}}));
  for (const auto& picture : decodeAll("zero.dv")) EXPECT_EQ(picture, std::vector<uint8_t>(16 * 16 * 4, 0));
}

TEST_F(DvTest, SmallestAndLargestSides) {
  const struct {
    int w, h;
  } sides[] = {{1, 1}, {2, 1024}, {1024, 16}, {17, 9}};
  for (auto s : sides) {
    const videot& v = testVideo("plasma", s.w, s.h, 2);
    writeData("side.dv", v.file);
    std::vector<std::vector<uint8_t>> ref = referenceDecode(v.frames, s.w, s.h);
    std::vector<std::vector<uint8_t>> pictures = decodeAll("side.dv");
    ASSERT_EQ(pictures.size(), 4u);
    ASSERT_EQ(ref[1].size(), pictures[1].size()) << s.w << " x " << s.h;
    EXPECT_GE(psnrBGRA(pictures[1].data(), ref[1].data(), s.w * s.h), 30.0) << s.w << " x " << s.h;
  }
}

}  // namespace

namespace {

// A sweep of damaged copies of one sound file: bytes changed anywhere (header, index,
// frames), the file cut anywhere. Each copy is loaded and, when the loader takes it, decoded
// through twice. The library must answer every one with a refusal or pictures, never a crash
// or a read outside the file.
TEST_F(DvTest, SweepOfDamagedCopies) {
  const std::vector<uint8_t>& sound = testVideo("bars", 32, 32, 4, 2).file;
  uint32_t x = 2024;
  auto next = [&x]() { return (x = x * 1664525u + 1013904223u) >> 8; };
  int loaded = 0, refused = 0;
  for (int copy = 0; copy < 300; ++copy) {
    std::vector<uint8_t> bytes = sound;
    if (copy % 5 == 4) {
      bytes.resize(next() % bytes.size());
    } else {
      int changes = 1 + copy % 4;
      for (int c = 0; c < changes; ++c) {
        // Half the changes hit the header and the index, where the counts and offsets are.
        size_t at = (c % 2 == 0) ? next() % (64 + 4 * 8) : next() % bytes.size();
        bytes[at] = static_cast<uint8_t>(next());
      }
    }
    writeData("sweep.dv", bytes);
    dvt* dv = interfaces.dv->loadDV("sweep.dv");
    if (!dv) {
      ++refused;
      continue;
    }
    ++loaded;
    ASSERT_EQ(interfaces.dv->decBegin(dv, &dv->image), 0) << "copy " << copy;
    for (int i = 0; i < 2 * dv->numFrames; ++i) interfaces.dv->getNextFrame(dv, &dv->image);
    dv_decEnd(dv);
  }
  // Both ways were taken: the sweep reached the decoder as well as the checks.
  EXPECT_GT(loaded, 20);
  EXPECT_GT(refused, 20);
  EXPECT_EQ(static_cast<int>(boxes().size()), refused);
}

}  // namespace
