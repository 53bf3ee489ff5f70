// The held-data check below the C entry points: what it finds in the first blocks of media and
// block devices that hold no ISO 9660 session, read here from image files through the block
// reader the check takes (the drives' one reads their blocks the same way).

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "burning/discburn/disc_reader.h"

namespace fs = std::filesystem;

namespace {

constexpr int BlockBytes = 2048;

/// An image of `blocks` zero blocks; each block of `written` starts with a UDF descriptor tag
/// (its identifier and version, as an anchor volume descriptor pointer's begins).
fs::path ZeroImageWith(const fs::path& path, int blocks, const std::vector<int>& written) {
  std::string image(static_cast<size_t>(blocks) * BlockBytes, '\0');
  for (const int lba : written) {
    const char tag[] = {2, 0, 2, 0};
    image.replace(static_cast<size_t>(lba) * BlockBytes, sizeof tag, tag, sizeof tag);
  }
  std::ofstream(path, std::ios::binary).write(image.data(), static_cast<std::streamsize>(image.size()));
  return path;
}

}  // namespace

// Blocks 0 to 31 hold the boot sectors, partition tables and volume descriptors of the file
// systems in use, and block 256 UDF's anchor (a UDF medium's first blocks may all be zero): the
// first of them that is not all zero is named; blocks between them, and blocks past the end of a
// medium too short to have them, say nothing.
TEST(ForeignDataTest, TheFirstBlocksAndUdfsAnchorAreLookedAt) {
  const char* tmp = std::getenv("CONVERTER_TEST_TMP");
  const fs::path dir = fs::path(tmp ? tmp : "/tmp") / ("foreign-data-" + std::to_string(getpid()));
  fs::create_directories(dir);
  struct TCase {
    const char* Name;
    int Blocks;
    std::vector<int> Written;
    std::string Found;
  };
  const std::string found = "data that is not an ISO 9660 session in block ";
  const std::vector<TCase> cases = {
      {"all zero", 300, {}, ""},
      {"UDF's anchor in block 256 alone", 300, {256}, found + "256"},
      {"a boot sector", 300, {0, 256}, found + "0"},
      {"the last of the first blocks", 300, {31}, found + "31"},
      {"blocks between the first ones and the anchor", 300, {32, 100, 255, 257}, ""},
      {"too short to have an anchor", 40, {}, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path image = ZeroImageWith(dir / "medium.img", c.Blocks, c.Written);
    EXPECT_EQ(discburn::ForeignData(discburn::FileBlockReader(image.string())), c.Found);
  }
  fs::remove_all(dir);
}
