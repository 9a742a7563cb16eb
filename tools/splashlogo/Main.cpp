// splashlogo: makes, checks and previews custom boot logos for SplashDxe.
#include <charconv>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "tools/splashlogo/Checker.h"
#include "tools/splashlogo/FileIo.h"
#include "tools/splashlogo/Packer.h"
#include "tools/splashlogo/Payload.h"
#include "tools/splashlogo/Picture.h"
#include "tools/splashlogo/Preview.h"

namespace {

using namespace splash::logo;

constexpr int kExitFault = 1;
constexpr int kExitUsage = 2;

struct UsageError : Error {
  using Error::Error;
};

void PrintHelp() {
  std::cout <<
      "splashlogo: custom boot logos for SplashDxe\n"
      "\n"
      "  splashlogo pack IMAGE.png|IMAGE.gif -o PAYLOAD [--efivarfs] [--max-size BYTES]\n"
      "                  [--colors N] [--min-colors N] [--no-dither]\n"
      "      Writes the content of the UEFI variable \"SplashLogoPackage\": one HII image\n"
      "      package whose image 1 is the picture as a GIF89a (at most 256 colours,\n"
      "      transparency composited onto black).\n"
      "      --efivarfs      write Linux's efivarfs file form: the attributes\n"
      "                      0x00000007 (non-volatile, boot service, runtime), then the\n"
      "                      content; copy it to\n"
      "                      /sys/firmware/efi/efivars/" << kVariableName << "-" << kVariableGuid << "\n"
      "      --max-size B    most bytes of variable content (not counting efivarfs's 4\n"
      "                      attribute bytes). Default " << kDefaultMaxPayload << ": OVMF's 4 MB build\n"
      "                      allows 0x8400 bytes per variable, of which 64 are kept for\n"
      "                      the variable header and " << kVariableNameBytes << " for the name. Platforms\n"
      "                      with 8 KiB variables want --max-size " << kSmallPlatformMaxPayload << ".\n"
      "                      A picture too big loses its dithering first, then colours\n"
      "                      (256, 128, ... 2), then size; pack says what it did.\n"
      "      --colors N      at most N colours, 2 to 256 (default 256)\n"
      "      --min-colors N  never fewer than N colours (default 2): below that, the\n"
      "                      picture is scaled down instead; 16 or more suits photos\n"
      "      --no-dither     no Floyd-Steinberg dithering when colours are reduced\n"
      "\n"
      "  splashlogo check PAYLOAD [--efivarfs | --raw]\n"
      "      Validates a payload as the driver and the platform read it and prints a\n"
      "      report. Detects the raw and the efivarfs form unless told. Exits 1 on\n"
      "      any fault.\n"
      "\n"
      "  splashlogo show PAYLOAD --resolution WxH -o FILE.png [--efivarfs | --raw]\n"
      "      Renders what a machine with that screen shows, through the simulated\n"
      "      firmware.\n"
      "\n"
      "Image 1 is drawn at its own size on every screen, centred, its middle at 38.2%\n"
      "of the screen height. Exit status: 0 success, 1 fault, 2 usage error.\n";
}

size_t ParseCount(const std::string &option, const std::string &text) {
  size_t value = 0;
  int base = 10;
  std::string_view digits = text;
  if (digits.starts_with("0x") || digits.starts_with("0X")) digits.remove_prefix(2), base = 16;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size())
    throw UsageError(option + " wants a number, not \"" + text + "\"");
  return value;
}

// Arguments: the positional ones in order, options by name.
struct Arguments {
  std::vector<std::string> positional;
  std::optional<std::string> output, maxSize, colours, minColours, resolution;
  bool efivarfs = false, raw = false, noDither = false, help = false;
};

Arguments Parse(int argc, char **argv) {
  Arguments args;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](std::optional<std::string> &slot) {
      if (i + 1 >= argc) throw UsageError(arg + " wants a value");
      slot = argv[++i];
    };
    if (arg == "-o" || arg == "--output") value(args.output);
    else if (arg == "--max-size") value(args.maxSize);
    else if (arg == "--colors" || arg == "--colours") value(args.colours);
    else if (arg == "--min-colors" || arg == "--min-colours") value(args.minColours);
    else if (arg == "--resolution") value(args.resolution);
    else if (arg == "--efivarfs") args.efivarfs = true;
    else if (arg == "--raw") args.raw = true;
    else if (arg == "--no-dither") args.noDither = true;
    else if (arg == "-h" || arg == "--help") args.help = true;
    else if (arg.starts_with("-") && arg != "-") throw UsageError("unknown option " + arg);
    else args.positional.push_back(arg);
  }
  if (args.efivarfs && args.raw) throw UsageError("--efivarfs and --raw exclude each other");
  return args;
}

void Expect(const Arguments &args, const char *command, size_t positional) {
  if (args.positional.size() != positional)
    throw UsageError(std::string(command) + ": expected " + std::to_string(positional) +
                     " file argument" + (positional == 1 ? "" : "s") + ", got " +
                     std::to_string(args.positional.size()));
}

FormChoice Form(const Arguments &args) {
  return args.efivarfs ? FormChoice::Efivarfs : args.raw ? FormChoice::Raw : FormChoice::Detect;
}

int Pack(const Arguments &args) {
  Expect(args, "pack", 1);
  if (!args.output) throw UsageError("pack: -o PAYLOAD is required");
  if (args.raw) throw UsageError("pack: --raw is the default form; leave it out");
  PackOptions options;
  if (args.maxSize) options.maxSize = ParseCount("--max-size", *args.maxSize);
  if (args.colours) options.colours = ParseCount("--colors", *args.colours);
  if (args.minColours) options.minColours = ParseCount("--min-colors", *args.minColours);
  if (options.colours < 2 || options.colours > 256)
    throw UsageError("--colors must be 2 to 256, not " + *args.colours);
  if (options.minColours < 2 || options.minColours > 256)
    throw UsageError("--min-colors must be 2 to 256, not " + *args.minColours);
  options.dither = !args.noDither;

  const std::string &input = args.positional[0];
  LoadedPicture picture;
  try {
    picture = DecodePicture(ReadWholeFile(input));
  } catch (const Error &e) {
    throw Error(input + ": " + e.what());
  }
  std::cout << input << ": " << picture.format << ", " << picture.image.width << " x "
            << picture.image.height << "\n";
  for (const auto &note : picture.notes) std::cout << "  " << note << "\n";

  const PackResult result = PackPicture(picture.image, options);
  for (const auto &note : result.notes) std::cout << "  " << note << "\n";
  for (const auto &warning : result.warnings) std::cerr << "warning: " << warning << "\n";

  // The output must pass the same check a user would run on it.
  const CheckReport report = CheckPayload(result.content, FormChoice::Raw);
  if (!report.Ok()) {
    std::cerr << FormatReport(report);
    throw Error("internal error: the packed content fails its own check; nothing written");
  }
  const std::vector<uint8_t> file = args.efivarfs ? ToEfivarfs(result.content) : result.content;
  WriteFileAtomically(*args.output, file);
  std::cout << "wrote " << *args.output << ": " << result.width << " x " << result.height << ", "
            << result.colours << " colours, " << result.content.size() << " bytes of content"
            << (args.efivarfs ? " (+4 attribute bytes, efivarfs form)" : " (raw form)") << ", budget "
            << std::min(options.maxSize, size_t{0xFFFFFF}) << "\n";
  return 0;
}

int Check(const Arguments &args) {
  Expect(args, "check", 1);
  const std::string &path = args.positional[0];
  const std::vector<uint8_t> bytes = ReadWholeFile(path);
  const CheckReport report = CheckPayload(bytes, Form(args));
  std::cout << path << ":\n" << FormatReport(report);
  const size_t errors = report.Count(Severity::Error), warnings = report.Count(Severity::Warning);
  if (errors) {
    std::cerr << path << ": refused: " << errors << " fault" << (errors == 1 ? "" : "s")
              << " (marked ERROR above)\n";
    return kExitFault;
  }
  std::cout << path << ": valid" << (report.markerOffset >= 0 ? ", but carries the stock marker" : "")
            << (warnings ? " (" + std::to_string(warnings) + " warning" + (warnings == 1 ? "" : "s") + ")" : "")
            << "\n";
  return 0;
}

int Show(const Arguments &args) {
  Expect(args, "show", 1);
  if (!args.output) throw UsageError("show: -o FILE.png is required");
  if (!args.resolution) throw UsageError("show: --resolution WxH is required");
  uint32_t width = 0, height = 0;
  try {
    ParseResolution(*args.resolution, width, height);
  } catch (const Error &e) {
    throw UsageError(e.what());
  }
  const std::string &path = args.positional[0];
  const std::vector<uint8_t> bytes = ReadWholeFile(path);
  const CheckReport report = CheckPayload(bytes, Form(args));
  if (!report.Ok())
    std::cerr << "warning: " << path << " fails the check (" << report.Count(Severity::Error)
              << (report.Count(Severity::Error) == 1 ? " fault" : " faults")
              << "; see splashlogo check); rendering what the machine would do with it\n";
  const PreviewResult preview = RenderPreview(report.content, width, height, *args.output);
  std::cout << "wrote " << *args.output << ": " << width << " x " << height << ", "
            << preview.summary << "\n";
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  try {
    if (argc < 2) {
      PrintHelp();
      return kExitUsage;
    }
    const std::string command = argv[1];
    if (command == "-h" || command == "--help" || command == "help") {
      PrintHelp();
      return 0;
    }
    const Arguments args = Parse(argc, argv);
    if (args.help) {
      PrintHelp();
      return 0;
    }
    if (command == "pack") return Pack(args);
    if (command == "check") return Check(args);
    if (command == "show") return Show(args);
    throw UsageError("unknown command \"" + command + "\" (pack, check or show)");
  } catch (const UsageError &e) {
    std::cerr << "splashlogo: " << e.what() << "\nrun \"splashlogo --help\" for usage\n";
    return kExitUsage;
  } catch (const std::bad_alloc &) {
    std::cerr << "splashlogo: out of memory\n";
    return kExitFault;
  } catch (const std::exception &e) {
    std::cerr << "splashlogo: " << e.what() << "\n";
    return kExitFault;
  }
}
