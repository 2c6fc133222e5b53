// Loading DV files: the record in place, the index turned into frame addresses, the log line
// and the refusals of files that are not DV files.
#include <cstring>

#include "core/interfaces.h"
#include "dvtest.h"
#include "dvwriter.h"
#include "format/dvfile.h"

namespace {

std::vector<uint8_t> filledFrame(size_t size, uint8_t value) { return std::vector<uint8_t>(size, value); }

TEST_F(DvTest, IndexBecomesFrameAddresses) {
  // n = 3, sizes 100, 50, 70: the frames follow the 64 + 3 x 8 = 88 bytes of header and index.
  writeData("three.dv", dvw_buildFrames(32, 16, {filledFrame(100, 1), filledFrame(50, 2), filledFrame(70, 3)}));
  dvt* dv = interfaces.dv->loadDV("three.dv");
  ASSERT_NE(dv, nullptr);
  // loadDV answers a pointer just past the four magic bytes, so stepping back 4 reaches the first
  // byte of the loaded file.
  uint8_t* file = reinterpret_cast<uint8_t*>(dv) - 4;
  EXPECT_EQ(std::memcmp(file, "DV!!", 4), 0);
  // With index offset 0 the index starts right after the 64-byte header.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(dv->index.get()), file + 64);
  // Frame offsets accumulate from 88: 88 + 100 = 188, then 188 + 50 = 238.
  const int offsets[3] = {88, 188, 238}, sizes[3] = {100, 50, 70};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(dv->index[i].bytes, sizes[i]);
    EXPECT_EQ(dv->index[i].frame.get(), file + offsets[i]) << "frame " << i;
    // Frames were filled with 1, 2 and 3, so the first byte shows each address reaches its own
    // frame.
    EXPECT_EQ(dv->index[i].frame.get()[0], i + 1) << "frame " << i << " holds its own bytes";
  }
  EXPECT_EQ(dv->width, 32);
  EXPECT_EQ(dv->height, 16);
  EXPECT_EQ(dv->numFrames, 3);
  EXPECT_EQ(dv->curFrame, 0);
  // Decoder parameters and the image buffer stay null until decBegin.
  EXPECT_EQ(dv->decParam.get(), nullptr);
  EXPECT_EQ(dv->image.raw.get(), nullptr);
  ASSERT_FALSE(logLines.empty());
  EXPECT_EQ(logLines.front(), "video: three.dv\n");
  EXPECT_TRUE(boxes().empty());
}

TEST_F(DvTest, RunTimeFieldsOfTheFileAreCleared) {
  std::vector<uint8_t> bytes = dvw_buildFrames(8, 8, {filledFrame(10, 0)});
  // Stale bytes are written into the run-time fields; loading must zero the stored offsets and the
  // image width.
  std::memset(&bytes[DVFILE_DECPARAM], 0x5A, 4);
  std::memset(&bytes[DVFILE_IMAGE], 0x77, 28);
  writeData("stale.dv", bytes);
  dvt* dv = interfaces.dv->loadDV("stale.dv");
  ASSERT_NE(dv, nullptr);
  EXPECT_EQ(dv->decParam.off, 0u);
  EXPECT_EQ(dv->image.raw.off, 0u);
  EXPECT_EQ(dv->image.width, 0);
}

TEST_F(DvTest, IndexAtAnOffset) {
  // The index may sit behind the header at an offset; the frames still start at 64 + n x 8.
  std::vector<uint8_t> bytes = dvw_buildFrames(8, 8, {filledFrame(40, 9)});
  // Move the single entry 16 bytes further (into the frame's bytes, which stay where they are).
  int32_t offset = 16, count = 40;
  std::memcpy(&bytes[DVFILE_INDEXOFFSET], &offset, 4);
  // An index offset of 16 moves the index to 64 + 16 = 80, so the entry's byte count goes at
  // DVFILE_HEADER + 16. The frame still starts at 64 + 1 x 8 = 72, and the moved entry lies inside
  // its 40 bytes.
  std::memcpy(&bytes[DVFILE_HEADER + 16], &count, 4);
  writeData("offset.dv", bytes);
  dvt* dv = interfaces.dv->loadDV("offset.dv");
  ASSERT_NE(dv, nullptr);
  uint8_t* file = reinterpret_cast<uint8_t*>(dv) - 4;
  EXPECT_EQ(reinterpret_cast<uint8_t*>(dv->index.get()), file + 80);
  EXPECT_EQ(dv->index[0].frame.get(), file + 72);
}

struct refusalt {
  const char* name;
  std::vector<uint8_t> bytes;
};

class NotDvFile : public DvTest, public ::testing::WithParamInterface<refusalt> {};

// Only the last box is checked, so any box raised earlier in the load does not decide the result.
TEST_P(NotDvFile, RefusedWithTheMessageAndNull) {
  writeData("bad.dv", GetParam().bytes);
  EXPECT_EQ(interfaces.dv->loadDV("bad.dv"), nullptr);
  auto all = boxes();
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.back().caption, "unexpected error!");
  EXPECT_EQ(all.back().text, "DV error: bad.dv not a DV file!");
}

// A valid one-frame file is built and its first four bytes overwritten; the magic check is
// case-sensitive, so "dv!!" is refused.
std::vector<uint8_t> withMagic(const char* magic) {
  std::vector<uint8_t> bytes = dvw_buildFrames(8, 8, {std::vector<uint8_t>(20, 0)});
  std::memcpy(bytes.data(), magic, 4);
  return bytes;
}

INSTANTIATE_TEST_SUITE_P(Files, NotDvFile,
                         ::testing::Values(refusalt{"OtherMagic", withMagic("DZN!")},
                                           refusalt{"LowerCase", withMagic("dv!!")},
                                           refusalt{"ThreeBytes", {'D', 'V', '!'}},
                                           refusalt{"Jpeg", {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F'}}),
                         [](const ::testing::TestParamInfo<refusalt>& i) { return std::string(i.param.name); });

// Loading goes on after the read guard fails, so an empty file raises two boxes: the guard
// reporting a result of 0, then the magic refusal.
TEST_F(DvTest, EmptyFileFailsTheReadGuardAndTheMagic) {
  writeData("empty.dv", {});
  EXPECT_EQ(interfaces.dv->loadDV("empty.dv"), nullptr);
  auto all = boxes();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_NE(all[0].text.find("size = interfaces.file->loadFileToTemp(dvfile) (file dv("), std::string::npos);
  EXPECT_NE(all[0].text.find(")) returned 0x0\n"), std::string::npos);
  EXPECT_EQ(all[1].text, "DV error: empty.dv not a DV file!");
}

TEST_F(DvTest, MissingFileFailsTheReadGuardAndTheMagic) {
  EXPECT_EQ(interfaces.dv->loadDV("nowhere.dv"), nullptr);
  EXPECT_TRUE(boxContains("size = interfaces.file->loadFileToTemp(dvfile) (file dv("));
  EXPECT_TRUE(boxContains("DV error: nowhere.dv not a DV file!"));
}

TEST_F(DvTest, TableHasTheSlotsInOrder) {
  const dv_Interfacet* t = dv_getInterface();
  EXPECT_EQ(t, dv_getInterface());
  EXPECT_EQ(interfaces.dv, t) << "getInterfaces fills interfaces.dv";
  // The interface table is read as a plain array of function pointers; the test fixes their order
  // as decBegin, decEnd, decDecode, loadDV, getNextFrame.
  void* const* slots = reinterpret_cast<void* const*>(t);
  EXPECT_EQ(slots[0], reinterpret_cast<void*>(dv_decBegin));
  EXPECT_EQ(slots[1], reinterpret_cast<void*>(dv_decEnd));
  EXPECT_EQ(slots[2], reinterpret_cast<void*>(dv_decDecode));
  EXPECT_EQ(slots[3], reinterpret_cast<void*>(dv_loadDV));
  EXPECT_EQ(slots[4], reinterpret_cast<void*>(dv_getNextFrame));
}

}  // namespace
