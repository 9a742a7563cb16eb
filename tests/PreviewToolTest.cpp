// The preview tool as a user runs it: a rendered 1920 x 1080 splash has its
// logo where it belongs, and bad arguments fail cleanly.
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

#ifdef SPLASH_PREVIEW_TOOL
const std::string kTool = SPLASH_PREVIEW_TOOL;
#else
// Used when the build passes no path of its own; SetUp fails the test if no file is there.
const std::string kTool = std::string(SPLASH_SOURCE_DIR) + "/build/bin/splash-preview";
#endif

// An exitCode of -1 stands for a run with no exit status: popen failed, or the tool did not exit
// normally.
struct Result {
  int exitCode;
  std::string output;  // stdout and stderr
};

// Runs the tool through the shell and waits for it. Each argument goes inside single quotes, so
// spaces and shell characters arrive unchanged, but neither an argument nor kTool may itself
// contain a single quote.
Result RunTool(const std::vector<std::string>& args) {
  std::string command = "'" + kTool + "'";
  for (const std::string& arg : args) command += " '" + arg + "'";
  // popen with "r" captures stdout only, so stderr has to be joined to it for error messages to
  // reach the result.
  command += " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {-1, "popen failed"};
  Result result{-1, {}};
  std::array<char, 4096> buffer;
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.output.append(buffer.data(), n);
  // The pipe is read to its end first; closing it earlier could cut the tool off in mid-output.
  const int status = pclose(pipe);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// The default of four -1s is also what InkBox returns for a file it cannot read.
struct Box {
  int x0 = -1, y0 = -1, x1 = -1, y1 = -1;  // inclusive
  bool operator==(const Box&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Box& b) {
  return out << b.x0 << ' ' << b.y0 << ' ' << b.x1 << ' ' << b.y1;
}

// Bounding box of the non-black pixels of a PNG.
Box InkBox(const fs::path& path, int& width, int& height) {
  png_image image{};
  // libpng's simplified API checks this field, so it must be set before the read begins.
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  // Has to follow the header read and precede PNG_IMAGE_SIZE, which works out the buffer from the
  // format: three bytes per pixel here.
  image.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  // Starts inside out so that the first ink pixel sets all four edges: at (576, 284), {1920, 1080,
  // -1, -1} becomes {576, 284, 576, 284}. An all-black image keeps the starting values.
  Box box{width, height, -1, -1};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const unsigned char* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
      if (p[0] == 0 && p[1] == 0 && p[2] == 0) continue;
      box = {std::min(box.x0, x), std::min(box.y0, y), std::max(box.x1, x), std::max(box.y1, y)};
    }
  return box;
}

class PreviewTool : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(kTool)) << kTool << " is not built";
    // The process id keeps test processes running at the same time out of each other's folders.
    dir_ = fs::temp_directory_path() /
           ("splash-preview-test-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(PreviewTool, RendersTheBuiltInLogoCentredAt1920x1080) {
  const fs::path png = dir_ / "splash.png";
  const Result run = RunTool({"--resolution", "1920x1080", "-o", png.string()});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("start-up: EFI_SUCCESS"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("ShowSplash: EFI_SUCCESS"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("package registered: built-in"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("image 3 (768 x 256)"), std::string::npos) << run.output;
  // The logo is centred across only: (1920 - 768) / 2 = 576, while the vertical middle would be
  // (1080 - 256) / 2 = 412, not 284.
  EXPECT_NE(run.output.find("drawn at (576, 284)"), std::string::npos) << run.output;

  int width = 0, height = 0;
  const Box ink = InkBox(png, width, height);
  ASSERT_EQ(width, 1920);
  ASSERT_EQ(height, 1080);
  Box expected;
  std::ifstream in(fs::path(SPLASH_SOURCE_DIR) / "tests/data/preview-1920x1080-logo-bbox.txt");
  // Four integers in the order x0 y0 x1 y1; a missing file or a short one fails here.
  ASSERT_TRUE(in >> expected.x0 >> expected.y0 >> expected.x1 >> expected.y1);
  EXPECT_EQ(ink, expected);
  // Whatever the artwork, the ink lies inside the image's 768 x 256 rectangle.
  EXPECT_GE(ink.x0, 576);
  EXPECT_GE(ink.y0, 284);
  // Box edges are inclusive, so the last column allowed is 576 + 768 - 1 = 1343.
  EXPECT_LE(ink.x1, 576 + 767);
  EXPECT_LE(ink.y1, 284 + 255);
}

TEST_F(PreviewTool, RefusesBadArgumentsWithExitCode2) {
  const std::string missing = (dir_ / "missing.bin").string();
  const std::string noFolder = (dir_ / "no-such-folder" / "x.png").string();
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Some values sit just past a limit: 0x100000000 is one more than 32 bits hold, and \xC3 opens a
  // two-byte UTF-8 sequence that never continues.
  const Case cases[] = {
      {{"--bogus"}, "unknown option \"--bogus\""},
      {{"--resolution"}, "--resolution: missing value"},
      {{"--resolution", "1920"}, "--resolution: expected WxH"},
      {{"--resolution", "0x1080"}, "--resolution: expected WxH"},
      {{"--resolution", "99999x1080"}, "--resolution: expected WxH"},
      {{"--pixel-format", "yuv"}, "--pixel-format: expected bgr or rgb"},
      {{"--text-mode", "80by25"}, "--text-mode: expected COLSxROWS"},
      {{"--boot-mode", "0x1g"}, "--boot-mode: expected a number"},
      {{"--revision", "0x100000000"}, "--revision: expected a number"},
      {{"--logo", missing}, "--logo: cannot read " + missing},
      {{"--config", dir_.string()}, "--config: " + dir_.string() + " is a folder"},
      {{"--prompt-config", "--fallback-config"}, "already given by --prompt-config"},
      {{"--message", "\xC3"}, "--message: not valid UTF-8"},
      {{"-o", noFolder}, "-o: folder"},
      {{"--no-gop", "--shot", (dir_ / "a.png").string()}, "drop --no-gop"},
  };
  for (const Case& c : cases) {
    const Result run = RunTool(c.args);
    EXPECT_EQ(run.exitCode, 2) << c.args[0] << "\n" << run.output;
    EXPECT_NE(run.output.find("splash-preview: " ), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << c.args[0] << "\n" << run.output;
    // A successful run prints "start-up: EFI_SUCCESS", so finding no such text shows that the
    // arguments were refused before that stage.
    EXPECT_EQ(run.output.find("start-up"), std::string::npos) << "booted despite " << c.args[0];
  }
}

}  // namespace
