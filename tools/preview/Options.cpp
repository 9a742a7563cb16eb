#include "tools/preview/Options.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <string_view>

namespace splash::preview {

const char kUsage[] =
    "usage: splash-preview [machine options] [stages] [-o FILE.png]\n"
    "\n"
    "Boots the simulated firmware with the driver, calls ShowSplash, runs the\n"
    "stages in the order given and prints what happened.\n"
    "\n"
    "Machine:\n"
    "  --resolution WxH       screen size (default 1920x1080, at most 8192x8192)\n"
    "  --pixel-format bgr|rgb frame-buffer layout (default bgr)\n"
    "  --text-mode COLSxROWS  the console's current text mode (default 80x25); the\n"
    "                         mode table is 0: 80x25, 1: 80x50, 2: 100x31, and any\n"
    "                         other size is added as mode 3\n"
    "  --boot-mode N|none     boot mode in the hand-off block list (decimal or 0x hex,\n"
    "                         default 0); none: no hand-off block list\n"
    "  --revision N           system-table revision (default 0x00020046)\n"
    "  --logo FILE            content of the \"SplashLogoPackage\" variable\n"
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
    "  -h, --help             this text\n"
    "\n"
    "Exit codes: 0 done (driver failures are reported, not fatal), 1 the tool\n"
    "failed (or --strict and the driver failed), 2 bad arguments or files.\n";

namespace {

constexpr uint32_t kMaxScreenSide = 8192;
constexpr uint32_t kMaxTextSide = 1024;

uint64_t ParseNumber(std::string_view text, std::string_view option, uint64_t max) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > max)
    throw UsageError(std::string(option) + ": expected a number from 0 to " + std::to_string(max) +
                     " (decimal or 0x hex)");
  return value;
}

// "WxH" with both sides in 1..max.
std::pair<uint32_t, uint32_t> ParseSize(std::string_view text, std::string_view option,
                                        uint32_t max, std::string_view form) {
  const size_t x = text.find_first_of("xX");
  const std::string message = std::string(option) + ": expected " + std::string(form) +
                              " with both numbers from 1 to " + std::to_string(max) + ", got \"" +
                              std::string(text) + "\"";
  if (x == std::string_view::npos) throw UsageError(message);
  auto side = [&](std::string_view part) {
    uint32_t value = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (part.empty() || error != std::errc() || end != part.data() + part.size() || value == 0 ||
        value > max)
      throw UsageError(message);
    return value;
  };
  return {side(text.substr(0, x)), side(text.substr(x + 1))};
}

std::vector<uint8_t> ReadFile(const std::string& path, std::string_view option) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error))
    throw UsageError(std::string(option) + ": " + path + " is a directory");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw UsageError(std::string(option) + ": cannot read " + path);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw UsageError(std::string(option) + ": cannot read " + path);
  return bytes;
}

// PNG targets must lie in an existing folder, so that a typo fails before the boot.
void CheckOutputPath(const std::string& path, std::string_view option) {
  if (path.empty()) throw UsageError(std::string(option) + ": empty file name");
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  std::error_code error;
  if (!parent.empty() && !std::filesystem::is_directory(parent, error))
    throw UsageError(std::string(option) + ": folder " + parent.string() + " does not exist");
  if (std::filesystem::is_directory(path, error))
    throw UsageError(std::string(option) + ": " + path + " is a directory");
}

std::u16string Utf8ToUcs2(std::string_view text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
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

  for (size_t i = 0; i < args.size(); ++i) {
    std::string option = args[i];
    std::optional<std::string> inlineValue;
    if (option.starts_with("--") && option.find('=') != std::string::npos) {
      inlineValue = option.substr(option.find('=') + 1);
      option.resize(option.find('='));
    }
    auto value = [&]() -> std::string {
      if (inlineValue) return *inlineValue;
      if (++i >= args.size()) throw UsageError(option + ": missing value");
      return args[i];
    };
    auto flag = [&] {
      if (inlineValue) throw UsageError(option + ": takes no value");
    };
    auto setConfig = [&](std::vector<uint8_t> bytes) {
      if (!configSource.empty())
        throw UsageError(option + ": \"MorvexConfig\" already given by " + configSource);
      configSource = option;
      machine.config = std::move(bytes);
    };
    using Kind = Stage::Kind;

    if (option == "-h" || option == "--help") {
      flag();
      options.help = true;
    } else if (option == "--resolution") {
      std::tie(machine.width, machine.height) = ParseSize(value(), option, kMaxScreenSide, "WxH");
    } else if (option == "--pixel-format") {
      const std::string format = value();
      if (format == "bgr")
        machine.pixelFormat = PixelBlueGreenRedReserved8BitPerColor;
      else if (format == "rgb")
        machine.pixelFormat = PixelRedGreenBlueReserved8BitPerColor;
      else
        throw UsageError("--pixel-format: expected bgr or rgb, got \"" + format + "\"");
    } else if (option == "--text-mode") {
      textMode = ParseSize(value(), option, kMaxTextSide, "COLSxROWS");
    } else if (option == "--boot-mode") {
      const std::string mode = value();
      if (mode == "none")
        machine.bootMode.reset();
      else
        machine.bootMode = static_cast<uint32_t>(ParseNumber(mode, option, UINT32_MAX));
    } else if (option == "--revision") {
      machine.revision = static_cast<uint32_t>(ParseNumber(value(), option, UINT32_MAX));
    } else if (option == "--logo") {
      machine.logoPackage = ReadFile(value(), option);
    } else if (option == "--tbq") {
      machine.tbq = ReadFile(value(), option);
    } else if (option == "--config") {
      setConfig(ReadFile(value(), option));
    } else if (option == "--prompt-config" || option == "--fallback-config") {
      flag();
      std::vector<uint8_t> config(SPLASH_PLATFORM_CONFIG_SIZE, 0);
      config[39] = 1;
      if (option == "--fallback-config") config[41] = 1;
      setConfig(std::move(config));
    } else if (option == "--no-gop") {
      flag();
      machine.gop = false;
    } else if (option == "--driver") {
      machine.driverPath = value();
      std::error_code error;
      if (!std::filesystem::is_regular_file(machine.driverPath, error))
        throw UsageError("--driver: no such file " + machine.driverPath);
    } else if (option == "-o") {
      options.output = value();
      CheckOutputPath(options.output, option);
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
      std::string path = value();
      CheckOutputPath(path, option);
      options.stages.push_back({Kind::Shot, std::move(path), {}});
    } else {
      throw UsageError("unknown argument \"" + args[i] + "\" (see --help)");
    }
  }

  // The console's modes as OVMF offers them; the requested one is current.
  machine.textModes = {{80, 25}, {80, 50}, {100, 31}};
  machine.textMode = 0;
  if (textMode) {
    const auto [columns, rows] = *textMode;
    size_t index = 0;
    while (index < machine.textModes.size() &&
           !(machine.textModes[index].columns == columns && machine.textModes[index].rows == rows))
      ++index;
    if (index == machine.textModes.size()) machine.textModes.push_back({columns, rows});
    machine.textMode = static_cast<int32_t>(index);
  }

  if (!machine.gop) {
    bool renders = !options.output.empty();
    for (const Stage& stage : options.stages) renders |= stage.kind == Stage::Kind::Shot;
    if (renders) throw UsageError("-o and --shot need a screen: drop --no-gop");
  }
  return options;
}

}  // namespace splash::preview
