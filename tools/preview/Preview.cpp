/*
 * Drives one simulated machine through assembly, start-up, ShowSplash and the requested stages,
 * and writes a text report as it goes. Stages other than screenshots are bracketed by BeginStage,
 * which notes the length of the console log and copies the screen, and EndStage, which reports the
 * calls added and the pixels that differ. Run keeps these marks and the last change as shared
 * state, so the prompt report has to follow EndStage. Driver failures are report lines; the result
 * becomes 1 for a picture that cannot be written or, under --strict, a failed start-up or
 * ShowSplash.
 */
#include "tools/preview/Preview.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "resources/Resources.h"
#include "tools/cli/FileIo.h"
#include "tools/preview/StatusName.h"

namespace splash::preview {
namespace {

// ReportPromptPosition compares this with the console output unit for unit, so any other wording
// would not be recognised as the prompt on the text path.
constexpr char16_t kPromptText[] = u"To interrupt normal startup, press Enter";
constexpr size_t kMaxCallsShown = 16;

// digits is a minimum, padded with zeros: Hex(0x20046, 8) gives 0x00020046, and a longer value is
// not cut. Sixteen digits, the prefix and the terminator fit the buffer.
std::string Hex(uint64_t value, int digits = 2) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(value));
  return text;
}

// UCS-2 for the report: ASCII as it is, the rest escaped, long texts cut.
std::string Printable(const std::u16string& text, size_t max = 60) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Reached only when a further character exists, so a text of exactly max characters is printed
    // whole, without dots. max counts characters of the source, not of the escaped result.
    if (i == max) return out + "...";
    const char16_t ch = text[i];
    if (ch >= 0x20 && ch < 0x7F && ch != u'"' && ch != u'\\') {
      out += static_cast<char>(ch);
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(ch));
      out += escape;
    }
  }
  return out;
}

std::string Describe(const sim::TextConsole::Call& call) {
  std::string text = call.member + "(";
  for (size_t i = 0; i < call.args.size(); ++i) {
    if (i) text += ", ";
    text += call.member == "SetAttribute" ? Hex(call.args[i]) : std::to_string(call.args[i]);
  }
  if (call.member == "OutputString" || call.member == "TestString")
    text += "\"" + Printable(call.text) + "\"";
  // The console's state when the call arrived.
  return text + "): " + StatusName(call.status) + "  [cursor " + std::to_string(call.column) + ", " +
         std::to_string(call.row) + ", attribute " + Hex(static_cast<uint32_t>(call.attribute)) + "]";
}

// The colour bytes of the visible screen, to see what a stage changed.
class Snapshot {
 public:
  // Without a graphics output the snapshot stays empty, and Against finds no change between two
  // empty ones.
  explicit Snapshot(const sim::GopDevice* gop) {
    if (!gop) return;
    width_ = gop->Width();
    height_ = gop->Height();
    pixels_.resize(size_t{width_} * height_);
    // A scan line may be longer than the visible width, so rows are copied one at a time and the
    // padding is left out.
    const size_t stride = size_t{gop->PixelsPerScanLine()} * 4;
    for (uint32_t y = 0; y < height_; ++y)
      std::memcpy(&pixels_[size_t{y} * width_], gop->FrameBuffer() + y * stride, size_t{width_} * 4);
    // The fourth byte of a pixel is reserved in both layouts; clearing it keeps a write that
    // alters nothing visible from counting as a change.
    for (uint32_t& pixel : pixels_) pixel &= 0x00FFFFFF;
  }

  struct Change {
    size_t count = 0;
    // The bounds start inverted so that the first changed pixel sets all four. With count 0 they
    // describe no box and must not be passed to Box.
    uint32_t x0 = UINT32_MAX, y0 = UINT32_MAX, x1 = 0, y1 = 0;  // inclusive
  };
  Change Against(const Snapshot& after) const {
    Change change;
    // Snapshots of different sizes count as unchanged.
    if (pixels_.size() != after.pixels_.size()) return change;
    for (uint32_t y = 0; y < height_; ++y)
      for (uint32_t x = 0; x < width_; ++x) {
        const size_t i = size_t{y} * width_ + x;
        if (pixels_[i] == after.pixels_[i]) continue;
        ++change.count;
        change.x0 = std::min(change.x0, x);
        change.y0 = std::min(change.y0, y);
        change.x1 = std::max(change.x1, x);
        change.y1 = std::max(change.y1, y);
      }
    return change;
  }

 private:
  uint32_t width_ = 0, height_ = 0;
  std::vector<uint32_t> pixels_;
};

// Both corners are inclusive, hence the added 1: x0 = 10 and x1 = 19 make a box 10 wide.
std::string Box(const Snapshot::Change& c) {
  return "(" + std::to_string(c.x0) + ", " + std::to_string(c.y0) + ")..(" + std::to_string(c.x1) +
         ", " + std::to_string(c.y1) + "), " + std::to_string(c.x1 - c.x0 + 1) + " x " +
         std::to_string(c.y1 - c.y0 + 1);
}

class Run {
 public:
  Run(const Options& options, std::ostream& out) : options_(options), out_(out), machine_(options.machine) {}

  // Later steps run even when start-up or a stage returns an error status, so the report covers
  // them all. Health comes last to include faults from each of them.
  int Go() {
    machine_.Assemble();
    Boot();
    for (const Stage& stage : options_.stages) RunStage(stage);
    if (!options_.output.empty()) Shot(options_.output, "screen");
    Health();
    return failed_ ? 1 : 0;
  }

 private:
  void Line(const std::string& text) { out_ << text << '\n'; }
  void Detail(const std::string& text) { out_ << "  " << text << '\n'; }

  void Boot() {
    const auto& config = machine_.config();
    Line("machine: " + std::to_string(config.width) + " x " + std::to_string(config.height) + " " +
         (config.pixelFormat == PixelRedGreenBlueReserved8BitPerColor ? "rgb" : "bgr") +
         (config.gop ? "" : ", no graphics output") + ", text mode " +
         std::to_string(config.textMode) + " (" +
         std::to_string(config.textModes[config.textMode].columns) + " x " +
         std::to_string(config.textModes[config.textMode].rows) + "), boot mode " +
         (config.bootMode ? Hex(*config.bootMode) : std::string("none")) + ", revision " +
         Hex(config.revision, 8));

    // Start-up and ShowSplash are bracketed separately, so that the console calls and pixels of
    // each are reported under its own heading.
    BeginStage();
    const EFI_STATUS start = machine_.Start();
    Line("start-up: " + StatusName(start));
    ReportPackage();
    ReportCmos();
    EndStage();

    BeginStage();
    const EFI_STATUS show = machine_.ShowSplash();
    Line("ShowSplash: " + StatusName(show));
    ReportLogo();
    Detail(std::string("control protocol: ") + (machine_.Control() ? "installed" : "not installed"));
    EndStage();

    // EFI_ERROR is false for warnings, so these do not fail a strict run.
    if (options_.strict && (EFI_ERROR(start) || EFI_ERROR(show))) failed_ = true;
  }

  void ReportPackage() {
    const auto& adds = machine_.display().AddLog();
    const sim::ImageDisplay::AddCall* registered = nullptr;
    for (const auto& add : adds) {
      Detail("AddPackages(total length " + std::to_string(add.totalLength) +
             "): " + StatusName(add.status));
      // The last successful add that returned a handle wins; failed attempts before or after it
      // are listed but do not replace it.
      if (!EFI_ERROR(add.status) && add.handle) registered = &add;
    }
    if (!registered) {
      Detail("package registered: none");
      return;
    }
    const std::vector<uint8_t>* bytes = machine_.hii().Packages(registered->handle);
    const auto& logo = machine_.config().logoPackage;
    // The built-in array carries its 4-byte length; the store keeps what follows.
    const std::span<const uint8_t> builtIn(mBuiltInLogoPackage + 4, BUILT_IN_LOGO_PACKAGE_SIZE - 4);
    // Contents are compared, not origins, so a --logo file with the built-in's bytes passes both
    // tests. A null bytes passes neither and ends as unknown.
    const bool isBuiltIn = bytes && std::ranges::equal(*bytes, builtIn);
    const bool isLogo = bytes && logo && *bytes == *logo;
    const char* which = isLogo && isBuiltIn ? "custom (--logo, the same bytes as the built-in)"
                        : isLogo            ? "custom (--logo)"
                        : isBuiltIn         ? "built-in"
                                            : "unknown";
    Detail(std::string("package registered: ") + which + ", " +
           std::to_string(registered->totalLength) + " bytes with the length");
  }

  void ReportCmos() {
    constexpr uint8_t kRegister = 0x6A;
    bool written = false;
    // Not a possible 7-bit index, so a data write that comes before any index write is not taken
    // for one to the register.
    uint8_t selected = 0xFF;
    for (const auto& access : machine_.cmos().Log()) {
      if (!access.write) continue;
      // The index is the low seven bits: 0xEA selects 0x6A just as 0x6A does.
      if (access.port == sim::Cmos::kIndexPort) selected = access.value & 0x7F;
      if (access.port == sim::Cmos::kDataPort && selected == kRegister) written = true;
    }
    const uint8_t value = machine_.cmos().Read(kRegister);
    Detail("CMOS 0x6A bit 0: " + std::to_string(value & 1) +
           (written ? " (written: " + Hex(value) + ")" : std::string(" (not written)")));
  }

  void ReportLogo() {
    const auto& draws = machine_.display().DrawLog();
    if (draws.empty()) Detail("logo: not drawn");
    for (const auto& draw : draws) {
      std::string size, middle;
      EFI_IMAGE_INPUT image{};
      // When the image cannot be fetched, size and middle stay empty and the line is printed
      // without them.
      if (!EFI_ERROR(machine_.hii().GetImage(draw.handle, draw.id, &image))) {
        size = " (" + std::to_string(image.Width) + " x " + std::to_string(image.Height) + ")";
        // Only the dimensions are used, so the bitmap is given back at once; the ownership test
        // keeps memory from elsewhere away from FreePool.
        if (image.Bitmap && machine_.firmware().OwnsPool(image.Bitmap))
          machine_.firmware().FreePool(image.Bitmap);
        // An image 160 high drawn at y 300 has its middle at 380, which on a 1080-line screen
        // prints as 0.3519.
        const uint64_t y = draw.y + image.Height / 2;
        char share[32];
        std::snprintf(share, sizeof share, "%.4f", static_cast<double>(y) / machine_.config().height);
        middle = "; its middle at y " + std::to_string(y) + " = " + share + " of the height";
      }
      Detail("logo: image " + std::to_string(draw.id) + size + " drawn at (" +
             std::to_string(draw.x) + ", " + std::to_string(draw.y) + "), flags " + Hex(draw.flags) +
             ": " + StatusName(draw.status) + middle);
    }
  }

  void BeginStage() {
    // EndStage reads the console log from this mark on, so it sees just the calls made since.
    logStart_ = machine_.console().Log().size();
    before_.emplace(machine_.gop());
  }

  // What the stage did to the console and the frame buffer.
  void EndStage() {
    const auto& log = machine_.console().Log();
    const size_t calls = log.size() - logStart_;
    if (calls == 0) Detail("console: no calls");
    else Detail("console: " + std::to_string(calls) + (calls == 1 ? " call" : " calls"));
    const size_t shown = options_.verbosity == cli::Verbosity::Verbose ? calls : kMaxCallsShown;
    for (size_t i = logStart_; i < log.size() && i < logStart_ + shown; ++i)
      Detail("  " + Describe(log[i]));
    if (calls > shown) Detail("  ... " + std::to_string(calls - shown) + " more (-v shows all)");
    if (machine_.gop()) {
      // Kept after the stage for ReportPromptPosition; without a graphics output it keeps its
      // initial count of 0.
      lastChange_ = before_->Against(Snapshot(machine_.gop()));
      if (lastChange_.count == 0) Detail("frame buffer: unchanged");
      else Detail("frame buffer: " + std::to_string(lastChange_.count) + " pixels changed in " + Box(lastChange_));
    }
    before_.reset();
  }

  // Where the prompt went: its OutputString on the text path, else the
  // pixels that the stage changed.
  void ReportPromptPosition() {
    const auto& log = machine_.console().Log();
    // Attribute 0 is black on black, so text written with it is invisible and does not count as
    // the prompt. The column and row are those from before the call, where the text begins.
    for (size_t i = logStart_; i < log.size(); ++i)
      if (log[i].member == "OutputString" && log[i].text == kPromptText && log[i].attribute != 0) {
        Detail("prompt: text console, column " + std::to_string(log[i].column) + ", row " +
               std::to_string(log[i].row));
        return;
      }
    if (lastChange_.count)
      Detail("prompt: frame buffer, drawn pixels in " + Box(lastChange_));
    else
      Detail("prompt: not drawn");
  }

  void RunStage(const Stage& stage) {
    using Kind = Stage::Kind;
    // A screenshot only reads the screen, so it needs neither the control protocol nor the
    // bracketing, and it leaves the marks of the previous stage alone.
    if (stage.kind == Kind::Shot) {
      Shot(stage.argument, "shot");
      return;
    }
    const bool needsControl = stage.kind != Kind::Prompt && stage.kind != Kind::ReadyToBoot;
    // A skipped stage does not set failed_, so the exit code is unchanged even under --strict.
    if (needsControl && !machine_.Control()) {
      Line(StageName(stage) + ": skipped, the control protocol is not installed");
      return;
    }
    BeginStage();
    EFI_IMAGE_INPUT* image = nullptr;
    switch (stage.kind) {
      case Kind::Prompt:
        machine_.SignalPromptGroup();
        Line("prompt event: signalled");
        break;
      case Kind::ReadyToBoot:
        machine_.SignalReadyToBoot();
        Line("ready-to-boot: signalled");
        break;
      case Kind::Message:
        Line(StageName(stage) + ": " + StatusName(machine_.ShowMessage(stage.message)));
        break;
      case Kind::ClearPrompt:
        Line(StageName(stage) + ": " + StatusName(machine_.ClearPrompt()));
        break;
      case Kind::PrepareConsole:
        Line(StageName(stage) + ": " + StatusName(machine_.PrepareConsole()));
        break;
      case Kind::GetLogoImage: {
        const EFI_STATUS status = machine_.GetLogoImage(&image);
        std::string text = StageName(stage) + ": " + StatusName(status);
        if (image)
          text += ", image " + std::to_string(image->Width) + " x " + std::to_string(image->Height) +
                  ", flags " + Hex(image->Flags) + (image->Bitmap ? "" : ", no bitmap");
        else
          text += ", no image";
        Line(text);
        break;
      }
      case Kind::Shot:
        break;
    }
    EndStage();
    // Must follow EndStage, which computes lastChange_, and precede the next BeginStage, which
    // moves logStart_.
    if (stage.kind == Kind::Prompt) ReportPromptPosition();
    if (stage.kind == Kind::Prompt || stage.kind == Kind::ReadyToBoot)
      Detail("ready-to-boot events: " +
             std::to_string(machine_.firmware().EventCount(&gEfiEventReadyToBootGuid)));
    if (stage.kind == Kind::PrepareConsole) {
      auto& console = machine_.console();
      Detail("console now: mode " + std::to_string(console.CurrentMode()) + " (" +
             std::to_string(console.Columns()) + " x " + std::to_string(console.Rows()) +
             "), attribute " + Hex(static_cast<uint32_t>(console.Attribute())) + ", cursor " +
             (console.CursorVisible() ? "shown" : "hidden"));
    }
  }

  static std::string StageName(const Stage& stage) {
    switch (stage.kind) {
      case Stage::Kind::Message: return "ShowMessage(\"" + stage.argument + "\")";
      case Stage::Kind::ClearPrompt: return "ClearPrompt";
      case Stage::Kind::PrepareConsole: return "PrepareConsole";
      case Stage::Kind::GetLogoImage: return "GetLogoImage";
      case Stage::Kind::Prompt: return "prompt event";
      case Stage::Kind::ReadyToBoot: return "ready-to-boot";
      case Stage::Kind::Shot: return "shot";
    }
    return "stage";
  }

  // A picture that cannot be written is reported and makes the exit code 1, but the stages after
  // it still run. Exceptions of other types pass through to the caller.
  void Shot(const std::string& path, const std::string& what) {
    try {
      cli::WriteFileAtomically(path, [&](const std::string& temporary) { return machine_.WritePng(temporary); });
      Line(what + ": " + cli::DisplayName(path, true));
    } catch (const cli::Error& error) {
      Line(what + ": " + error.what());
      failed_ = true;
    }
  }

  // Faults of the driver that the firmware noticed.
  void Health() {
    if (!machine_.GuardsIntact()) Line("WARNING: a frame buffer's guard zone was overwritten");
    for (const std::string& error : machine_.firmware().Errors()) Line("WARNING: firmware: " + error);
  }

  // Held by reference, so the caller's Options must outlive the Run, as it does in RunPreview.
  const Options& options_;
  std::ostream& out_;
  sim::Machine machine_;
  bool failed_ = false;
  size_t logStart_ = 0;
  std::optional<Snapshot> before_;
  Snapshot::Change lastChange_;
};

}  // namespace

int RunPreview(const Options& options, std::ostream& out) {
  Run run(options, out);
  return run.Go();
}

}  // namespace splash::preview
