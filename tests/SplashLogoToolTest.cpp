// splashlogo and splash-preview as a user runs them: the conventions they
// share (--version, -q, "-" for standard input and output, --opt=value, the
// same limits, help and exit 2 for wrong arguments) and messages that say
// what to do with the wrong kind of file.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// What one finished run left behind. exitCode keeps -1 when the run gave no exit status, which no
// expected code (0, 1 or 2) can match.
struct Outcome {
  int exitCode = -1;
  std::string out, err;
};

// Reads in binary so that pictures and payloads compare byte for byte. A file that cannot be
// opened gives an empty string, the same as an empty file.
std::string Slurp(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ToolTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's files;
    // tests within one process reuse the path after TearDown has emptied it.
    dir_ = fs::temp_directory_path() / ("splashlogo-tool-test-" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs the tool with the arguments, standard input from `input` (a file
  // path, or /dev/null), capturing both outputs.
  Outcome Tool(const std::string &tool, const std::vector<std::string> &args,
           const std::string &input = "/dev/null") {
    // Single quotes make the shell take spaces and special characters literally, so no tool path,
    // argument or input path may itself contain a single quote.
    std::string command = "'" + tool + "'";
    for (const std::string &arg : args) command += " '" + arg + "'";
    // Each run overwrites the same two capture files, so they are read into the Outcome before
    // returning; an earlier Outcome stays valid after the next run. Tests must not use these two
    // names for files of their own.
    const fs::path out = dir_ / "stdout", err = dir_ / "stderr";
    command += " <'" + input + "' >'" + out.string() + "' 2>'" + err.string() + "'";
    Outcome run;
    const int status = std::system(command.c_str());
    // std::system returns a wait status, not the exit code, so it has to be unpacked before
    // comparing. A tool the shell cannot find shows up as 127.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = Slurp(out);
    run.err = Slurp(err);
    return run;
  }
  Outcome Logo(const std::vector<std::string> &args, const std::string &input = "/dev/null") {
    return Tool(SPLASHLOGO_TOOL, args, input);
  }
  Outcome Preview(const std::vector<std::string> &args, const std::string &input = "/dev/null") {
    return Tool(SPLASH_PREVIEW_TOOL, args, input);
  }
  std::string Sample(const std::string &name) {
    return std::string(SPLASH_SOURCE_DIR) + "/tools/splashlogo/samples/" + name;
  }
  // The temporary stream is destroyed at the end of its statement, which flushes and closes the
  // file before a tool is given the returned path.
  std::string Write(const std::string &name, const std::string &bytes) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
  fs::path dir_;
};

TEST_F(ToolTest, BothToolsShareTheConventions) {
  for (const auto &tool : {std::string(SPLASHLOGO_TOOL), std::string(SPLASH_PREVIEW_TOOL)}) {
    const Outcome version = Tool(tool, {"--version"});
    EXPECT_EQ(version.exitCode, 0) << tool;
    EXPECT_NE(version.out.find(" 1."), std::string::npos) << version.out;

    const Outcome help = Tool(tool, {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("--version"), std::string::npos) << tool;
    EXPECT_NE(help.out.find("-q"), std::string::npos) << tool;

    // The same limit on both, in both spellings of an option's value.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"show", "x", "-o", "y.png", "--resolution", "8193x100"},
          std::vector<std::string>{"show", "x", "-o", "y.png", "--resolution=8193x100"}}) {
      std::vector<std::string> used = args;
      // splash-preview is given the option alone, so the command, its file and the output go: six
      // words become two, and in the --opt=value spelling five become one.
      if (tool == SPLASH_PREVIEW_TOOL) used.erase(used.begin(), used.begin() + 4);
      const Outcome wrong = Tool(tool, used);
      // 8193 is one past the limit. Exit 2 marks wrong arguments, as opposed to 1 for a file that
      // cannot be used.
      EXPECT_EQ(wrong.exitCode, 2) << tool << " " << used.back();
      EXPECT_NE(wrong.err.find("from 1 to 8192"), std::string::npos) << wrong.err;
      EXPECT_NE(wrong.err.find("--help"), std::string::npos) << wrong.err;
      EXPECT_EQ(wrong.out, "") << tool;
    }
    const Outcome unknown = Tool(tool, {"--frobnicate"});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_NE(unknown.err.find("unknown option \"--frobnicate\""), std::string::npos) << unknown.err;
    const Outcome flagWithValue = Tool(tool, {"--help=yes"});
    EXPECT_EQ(flagWithValue.exitCode, 2);
    EXPECT_NE(flagWithValue.err.find("--help: takes no value"), std::string::npos) << flagWithValue.err;
  }
  // With nothing to do, splashlogo's help goes to standard error.
  const Outcome bare = Logo({});
  EXPECT_EQ(bare.exitCode, 2);
  EXPECT_EQ(bare.out, "");
  EXPECT_NE(bare.err.find("splashlogo pack"), std::string::npos);
}

TEST_F(ToolTest, StandardInputAndOutputCarryPicturesAndPayloads) {
  const std::string picture = Sample("gradient-shapes.png");
  // The file written here is the reference the piped run below is compared with.
  const Outcome toFile = Logo({"pack", picture, "-o", (dir_ / "file.bin").string()});
  ASSERT_EQ(toFile.exitCode, 0) << toFile.err;
  // From standard input to standard output: the same bytes, the report on
  // standard error so that standard output holds the payload alone.
  const Outcome piped = Logo({"pack", "-", "-o", "-"}, picture);
  ASSERT_EQ(piped.exitCode, 0) << piped.err;
  EXPECT_EQ(piped.out, Slurp(dir_ / "file.bin"));
  EXPECT_NE(piped.err.find("wrote standard output"), std::string::npos) << piped.err;
  // "-" must mean the stream, not a file of that name. The tool inherits this process's working
  // directory, so a stray file would appear here.
  EXPECT_FALSE(fs::exists("-"));

  // The later steps read the payload that went through standard output, so a byte lost or added on
  // the way would reach them too.
  const std::string payload = Write("payload.bin", piped.out);
  const Outcome check = Logo({"check", "-"}, payload);
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  EXPECT_NE(check.out.find("standard input: valid"), std::string::npos) << check.out;

  const Outcome shown = Logo({"show", payload, "-o", "-", "-q"});
  ASSERT_EQ(shown.exitCode, 0) << shown.err;
  // The eight bytes of the PNG signature; a message printed ahead of the picture would push them
  // out of place.
  EXPECT_EQ(shown.out.substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(shown.err, "");

  const Outcome preview = Preview({"--logo=-", "-o", "-"}, payload);
  ASSERT_EQ(preview.exitCode, 0) << preview.err;
  EXPECT_EQ(preview.out.substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_NE(preview.err.find("package registered: custom"), std::string::npos) << preview.err;
  const Outcome quiet = Preview({"-q", "-o", (dir_ / "q.png").string()});
  EXPECT_EQ(quiet.exitCode, 0);
  EXPECT_EQ(quiet.out + quiet.err, "");
  // Standard input can be read only once, so a second "-" counts as a wrong argument.
  const Outcome twice = Preview({"--logo", "-", "--tbq", "-"}, payload);
  EXPECT_EQ(twice.exitCode, 2);
  EXPECT_NE(twice.err.find("standard input is already read by --logo"), std::string::npos);
}

struct WrongFile {
  const char *name;
  std::string bytes;
  const char *command;
  const char *message;  // part of the error
};

TEST_F(ToolTest, TheWrongKindOfFileSaysWhatToDo) {
  const std::string png = Slurp(Sample("gradient-shapes.png"));
  // The contents holding zero bytes need an explicit length, since a plain literal would end at
  // the first zero: RIFF, four size bytes and eight more characters make 16.
  const WrongFile cases[] = {
      {"empty.png", "", "pack", "the file is empty"},
      {"notes.txt", "just some words\n", "pack", "a text file, not a picture"},
      {"photo.webp", std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "pack", "convert it to PNG first"},
      {"drawing.svg", "<?xml version=\"1.0\"?><svg/>", "pack", "render it to PNG"},
      {"noise.bin", std::string("\x01\x02\x03\x04\x05", 5), "pack", "give a PNG, GIF, JPEG or BMP"},
      {"logo.png", png, "show", "picture, not a payload: pack it first"},
      {"logo2.png", png, "check", "picture, not a payload: pack it first"},
  };
  for (const WrongFile &c : cases) {
    const std::string path = Write(c.name, c.bytes);
    std::vector<std::string> args{c.command, path};
    // check writes no file, so it gets no -o. The others share one output path, which works
    // because every case must leave it absent.
    if (std::string(c.command) != "check") args.insert(args.end(), {"-o", (dir_ / "out").string()});
    const Outcome run = Logo(args);
    EXPECT_EQ(run.exitCode, 1) << c.name << "\n" << run.err;
    EXPECT_NE(run.err.find(path), std::string::npos) << c.name << ": the file is not named\n" << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.name << "\n" << run.err;
    EXPECT_FALSE(fs::exists(dir_ / "out")) << c.name;
  }
}

uint32_t PngSide(const std::string &png, size_t at) {
  return uint32_t(uint8_t(png[at])) << 24 | uint32_t(uint8_t(png[at + 1])) << 16 |
         uint32_t(uint8_t(png[at + 2])) << 8 | uint8_t(png[at + 3]);
}

TEST_F(ToolTest, ShowWithSeveralScreensDrawsAContactSheet) {
  const std::string payload = (dir_ / "logo.bin").string();
  ASSERT_EQ(Logo({"pack", Sample("gradient-shapes.png"), "-o", payload}).exitCode, 0);
  const std::string sheet = (dir_ / "sheet.png").string();
  const Outcome run = Logo({"show", payload, "--resolution", "800x600", "--resolution", "1024x768", "-o", sheet});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("contact sheet of 2 screens"), std::string::npos) << run.out;
  const std::string png = Slurp(sheet);
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(PngSide(png, 16), 32u + 800 + 32 + 1024 + 32);  // IHDR width
  EXPECT_EQ(PngSide(png, 20), 768u + 64);
  // pack fits one screen: a second one is refused, not silently dropped.
  const Outcome twice = Logo({"pack", Sample("gradient-shapes.png"), "-o", payload, "--screen", "800x600",
                              "--screen", "1024x768"});
  EXPECT_EQ(twice.exitCode, 2);
  EXPECT_NE(twice.err.find("--screen given 2 times"), std::string::npos) << twice.err;
}

TEST_F(ToolTest, BinaryIsNeverWrittenToATerminal) {
  // script(1) gives the tool a terminal as standard output.
  const std::string command = "script -qec \"'" + std::string(SPLASHLOGO_TOOL) + "' pack '" +
                              Sample("gradient-shapes.png") + "' -o -\" /dev/null";
  const Outcome run = Tool("/bin/sh", {"-c", command});
  EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
  EXPECT_NE(run.out.find("standard output is a terminal"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("GIF89a"), std::string::npos);
}

TEST_F(ToolTest, ALogoWithNothingVisibleFailsUnlessForced) {
  // Debian's black "debian" wordmark on transparency (desktop-base).
  const std::string black = "/usr/share/desktop-base/debian-logos/logo-text-256.png";
  const std::string payload = (dir_ / "black.bin").string();
  const Outcome refused = Logo({"pack", black, "-o", payload});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("invisible"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(payload));
  ASSERT_EQ(Logo({"pack", black, "-o", payload, "--force"}).exitCode, 0);
  const std::string png = (dir_ / "black.png").string();
  const Outcome shown = Logo({"show", payload, "-o", png});
  EXPECT_EQ(shown.exitCode, 1) << shown.err;
  EXPECT_NE(shown.err.find("nothing of the logo shows"), std::string::npos) << shown.err;
  EXPECT_EQ(Logo({"show", payload, "-o", png, "--force"}).exitCode, 0);
}

TEST_F(ToolTest, ReportsSayHowBigTheLogoLooksInPlainWords) {
  const Outcome packed = Logo({"pack", Sample("gradient-shapes.png"), "-o", (dir_ / "l.bin").string()});
  ASSERT_EQ(packed.exitCode, 0) << packed.err;
  EXPECT_NE(packed.out.find("of the 33696 bytes the variable may hold"), std::string::npos) << packed.out;
  EXPECT_NE(packed.out.find("on a 1920 x 1080 screen it covers 19% of the width and 11% of the height"),
            std::string::npos)
      << packed.out;
  // A cut-off download is called that, not libpng's "read beyond end of data" alone.
  const std::string cut = Write("cut.png", Slurp(Sample("gradient-shapes.png")).substr(0, 600));
  const Outcome broken = Logo({"pack", cut, "-o", (dir_ / "c.bin").string()});
  EXPECT_EQ(broken.exitCode, 1);
  EXPECT_NE(broken.err.find("the file is cut off"), std::string::npos) << broken.err;
}

}  // namespace
