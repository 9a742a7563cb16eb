// A whole simulated boot whose variables come from the fuzzer: start-up,
// ShowSplash, the prompt event and ready-to-boot, each followed by the
// checks every boot must pass (see FuzzSupport.h; the guard zones once, at
// the end).
//
// Input: byte 0 picks the screen (bits 0-2), the pixel layout (bit 3), a
// line longer than the width (bit 4), no hand-off block list (bit 5), no
// HII image protocol (bit 6), no image-display protocol (bit 7); byte 1 the
// text mode; byte 2 which variables exist (bit 0 "SplashLogoPackage", bit 1
// "TBQ", bit 2 "MorvexConfig") and the order of the late calls (bit 3:
// prompt event before ShowSplash, bit 4: every signal twice) and what the
// logo is handed to (bit 5: EDK II's boot-logo record, bit 6: the ACPI table
// protocol). Then the three contents, each a 16-bit length and its bytes.
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzSupport.h"
#include "sim/Machine.h"

SPLASH_DEFINE_OUTCOME_COUNTERS;

using splash::fuzz::CheckMachine;
using splash::fuzz::Mix;
using splash::sim::Machine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  splash::fuzz::Reader in(data, size);
  const uint8_t platform = in.Byte();
  const uint8_t textMode = in.Byte();
  const uint8_t present = in.Byte();

  Machine::Config config;
  splash::fuzz::UseThinPlatform(config);
  const auto &screen = splash::fuzz::kScreens[platform & 7];
  config.width = screen.width;
  config.height = screen.height;
  config.pixelFormat = (platform & 8) ? PixelRedGreenBlueReserved8BitPerColor
                                      : PixelBlueGreenRedReserved8BitPerColor;
  config.pixelsPerScanLine = (platform & 16) ? screen.width + 13 : 0;
  if (platform & 32) config.bootMode = std::nullopt;
  config.hiiImage = !(platform & 64);
  config.imageDisplay = !(platform & 128);
  config.textMode = textMode % config.textModes.size();

  // Read in a fixed order so that one content's length never shifts another's.
  std::vector<uint8_t> logo = in.Field();
  std::vector<uint8_t> tbq = in.Field(1024);
  std::vector<uint8_t> morvex = in.Field(1024);
  if (present & 1) config.logoPackage = std::move(logo);
  if (present & 2) config.tbq = std::move(tbq);
  if (present & 4) config.config = std::move(morvex);
  config.bootLogo2 = (present & 32) != 0;
  config.acpiTable = (present & 64) != 0;

  Machine machine(config);
  uint64_t outcome = Mix(platform, present & 0x7F);
  const EFI_STATUS started = machine.Start();
  CheckMachine(machine, "start-up", false);
  outcome = Mix(outcome, started);
  for (const auto &call : machine.display().AddLog()) outcome = Mix(outcome, call.status);
  // Recorded platform faults count as outcomes: libFuzzer then keeps inputs
  // that reach them, whether or not they end the run.
  for (const auto &fault : machine.hii().Faults()) outcome = Mix(outcome, 1 + int(fault.kind));
  splash::fuzz::NoteOutcome(outcome);

  const int signals = (present & 16) ? 2 : 1;
  if (present & 8) {
    for (int i = 0; i < signals; ++i) machine.SignalPromptGroup();
    CheckMachine(machine, "early prompt event", false);
  }
  const EFI_STATUS shown = machine.ShowSplash();
  CheckMachine(machine, "ShowSplash", false);
  outcome = Mix(outcome, shown);
  for (const auto &draw : machine.display().DrawLog()) outcome = Mix(outcome, draw.status);
  outcome = Mix(outcome, machine.hii().Faults().size());
  outcome = Mix(outcome, machine.firmware().OutstandingAllocations());
  splash::fuzz::NoteOutcome(outcome);

  for (int i = 0; i < signals; ++i) machine.SignalPromptGroup();
  CheckMachine(machine, "prompt event", false);
  outcome = Mix(outcome, machine.console().Log().size() & 0xFF);
  splash::fuzz::NoteOutcome(outcome);

  for (int i = 0; i < signals; ++i) machine.SignalReadyToBoot();
  CheckMachine(machine, "ready-to-boot");
  outcome = Mix(outcome, machine.firmware().EventCount());
  outcome = Mix(outcome, machine.cmos().Read(0x6A) & 1);
  outcome = Mix(outcome, machine.acpi().Tables().size() + machine.bootLogo().Calls().size());
  splash::fuzz::NoteOutcome(outcome);
  return 0;
}
