#include "tools/preview/Options.h"

#include "sim/OvmfSetup.h"
#include "tools/cli/FileIo.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <string_view>

namespace splash::preview {

// The extern declaration in Options.h gives this array external linkage, which a const array at
// namespace scope would not have by itself. Limits, defaults and mode numbers are plain text here,
// so a change to the parser or the mode table must be repeated.
const char kUsage[] =
    "usage: splash-preview [machine options] [stages] [-o FILE.png]\n"
    "\n"
    "Boots the simulated firmware with the driver, calls ShowSplash, runs the\n"
    "stages in the order given and prints what happened.\n"
    "\n"
    "Machine:\n"
    "  --resolution WxH       screen size (default 1920x1080, at most 8192x8192)\n"
    "                         (--screen is the same)\n"
    "  --pixel-format bgr|rgb frame-buffer layout (default bgr)\n"
    "  --text-mode COLSxROWS  the console's current text mode (default: the one OVMF\n"
    "                         uses on that screen, 80x50 on 1920x1080 and 2560x1440,\n"
    "                         100x31 on 1024x768); the mode table is 0: 80x25,\n"
    "                         1: 80x50, 2: 100x31, and any other size is added as mode 3\n"
    "  --boot-mode N|none     boot mode in the hand-off block list (decimal or 0x hex,\n"
    "                         default 0); none: no hand-off block list\n"
    "  --revision N           system-table revision (default 0x00020046)\n"
    "  --logo FILE            content of the \"SplashLogoPackage\" variable (raw form;\n"
    "                         splashlogo show takes the efivarfs form too)\n"
    "  --tbq FILE             content of the \"TBQ\" variable\n"
    "  --config FILE          content of the \"MorvexConfig\" variable\n"
    "  --prompt-config        \"MorvexConfig\" of 242 zero bytes with byte 39 = 1\n"
    "                         (prompt enabled)\n"
    "  --fallback-config      the same with byte 41 = 1 too (text fallback enabled)\n"
    "  --no-gop               the console has no graphics output\n"
    "  --driver FILE          the driver shared object to boot (default: the build's)\n"
    "\n"
    "Stages (any number, in order):\n"
    "  --prompt               signal the prompt event group\n"
    "  --ready-to-boot        signal the ready-to-boot event group\n"
    "  --message TEXT         control protocol ShowMessage(TEXT)\n"
    "  --clear-prompt         control protocol ClearPrompt\n"
    "  --prepare-console      control protocol PrepareConsole\n"
    "  --get-logo-image       control protocol GetLogoImage\n"
    "  --shot FILE.png        render the screen as it is at this point\n"
    "\n"
    "Output:\n"
    "  -o FILE.png            render the final screen\n"
    "  --strict               exit 1 when start-up or ShowSplash fails\n"
    "  -q, --quiet            no report, errors only\n"
    "  -v, --verbose          every console call, not the first 16 of each stage\n"
    "  --version              the version\n"
    "  -h, --help             this text\n"
    "\n"
    "\"-\" stands for standard input (one of --logo, --tbq, --config) or standard\n"
    "output (one of -o, --shot; the report then goes to standard error). Options\n"
    "take their value as --opt value or --opt=value.\n"
    "\n"
    "Exit codes: 0 done (driver failures are reported, not fatal), 1 the tool\n"
    "failed (or --strict and the driver failed), 2 bad arguments or files.\n";

namespace {

using cli::ParseNumber;
using cli::ParseSize;

// Rethrows with the option's name in front and as UsageError, so that an unreadable file ends in
// the usage exit code, not the fault code.
std::vector<uint8_t> ReadFile(const std::string& path, std::string_view option) {
  try {
    return cli::ReadWholeFile(path);
  } catch (const cli::Error& error) {
    throw UsageError(std::string(option) + ": " + error.what());
  }
}

// Decodes one character per turn: the lead byte gives the number of continuation bytes, and each
// of those adds six bits. 0xC3 0xA9 has extra 1, starts with code 0x03 and ends as 0x03 << 6 |
// 0x29 = 0xE9. Empty text gives an empty string.
std::u16string Utf8ToUcs2(std::string_view text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // -1 stands for both a stray continuation byte, such as 0x80, and the lead byte of a four-byte
    // sequence, such as 0xF0. The test below also refuses a sequence cut off by the end of the
    // text.
    const int extra = byte < 0x80 ? 0 : (byte >> 5) == 0x6 ? 1 : (byte >> 4) == 0xE ? 2 : -1;
    // UCS-2 holds nothing beyond three UTF-8 bytes.
    if (extra < 0 || i + static_cast<size_t>(extra) >= text.size())
      throw UsageError("--message: not valid UTF-8 or a character outside UCS-2");
    uint32_t code = extra == 0 ? byte : extra == 1 ? (byte & 0x1F) : (byte & 0x0F);
    for (int k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) throw UsageError("--message: not valid UTF-8");
      code = (code << 6) | (next & 0x3F);
    }
    // A code that would fit a shorter form is refused, such as 0xC0 0xAF, which decodes to 0x2F,
    // and so are the surrogates 0xD800 to 0xDFFF, which are not characters.
    if ((extra == 1 && code < 0x80) ||
        (extra == 2 && (code < 0x800 || (code >= 0xD800 && code < 0xE000))))
      throw UsageError("--message: not valid UTF-8");
    out.push_back(static_cast<char16_t>(code));
    i += 1 + extra;
  }
  return out;
}

}  // namespace

Options ParseOptions(const std::vector<std::string>& args) {
  Options options;
  auto& machine = options.machine;
  std::optional<std::pair<uint32_t, uint32_t>> textMode;
  std::string configSource;  // which option set "MorvexConfig", to refuse two
  std::string stdinUser, stdoutUser;  // which option took "-", to refuse two

  cli::CommandLine line("splash-preview", args);
  while (line.Next()) {
    const std::string option = line.Name();
    if (!line.IsOption()) line.Unknown();
    if (line.Common()) continue;
    auto value = [&] { return line.Value(); };
    auto flag = [&] { line.Flag(); };
    auto input = [&]() {
      const std::string path = value();
      if (cli::IsStandardStream(path)) {
        if (!stdinUser.empty())
          throw UsageError(option + ": standard input is already read by " + stdinUser);
        stdinUser = option;
      }
      return ReadFile(path, option);
    };
    auto output = [&]() {
      const std::string path = value();
      cli::CheckOutputPath(path, option);
      if (cli::IsStandardStream(path)) {
        if (!stdoutUser.empty())
          throw UsageError(option + ": standard output is already taken by " + stdoutUser);
        stdoutUser = option;
        options.reportToStderr = true;
      }
      return path;
    };
    auto setConfig = [&](std::vector<uint8_t> bytes) {
      if (!configSource.empty())
        throw UsageError(option + ": \"MorvexConfig\" already given by " + configSource);
      configSource = option;
      machine.config = std::move(bytes);
    };
    using Kind = Stage::Kind;

    if (option == "--resolution" || option == "--screen") {
      std::tie(machine.width, machine.height) = ParseSize(value(), option, cli::kMaxScreenSide, "WxH");
    } else if (option == "--pixel-format") {
      const std::string format = value();
      if (format == "bgr")
        machine.pixelFormat = PixelBlueGreenRedReserved8BitPerColor;
      else if (format == "rgb")
        machine.pixelFormat = PixelRedGreenBlueReserved8BitPerColor;
      else
        throw UsageError("--pixel-format: expected bgr or rgb, got \"" + format + "\"");
    } else if (option == "--text-mode") {
      textMode = ParseSize(value(), option, cli::kMaxTextSide, "COLSxROWS");
    } else if (option == "--boot-mode") {
      const std::string mode = value();
      if (mode == "none")
        machine.bootMode.reset();
      else
        machine.bootMode = static_cast<uint32_t>(ParseNumber(mode, option, UINT32_MAX));
    } else if (option == "--revision") {
      machine.revision = static_cast<uint32_t>(ParseNumber(value(), option, UINT32_MAX));
    } else if (option == "--logo") {
      machine.logoPackage = input();
    } else if (option == "--tbq") {
      machine.tbq = input();
    } else if (option == "--config") {
      setConfig(input());
    } else if (option == "--prompt-config" || option == "--fallback-config") {
      flag();
      setConfig(sim::PromptConfig(option == "--fallback-config"));
    } else if (option == "--no-gop") {
      flag();
      machine.gop = false;
    } else if (option == "--driver") {
      machine.driverPath = value();
      std::error_code error;
      if (!std::filesystem::is_regular_file(machine.driverPath, error))
        throw UsageError("--driver: no such file " + machine.driverPath);
    } else if (option == "-o" || option == "--output") {
      options.output = output();
    } else if (option == "--strict") {
      flag();
      options.strict = true;
    } else if (option == "--prompt") {
      flag();
      options.stages.push_back({Kind::Prompt, {}, {}});
    } else if (option == "--ready-to-boot") {
      flag();
      options.stages.push_back({Kind::ReadyToBoot, {}, {}});
    } else if (option == "--message") {
      std::string text = value();
      std::u16string message = Utf8ToUcs2(text);
      options.stages.push_back({Kind::Message, std::move(text), std::move(message)});
    } else if (option == "--clear-prompt") {
      flag();
      options.stages.push_back({Kind::ClearPrompt, {}, {}});
    } else if (option == "--prepare-console") {
      flag();
      options.stages.push_back({Kind::PrepareConsole, {}, {}});
    } else if (option == "--get-logo-image") {
      flag();
      options.stages.push_back({Kind::GetLogoImage, {}, {}});
    } else if (option == "--shot") {
      options.stages.push_back({Kind::Shot, output(), {}});
    } else {
      line.Unknown();
    }
  }
  options.help = line.help;
  options.version = line.version;
  options.verbosity = line.verbosity;
  // The console's modes as OVMF offers them; the requested one is current.
  sim::UseOvmfTextModes(machine, textMode);

  if (!machine.gop) {
    bool renders = !options.output.empty();
    for (const Stage& stage : options.stages) renders |= stage.kind == Stage::Kind::Shot;
    if (renders) throw UsageError("-o and --shot need a screen: drop --no-gop");
  }
  return options;
}

}  // namespace splash::preview
