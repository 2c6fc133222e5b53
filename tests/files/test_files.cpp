// File system: reads from data/, limits, refused names, the memory-file reader.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/interfaces.h"
#include "files/files.h"
#include "memory/memsys.h"
#include "support/testsupport.h"

using testsupport::BoxRecorder;
using testsupport::MemorySystem;
using testsupport::TempDataDir;

class Files : public ::testing::Test {
 protected:
  TempDataDir dir;
  MemorySystem mem;
  const char* temp() const { return static_cast<const char*>(interfaces.mem->temparea); }
};

TEST_F(Files, LoadsIntoTempAndOverwritesOnTheNextLoad) {
  dir.write("scene1.dzn", "DZN!abcdefgh");
  dir.write("b.txt", "XY");
  EXPECT_EQ(interfaces.file->loadFileToTemp("scene1.dzn"), 12);
  EXPECT_EQ(std::string(temp(), 12), "DZN!abcdefgh");
  const char* path = GetFileName("scene1.dzn");
  EXPECT_STREQ(path, "data/scene1.dzn");
  EXPECT_EQ(interfaces.file->loadFileToTemp("b.txt"), 2);
  // Past the file's end the first file's bytes are still there (sanitizer builds poison them
  // until the scratch area is declared in use further).
  mem_tempInUse(4);
  EXPECT_EQ(std::string(temp(), 4), std::string("XYN!"));
  // The shared path buffer holds the second, shorter name, ended: nothing of the first.
  EXPECT_STREQ(path, "data/b.txt");
}

TEST_F(Files, MissingAndEmptyFilesReadAsZero) {
  dir.write("empty.bin", "");
  EXPECT_EQ(interfaces.file->loadFileToTemp("missing.bin"), 0);
  EXPECT_EQ(interfaces.file->loadFileToTemp("empty.bin"), 0);
  // A directory is not a file.
  dir.write("sub/x.bin", "1");
  EXPECT_EQ(interfaces.file->loadFileToTemp("sub"), 0);
}

TEST_F(Files, BackslashIsASeparator) {
  dir.write("textures/wood.tga", "0123456789");
  EXPECT_EQ(interfaces.file->loadFileToTemp("textures\\wood.tga"), 10);
  EXPECT_EQ(std::string(temp(), 10), "0123456789");
}

TEST_F(Files, ReadsAreCappedAtSixteenMiB) {
  std::string big(TEMP_SIZE + 100, 'z');
  big[TEMP_SIZE - 1] = 'E';
  dir.write("big.bin", big);
  char* buffer = static_cast<char*>(interfaces.mem->malloc(TEMP_SIZE + 4096));
  std::memset(buffer + TEMP_SIZE, 0x5A, 4096);
  EXPECT_EQ(interfaces.file->loadFile("big.bin", buffer), TEMP_SIZE);
  EXPECT_EQ(buffer[TEMP_SIZE - 1], 'E');
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(buffer[TEMP_SIZE + i], 0x5A);  // nothing beyond
  EXPECT_EQ(interfaces.file->loadFileToTemp("big.bin"), TEMP_SIZE);
}

TEST_F(Files, NameLengthLimit) {
  BoxRecorder boxes;
  std::string ok(58, 'a');
  dir.write(ok, "ok");
  EXPECT_EQ(interfaces.file->loadFileToTemp(ok.c_str()), 2);
  EXPECT_TRUE(boxes.all().empty());
  std::string tooLong(59, 'a');
  EXPECT_EQ(interfaces.file->loadFileToTemp(tooLong.c_str()), 0);
  ASSERT_EQ(boxes.all().size(), 1u);
  EXPECT_NE(boxes.all()[0].text.find("too long"), std::string::npos);
  std::string huge(5000, 'b');
  EXPECT_EQ(interfaces.file->loadFileToTemp(huge.c_str()), 0);
}

TEST_F(Files, NamesThatLeaveTheDataDirectoryAreRefused) {
  BoxRecorder boxes;
  dir.write("inside.txt", "in");
  {  // a file next to data/, which an escaping name would reach
    FILE* f = std::fopen((dir.dir() + "/secret.txt").c_str(), "wb");
    std::fputs("secret", f);
    std::fclose(f);
  }
  const char* refused[] = {"../secret.txt", "..\\secret.txt", "sub/../../secret.txt",
                           "/etc/hostname", "\\etc\\hostname", ".."};
  for (const char* name : refused) {
    size_t before = boxes.all().size();
    EXPECT_EQ(interfaces.file->loadFileToTemp(name), 0) << name;
    EXPECT_EQ(boxes.all().size(), before + 1) << name;
    EXPECT_NE(boxes.all().back().text.find("leaves the data directory"), std::string::npos) << name;
  }
  // An empty name names no file: it reads nothing, and there is nothing to report.
  size_t before = boxes.all().size();
  EXPECT_EQ(interfaces.file->loadFileToTemp(""), 0);
  EXPECT_EQ(boxes.all().size(), before);
  // Dots inside names are fine.
  dir.write("a..b.txt", "ab");
  EXPECT_EQ(interfaces.file->loadFileToTemp("a..b.txt"), 2);
  EXPECT_EQ(interfaces.file->loadFileToTemp("./inside.txt"), 2);
}

TEST(MemFile, SeekTellAndErrorAtTheEnd) {
  const char data[] = "abcde";
  mopen(data, 5);
  mseek(5, 2);
  EXPECT_EQ(mtell(), 5);
  EXPECT_EQ(merror(), 0);
  mseek(1, 1);
  EXPECT_EQ(merror(), 1);
  mseek(2, 0);
  EXPECT_EQ(mgetc(), 'c');
  mseek(0, 7);  // unknown origin: no change
  EXPECT_EQ(mtell(), 3);
}

TEST(MemFile, ReadsAreBoundedByTheData) {
  const char data[] = {'a', 'b', '\xF0'};
  mopen(data, 3);
  char out[8];
  std::memset(out, '#', sizeof out);
  EXPECT_EQ(mread(out, 2), 1);
  EXPECT_EQ(std::string(out, 2), "ab");
  EXPECT_EQ(mgetc(), -16);  // sign-extended
  std::memset(out, '#', sizeof out);
  EXPECT_EQ(mread(out, 4), 0);  // nothing left: nothing copied, the overrun shows
  EXPECT_EQ(out[0], '#');
  EXPECT_EQ(merror(), 1);
  EXPECT_EQ(mgetc(), -1);
  // Nor before it.
  mseek(-8, 0);
  std::memset(out, '#', sizeof out);
  EXPECT_EQ(mread(out, 4), 0);
  EXPECT_EQ(out[0], '#');
}
