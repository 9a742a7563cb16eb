// splashlogo: makes, checks and previews custom boot logos for SplashDxe.
#include <unistd.h>

#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "tools/cli/CommandLine.h"
#include "tools/cli/FileIo.h"
#include "tools/gif/HiiImagePackage.h"
#include "tools/install/Commands.h"
#include "tools/splashlogo/Checker.h"
#include "tools/splashlogo/Packer.h"
#include "tools/splashlogo/Perceptual.h"
#include "tools/splashlogo/Payload.h"
#include "tools/splashlogo/Picture.h"
#include "tools/splashlogo/Preview.h"

namespace {

using namespace splash::logo;
using splash::cli::CommandLine;
using splash::cli::DisplayName;
using splash::cli::IsStandardStream;
using splash::cli::kExitFault;
using splash::cli::kExitUsage;
using splash::cli::UsageError;
using splash::cli::Verbosity;

void PrintHelp(std::ostream &out) {
  out <<
      "splashlogo: custom boot logos for SplashDxe\n"
      "\n"
      "  splashlogo pack PICTURE -o PAYLOAD [--screen WxH] [--efivarfs] [--max-size BYTES]\n"
      "                  [--colors N] [--min-colors N] [--no-dither] [--text-mode COLSxROWS]\n"
      "                  [--min-width W] [--max-width W] [--force]\n"
      "      Writes the content of the UEFI variable \"SplashLogoPackage\": one HII image\n"
      "      package whose image 1 is the picture (PNG, GIF, JPEG or BMP) as a GIF89a of\n"
      "      at most 256 colours, transparency composited onto black. The picture is\n"
      "      first fitted to the screen, so that it shows whole there and clear of the\n"
      "      prompt; then the size and the colours are chosen together, with dithering\n"
      "      where it helps, as the result closest to the picture (CIELAB Delta E, seen\n"
      "      slightly blurred) that fits the byte budget; of results that look alike\n"
      "      (within 0.1), the larger.\n"
      "      --screen WxH    the screen to fit (default 1920x1080, the most common)\n"
      "      --text-mode CxR the console's text mode there (default: OVMF's, 80x50 on\n"
      "                      1920x1080 and 2560x1440, 100x31 on 1024x768)\n"
      "      --efivarfs      write Linux's efivarfs file form: the attributes\n"
      "                      0x00000007 (non-volatile, boot service, runtime), then the\n"
      "                      content; copy it to\n"
      "                      /sys/firmware/efi/efivars/" << kVariableName << "-" << kVariableGuid << "\n"
      "      --max-size B    most bytes of variable content (not counting efivarfs's 4\n"
      "                      attribute bytes). Default " << kDefaultMaxPayload << ": OVMF's 4 MB build\n"
      "                      allows 0x8400 bytes per variable, of which " << kVariableHeaderReserve << " are its\n"
      "                      header and " << kVariableNameBytes << " its name. Platforms\n"
      "                      with 8 KiB variables want --max-size " << kSmallPlatformMaxPayload << ".\n"
      "      --colors N      at most N colours, 2 to 256 (default 256)\n"
      "      --min-colors N  never fewer than N colours (default " << kReadableColours << ", which keeps text\n"
      "                      readable): below that, the picture is made smaller instead\n"
      "      --no-dither     never dither\n"
      "      --min-width W   at least W pixels wide: fewer colours or no dithering make room\n"
      "      --max-width W   at most W pixels wide: a smaller logo keeps more colours\n"
      "      --force         pack a logo of which nothing shows on black too\n"
      "      JPEG pictures are turned upright as their EXIF orientation says; CMYK ones\n"
      "      are made RGB; very large ones are read at 1/2, 1/4 or 1/8 of their size.\n"
      "      Warns when the logo hardly shows on black or has large parts too dark to\n"
      "      see there, when it is posterised (mean Delta E over " << kPosterisedDeltaE << "), and when it\n"
      "      is cut off or under the prompt elsewhere; refuses a logo of which nothing\n"
      "      shows (exit 1) unless --force.\n"
      "\n"
      "  splashlogo check PAYLOAD [--efivarfs | --raw]\n"
      "      Validates a payload as the driver and the platform read it and prints a\n"
      "      report. Detects the raw and the efivarfs form unless told. Exits 1 on\n"
      "      any fault.\n"
      "\n"
      "  splashlogo show PAYLOAD -o FILE.png [--resolution WxH ...] [--prompt]\n"
      "                  [--text-mode COLSxROWS] [--efivarfs | --raw] [--force]\n"
      "      Renders what a machine with that screen (default 1920x1080) shows, through\n"
      "      the simulated firmware; --resolution given more than once renders every\n"
      "      screen side by side on one contact sheet. --prompt draws the prompt too,\n"
      "      in the text mode given or the one OVMF uses on that screen, as a machine\n"
      "      shows it when \"MorvexConfig\" byte 39 is 1. Exits 1 when nothing of the\n"
      "      logo shows on black, unless --force.\n"
      "\n"
      "Everywhere: \"-\" for standard input or output (reports then go to standard\n"
      "error; binary never goes to a terminal), --opt=value or --opt value, -q quiet\n"
      "(warnings and errors only), -v verbose, --version, -h/--help. Screens from 1x1 to " << splash::cli::kMaxScreenSide << "x"
      << splash::cli::kMaxScreenSide << ".\n"
      "Image 1 is drawn at its own size on every screen, centred, its middle at 38.2%\n"
      "of the screen height. Exit status: 0 success, 1 fault, 2 usage error.\n\n";
  splash::install::PrintInstallHelp(out);
}

// Discards what it is given: the -q report.
class NullBuffer : public std::streambuf {
 protected:
  // With no buffer set, characters end up here; returning the character rather than EOF counts as
  // success, so the stream stays good.
  int overflow(int c) override { return c; }
};

// Hands the upper bound to ParseNumber and tests the lower one here, as a usage error: --colors 1
// fails against the range 2 to 256.
size_t ParseCount(const std::string &option, const std::string &text, size_t low, size_t high) {
  const uint64_t value = splash::cli::ParseNumber(text, option, high);
  if (value < low)
    throw UsageError(option + ": expected a number from " + std::to_string(low) + " to " +
                     std::to_string(high) + ", got " + text);
  return static_cast<size_t>(value);
}

struct Arguments {
  std::string command;
  std::vector<std::string> positional;
  std::optional<std::string> output, maxSize, colours, minColours, maxWidth, minWidth;
  std::vector<Screen> screens;  // --screen/--resolution, in order
  std::optional<std::pair<uint32_t, uint32_t>> textMode;
  bool efivarfs = false, raw = false, noDither = false, prompt = false, force = false;
  Verbosity verbosity = Verbosity::Normal;
  bool help = false, version = false;
};

Arguments Parse(const std::vector<std::string> &argv) {
  Arguments args;
  CommandLine line("splashlogo", argv);
  while (line.Next()) {
    if (!line.IsOption()) {
      if (args.command.empty()) args.command = line.Positional();
      else args.positional.push_back(line.Positional());
      continue;
    }
    if (line.Common()) continue;
    if (line.Is({"-o", "--output"})) {
      args.output = line.Value();
      splash::cli::CheckOutputPath(*args.output, line.Name());
    } else if (line.Is({"--max-size"})) {
      args.maxSize = line.Value();
    } else if (line.Is({"--colors", "--colours"})) {
      args.colours = line.Value();
    } else if (line.Is({"--min-colors", "--min-colours"})) {
      args.minColours = line.Value();
    } else if (line.Is({"--resolution", "--screen"})) {
      const auto [w, h] = splash::cli::ParseSize(line.Value(), line.Name(), splash::cli::kMaxScreenSide);
      args.screens.push_back(Screen{w, h});
    } else if (line.Is({"--max-width"})) {
      args.maxWidth = line.Value();
    } else if (line.Is({"--min-width"})) {
      args.minWidth = line.Value();
    } else if (line.Is({"--text-mode"})) {
      args.textMode = splash::cli::ParseSize(line.Value(), line.Name(), splash::cli::kMaxTextSide,
                                             "COLSxROWS");
    } else if (line.Is({"--efivarfs"})) {
      line.Flag();
      args.efivarfs = true;
    } else if (line.Is({"--raw"})) {
      line.Flag();
      args.raw = true;
    } else if (line.Is({"--no-dither"})) {
      line.Flag();
      args.noDither = true;
    } else if (line.Is({"--prompt"})) {
      line.Flag();
      args.prompt = true;
    } else if (line.Is({"--force"})) {
      line.Flag();
      args.force = true;
    } else {
      line.Unknown();
    }
  }
  args.help = line.help;
  args.version = line.version;
  args.verbosity = line.verbosity;
  if (args.efivarfs && args.raw) throw UsageError("--efivarfs and --raw exclude each other");
  return args;
}

// positional counts only the files, since Parse has already taken the command off.
void Expect(const Arguments &args, size_t positional, const char *what) {
  if (args.positional.size() != positional)
    throw UsageError(args.command + ": expected " + what + ", got " +
                     std::to_string(args.positional.size()) + " file arguments");
}

FormChoice Form(const Arguments &args) {
  return args.efivarfs ? FormChoice::Efivarfs : args.raw ? FormChoice::Raw : FormChoice::Detect;
}

// Where the report goes: standard output, unless a result goes there.
struct Report {
  // Declared before quiet, which is built on its address; members are constructed in this order.
  NullBuffer nothing;
  std::ostream quiet{&nothing};
  std::ostream *out = &std::cout;
  Verbosity verbosity = Verbosity::Normal;

  // Quiet is tested last and wins over the choice of standard error. With "-o -" the payload or
  // picture owns standard output, and report text mixed into it would corrupt the result.
  Report(const Arguments &args) : verbosity(args.verbosity) {
    if (args.output && IsStandardStream(*args.output)) out = &std::cerr;
    if (verbosity == Verbosity::Quiet) out = &quiet;
  }
  std::ostream &operator()() { return *out; }
  bool Verbose() const { return verbosity == Verbosity::Verbose; }
  // Goes straight to standard error, past the quiet stream, so -q does not hide warnings.
  void Warn(const std::string &where, const std::string &text) {
    std::cerr << "splashlogo: warning: " << where << ": " << text << "\n";
  }
};

// Shows progress on standard error once a step has taken a second: a line
// rewritten in place on a terminal, a line per ten per cent elsewhere.
class Progress {
 public:
  // Construction starts the clock, so the object belongs right before the work it measures.
  Progress(std::string what, bool enabled) : what_(std::move(what)), enabled_(enabled) {}
  ~Progress() {
    if (shown_ && tty_) std::cerr << "\n";
  }
  void operator()(double fraction, const std::string &step) {
    if (!enabled_) return;
    const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
    if (elapsed < 1.0) return;
    const int percent = static_cast<int>(fraction * 100);
    // Away from a terminal a line needs a gain of 10: after one at 37% the next comes at 47% or
    // later, except that 100% is let through at once.
    if (!tty_ && shown_ && percent < lastPercent_ + 10 && percent < 100) return;
    shown_ = true;
    lastPercent_ = percent;
    // The carriage return goes back to the start of the line, and the escape sequence at the end
    // erases what is left of a longer earlier text.
    std::cerr << (tty_ ? "\r" : "") << "splashlogo: " << what_ << ": " << percent << "% (" << step
              << ")" << (tty_ ? "\033[K" : "\n") << std::flush;
  }

 private:
  using Clock = std::chrono::steady_clock;
  std::string what_;
  bool enabled_;
  bool tty_ = isatty(STDERR_FILENO) != 0;
  bool shown_ = false;
  int lastPercent_ = -100;
  Clock::time_point start_ = Clock::now();
};

std::string Dim(uint64_t w, uint64_t h) { return std::to_string(w) + " x " + std::to_string(h); }

std::string Percent(uint64_t part, uint64_t whole) {
  return std::to_string(whole ? (part * 100 + whole / 2) / whole : 0) + "%";
}

int Pack(const Arguments &args) {
  Expect(args, 1, "one picture (\"-\" for standard input)");
  if (!args.output) throw UsageError("pack: -o PAYLOAD is required (\"-o -\" for standard output)");
  if (args.raw) throw UsageError("pack: --raw is the default form; leave it out");
  if (args.prompt) throw UsageError("pack: --prompt belongs to show");
  PackOptions options;
  if (args.maxSize) options.maxSize = ParseCount("--max-size", *args.maxSize, 1, splash::gif::kMaxHiiPackageLength);
  if (args.colours) options.colours = ParseCount("--colors", *args.colours, 2, 256);
  if (args.minColours) options.minColours = ParseCount("--min-colors", *args.minColours, 2, 256);
  if (args.screens.size() > 1)
    throw UsageError("pack: --screen given " + std::to_string(args.screens.size()) +
                     " times; a logo is packed for one screen (show takes several)");
  if (!args.screens.empty()) options.screen = args.screens.front();
  if (args.maxWidth)
    options.maxWidth = static_cast<uint32_t>(ParseCount("--max-width", *args.maxWidth, 1, splash::cli::kMaxScreenSide));
  if (args.minWidth)
    options.minWidth = static_cast<uint32_t>(ParseCount("--min-width", *args.minWidth, 1, splash::cli::kMaxScreenSide));
  if (options.maxWidth && options.minWidth > options.maxWidth)
    throw UsageError("--min-width " + std::to_string(options.minWidth) + " is more than --max-width " +
                     std::to_string(options.maxWidth));
  options.dither = !args.noDither;
  options.force = args.force;
  Report report(args);

  const std::string &input = args.positional[0];
  const std::string name = DisplayName(input);
  LoadedPicture picture;
  try {
    picture = DecodePicture(splash::cli::ReadWholeFile(input));
  } catch (const Error &e) {
    throw Error(name + ": " + e.what());
  }
  report() << name << ": " << picture.format << ", " << Dim(picture.image.width, picture.image.height) << "\n";
  for (const auto &note : picture.notes) report() << "  " << note << "\n";

  Progress progress("packing " + name, report.verbosity != Verbosity::Quiet);
  options.progress = [&](double fraction, const std::string &step) { progress(fraction, step); };
  PackResult result;
  try {
    result = PackForMachine(picture.image, options, args.textMode);
  } catch (const Error &e) {
    throw Error(name + ": " + e.what());
  }
  for (const auto &note : result.notes) report() << "  " << note << "\n";
  if (report.Verbose())
    for (const PackCandidate &c : result.candidates) {
      char line[160];
      std::snprintf(line, sizeof line, "  tried %3zu colours%s: %s, %zu bytes, Delta E %.2f\n",
                    c.colours, c.dithered ? ", dithered" : "          ",
                    Dim(c.width, c.height).c_str(), c.bytes, c.difference);
      report() << line;
    }
  for (const auto &warning : result.warnings) report.Warn(name, warning);

  const size_t budget = std::min(options.maxSize, splash::gif::kMaxHiiPackageLength);
  // The output must pass the same check a user would run on it.
  const CheckReport check = CheckPayload(result.content, FormChoice::Raw);
  if (!check.Ok()) {
    std::cerr << FormatReport(check);
    throw Error("internal error: the packed content fails its own check; nothing written");
  }
  const std::vector<uint8_t> file = args.efivarfs ? ToEfivarfs(result.content) : result.content;
  splash::cli::WriteFileAtomically(*args.output, file);
  report() << "wrote " << DisplayName(*args.output, true) << ": " << Dim(result.width, result.height)
           << ", " << result.colours << " colours" << (result.dithered ? " dithered" : "") << ", "
           << result.content.size() << " bytes"
           << (args.efivarfs ? " (and 4 bytes of attributes: efivarfs form)" : " (raw form)") << ", "
           << Percent(result.content.size(), budget) << " of the " << budget << " bytes the variable may hold\n";
  // How big it looks: the share of the screen it was packed for.
  const Placement place = PlaceLogo(result.width, result.height, options.screen);
  report() << "  on a " << Dim(options.screen.width, options.screen.height) << " screen it covers "
           << Percent(result.width, options.screen.width) << " of the width and "
           << Percent(result.height, options.screen.height) << " of the height"
           << (place.whole ? "" : ", cut off") << " (--min-width for a larger logo with fewer colours, "
           << "--max-width for a smaller one with more)\n";
  return 0;
}

// A picture given where a payload belongs: say what to do.
void RefusePicture(const std::string &name, std::span<const uint8_t> bytes, const std::string &command) {
  const std::string_view format = SniffFormat(bytes);
  // An empty format means the bytes were not recognised; they go on to the checker, whose findings
  // can say more than a refusal here.
  if (format.empty() || format == "payload") return;
  throw Error(name + " is a " + std::string(format) + " picture, not a payload: pack it first (splashlogo pack " +
              name + " -o logo.bin), then " + command + " logo.bin");
}

// Reports at two levels: the findings go to the report stream, which -q silences, and a failure
// adds a closing line on standard error, which it does not. Warnings alone keep the exit code at
// 0.
int Check(const Arguments &args) {
  Expect(args, 1, "one payload (\"-\" for standard input)");
  const std::string &path = args.positional[0];
  const std::string name = DisplayName(path);
  const std::vector<uint8_t> bytes = splash::cli::ReadWholeFile(path);
  // Comes before CheckPayload, so that a picture gets one clear hint instead of a list of package
  // faults.
  RefusePicture(name, bytes, "check");
  const CheckReport report = CheckPayload(bytes, Form(args));
  Report out(args);
  out() << name << ":\n" << FormatReport(report);
  const size_t errors = report.Count(Severity::Error), warnings = report.Count(Severity::Warning);
  if (errors) {
    std::cerr << "splashlogo: " << name << ": refused: " << errors << " fault" << (errors == 1 ? "" : "s")
              << " (marked ERROR" << (args.verbosity == Verbosity::Quiet ? "; run without -q to see them" : " above")
              << ")\n";
    return kExitFault;
  }
  out() << name << ": valid" << (report.markerOffset >= 0 ? ", but carries the stock marker" : "")
        << (warnings ? " (" + std::to_string(warnings) + " warning" + (warnings == 1 ? "" : "s") + ")" : "")
        << "\n";
  return 0;
}

constexpr uint32_t kSheetGap = 32;

// The contact sheet's size for these screens; refused before any rendering
// when it would be more than a picture viewer takes.
std::pair<uint64_t, uint64_t> SheetSize(const std::vector<Screen> &screens) {
  uint64_t width = kSheetGap, height = 0;
  for (const Screen &screen : screens)
    width += screen.width + kSheetGap, height = std::max<uint64_t>(height, screen.height);
  height += 2 * kSheetGap;
  if (width > 65535 || width * height > (uint64_t{1} << 28))
    throw UsageError("show: a contact sheet of these screens would be " + Dim(width, height) +
                     " pixels; give fewer or smaller screens");
  return {width, height};
}

// Screens side by side, top-aligned on a dark grey sheet with a gap between
// them, written as one PNG.
void WriteContactSheet(const std::vector<RgbImage> &screens, const std::string &path) {
  std::vector<Screen> sizes;
  for (const RgbImage &screen : screens) sizes.push_back({screen.width, screen.height});
  const auto [width, height] = SheetSize(sizes);
  constexpr uint32_t kGap = kSheetGap;
  std::vector<uint8_t> sheet(width * height * 3, 48);
  uint64_t left = kGap;
  for (const RgbImage &screen : screens) {
    for (uint32_t y = 0; y < screen.height; ++y)
      std::copy_n(&screen.rgb[size_t{y} * screen.width * 3], size_t{screen.width} * 3,
                  &sheet[((kGap + y) * width + left) * 3]);
    left += screen.width + kGap;
  }
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<uint32_t>(width);
  png.height = static_cast<uint32_t>(height);
  png.format = PNG_FORMAT_RGB;
  splash::cli::WriteFileAtomically(path, [&](const std::string &temporary) {
    return png_image_write_to_file(&png, temporary.c_str(), 0, sheet.data(), 0, nullptr) != 0;
  });
}

int Show(const Arguments &args) {
  Expect(args, 1, "one payload (\"-\" for standard input)");
  if (!args.output) throw UsageError("show: -o FILE.png is required (\"-o -\" for standard output)");
  std::vector<Screen> screens = args.screens;
  if (screens.empty()) screens.push_back(kDefaultScreen);
  if (screens.size() > 16) throw UsageError("show: at most 16 screens on one contact sheet");
  const std::string &path = args.positional[0];
  const std::string name = DisplayName(path);
  const std::vector<uint8_t> bytes = splash::cli::ReadWholeFile(path);
  RefusePicture(name, bytes, "show");
  Report report(args);
  const CheckReport check = CheckPayload(bytes, Form(args));
  if (!check.Ok())
    report.Warn(name, "fails the check (" + std::to_string(check.Count(Severity::Error)) +
                          (check.Count(Severity::Error) == 1 ? " fault" : " faults") +
                          "; see splashlogo check " + name + "); rendering what the machine would do with it");
  const bool sheet = screens.size() > 1;
  if (sheet) SheetSize(screens);
  std::vector<RgbImage> shots;
  bool invisible = false;
  for (const Screen &screen : screens) {
    // A text mode given applies to every screen; else each has OVMF's.
    PreviewOptions options{screen.width, screen.height, args.textMode, args.prompt, sheet,
                           check.efivarfs ? check.attributes : kLogoAttributes};
    PreviewResult preview = RenderPreview(check.content, options, sheet ? "" : *args.output);
    report() << (sheet ? "  " : "wrote " + DisplayName(*args.output, true) + ": ")
             << Dim(screen.width, screen.height) << ", " << preview.summary;
    if (args.prompt) report() << ", prompt drawn (text mode " << preview.columns << " x " << preview.rows << ")";
    report() << "\n";
    if (preview.customLogo && preview.packageRegistered && !preview.logo.Empty()) {
      if (const std::string warning = VisibilityWarning(preview.logoVisibility); !warning.empty())
        report.Warn(name, warning);
      invisible |= preview.logoVisibility.visibleFraction == 0;
    }
    if (const std::string overlap = PromptOverlapWarning(preview, screen.width, screen.height); !overlap.empty())
      report.Warn(name, overlap);
    if (sheet) shots.push_back(std::move(preview.screen));
  }
  if (sheet) {
    WriteContactSheet(shots, *args.output);
    report() << "wrote " << DisplayName(*args.output, true) << ": a contact sheet of " << screens.size()
             << " screens, left to right in the order given\n";
  }
  if (invisible && !args.force) {
    std::cerr << "splashlogo: " << name << ": nothing of the logo shows on the black boot screen "
              << "(the picture was written to look at; --force accepts such a logo)\n";
    return kExitFault;
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  try {
    if (argc > 1 && splash::install::IsInstallCommand(argv[1]))
      return splash::install::RunInstallCommand(std::vector<std::string>(argv + 1, argv + argc));
    const Arguments args = Parse(std::vector<std::string>(argv + 1, argv + argc));
    if (args.version) {
      std::cout << "splashlogo " << splash::cli::Version() << "\n";
      return 0;
    }
    if (args.help || args.command == "help") {
      PrintHelp(std::cout);
      return 0;
    }
    if (args.command.empty()) {
      PrintHelp(std::cerr);
      return kExitUsage;
    }
    if (args.command == "pack") return Pack(args);
    if (args.command == "check") return Check(args);
    if (args.command == "show") return Show(args);
    throw UsageError("unknown command \"" + args.command +
                     "\" (pack, check, show, install, remove, install-driver, remove-driver or status)");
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
