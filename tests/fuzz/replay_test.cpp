// Replays a fuzz target's entry point over its seed corpus and over the
// inputs that once made it fail (regressions/), one test per file, so that
// the normal test suite keeps checking them. The target aborts with a
// message when one of its checks fails, which fails that file's test.
#include <gtest/gtest.h>
#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size);

namespace {

// The regular files of the ':'-separated directories in FUZZ_INPUT_DIRS, each
// directory's sorted by name; a missing directory gives none.
std::vector<std::string> input_files() {
  std::vector<std::string> files;
  std::stringstream dirs(FUZZ_INPUT_DIRS);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    DIR* d = opendir(dir.c_str());
    if (!d) continue;
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) files.push_back(dir + "/" + name);
  }
  return files;
}

// "…/corpus/area/demo-general" gives "corpus_demo_general": the directory
// kind and the file name, with every other character than a letter or a
// digit made '_'.
std::string test_name(const testing::TestParamInfo<std::string>& info) {
  const std::string& path = info.param;
  std::size_t file_at = path.rfind('/');
  std::size_t kind_end = path.rfind('/', file_at - 1);
  std::size_t kind_at = path.rfind('/', kind_end - 1) + 1;
  std::string name = path.substr(kind_at, kind_end - kind_at) + "_" + path.substr(file_at + 1);
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

class Replay : public testing::TestWithParam<std::string> {};

TEST_P(Replay, PassesEveryCheck) {
  std::ifstream in(GetParam(), std::ios::binary);
  ASSERT_TRUE(in) << GetParam();
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(data.data()), data.size()), 0);
}

INSTANTIATE_TEST_SUITE_P(Inputs, Replay, testing::ValuesIn(input_files()), test_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Replay);

}  // namespace
