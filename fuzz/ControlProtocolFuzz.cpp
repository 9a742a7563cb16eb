// The control protocol with fuzzer-chosen screens, text modes and calls: any
// sequence of its members (and of the boot events around them), each call
// followed by the checks every boot must pass (see FuzzSupport.h; the guard
// zones once, after the last call).
//
// Input: width (16 bits, 1..72/128/600), height (16 bits, 1..1600), a layout byte (bit 0
// pixel layout, bits 1-6 extra pixels per scan line, bit 7 no GOP on the
// console), a text-mode byte (bits 0-1: 1..4 modes; bits 2-3 the current
// one), per mode columns (1..128), rows (1..256) and a flags byte (bit 0
// QueryMode fails, bit 1 SetMode fails), a switches byte ("MorvexConfig"
// prompt and fallback switches, bit 2: Start and ShowSplash before the
// calls), then up to 12 operations: an op byte and, for ShowMessage, a
// 16-bit length and that many UTF-16 units.
//
// Sizes are kept small enough for about a millisecond an input under ASan:
// the width's range follows the height (see MaxWidth); the text modes still
// exceed such screens.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "fuzz/FuzzSupport.h"
#include "sim/Machine.h"

SPLASH_DEFINE_OUTCOME_COUNTERS;

using splash::fuzz::CheckMachine;
using splash::fuzz::Mix;
using splash::sim::Firmware;
using splash::sim::Machine;

namespace {

constexpr uint32_t kMaxHeight = 1600;     // past 1440, the larger prompt font
constexpr uint32_t kFontMinHeight = 1080;  // the font prompt from here on
constexpr uint32_t kShortHeight = 200;

// Widths keep every screen near 120000 pixels at most: the tall ones of the
// font prompt narrow (the wide font screens are BootFuzz's), the short ones
// wider than the smallest built-in logo image (546 pixels).
uint32_t MaxWidth(uint32_t height) {
  if (height >= kFontMinHeight) return 72;
  return height > kShortHeight ? 128 : 600;
}
constexpr uint32_t kMaxColumns = 128;
constexpr int kMaxOperations = 12;

// Calls ShowMessage with the string in an exactly sized heap buffer, so that
// ASan flags a read past its terminator.
EFI_STATUS ShowMessage(Machine &machine, const std::vector<uint8_t> &bytes, bool null) {
  SPLASH_CONTROL_PROTOCOL *control = machine.Control();
  if (control == nullptr) return EFI_NOT_FOUND;
  const size_t units = bytes.size() / 2;
  auto text = std::make_unique<CHAR16[]>(units + 1);
  for (size_t i = 0; i < units; ++i)
    text[i] = static_cast<CHAR16>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  text[units] = 0;
  Firmware::Scope scope(machine.firmware());
  return control->ShowMessage(control, null ? nullptr : text.get());
}

EFI_STATUS GetLogoImage(Machine &machine, bool null) {
  SPLASH_CONTROL_PROTOCOL *control = machine.Control();
  if (control == nullptr) return EFI_NOT_FOUND;
  EFI_IMAGE_INPUT *image = nullptr;
  Firmware::Scope scope(machine.firmware());
  const EFI_STATUS status = control->GetLogoImage(control, null ? nullptr : &image);
  if (!EFI_ERROR(status) && !null) {
    if (image == nullptr || image->Bitmap == nullptr) splash::fuzz::Fail("GetLogoImage: no image");
    if (!machine.firmware().OwnsPool(image)) splash::fuzz::Fail("GetLogoImage: image not in pool");
  }
  return status;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  splash::fuzz::Reader in(data, size);
  Machine::Config config;
  splash::fuzz::UseThinPlatform(config);
  const uint16_t width = in.U16();
  config.height = 1 + in.U16() % kMaxHeight;
  config.width = 1 + width % MaxWidth(config.height);
  const uint8_t layout = in.Byte();
  config.pixelFormat = (layout & 1) ? PixelRedGreenBlueReserved8BitPerColor
                                    : PixelBlueGreenRedReserved8BitPerColor;
  config.pixelsPerScanLine = config.width + ((layout >> 1) & 63);
  config.gop = !(layout & 128);

  const uint8_t modes = in.Byte();
  config.textModes.clear();
  for (int i = 0; i <= (modes & 3); ++i) {
    splash::sim::TextConsole::Mode mode;
    mode.columns = 1 + in.Byte() % kMaxColumns;
    mode.rows = 1 + in.Byte();  // enough rows to push the prompt below any screen
    const uint8_t flags = in.Byte();
    mode.queryFails = flags & 1;
    mode.setFails = flags & 2;
    config.textModes.push_back(mode);
  }
  config.textMode = ((modes >> 2) & 3) % config.textModes.size();

  const uint8_t switches = in.Byte();
  std::vector<uint8_t> morvex(242, 0);
  morvex[39] = switches & 1;
  morvex[41] = (switches >> 1) & 1;
  config.config = std::move(morvex);

  Machine machine(config);
  uint64_t outcome = Mix(layout & 129, modes);
  outcome = Mix(outcome, machine.Start());
  CheckMachine(machine, "start-up", false);
  if (switches & 4) {
    outcome = Mix(outcome, machine.ShowSplash());
    CheckMachine(machine, "ShowSplash", false);
  }
  splash::fuzz::NoteOutcome(outcome);

  for (int op = 0; op < kMaxOperations && !in.AtEnd(); ++op) {
    const uint8_t code = in.Byte();
    EFI_STATUS status = EFI_SUCCESS;
    const char *what = "";
    switch (code % 10) {
      case 0: what = "PrepareConsole"; status = machine.PrepareConsole(); break;
      case 1: what = "ShowMessage"; status = ShowMessage(machine, in.Field(1024), false); break;
      case 2: what = "ShowMessage(NULL)"; status = ShowMessage(machine, {}, true); break;
      case 3: what = "ClearPrompt"; status = machine.ClearPrompt(); break;
      case 4: what = "GetLogoImage"; status = GetLogoImage(machine, false); break;
      case 5: what = "GetLogoImage(NULL)"; status = GetLogoImage(machine, true); break;
      case 6: what = "prompt event"; machine.SignalPromptGroup(); break;
      case 7: what = "ready-to-boot"; machine.SignalReadyToBoot(); break;
      case 8: what = "ShowSplash"; status = machine.ShowSplash(); break;
      default: what = "ShowMessage"; status = ShowMessage(machine, in.Field(64), false); break;
    }
    CheckMachine(machine, what, false);
    outcome = Mix(outcome, Mix(code % 10, status));
    splash::fuzz::NoteOutcome(outcome);
  }
  CheckMachine(machine, "the last call");
  return 0;
}
