// The prompt event and the ready-to-boot erase, observed through the frame
// buffer, the console's call log and the events that exist.
#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace splash::test {
namespace {

// Copies the visible pixels row by row as raw 32-bit values, so comparing two snapshots with == is
// exact for every byte of each pixel. Padding beyond Width() is not part of the result.
std::vector<uint32_t> Snapshot(Machine& machine) {
  sim::GopDevice* gop = machine.gop();
  std::vector<uint32_t> pixels;
  pixels.reserve(size_t{gop->Width()} * gop->Height());
  for (uint32_t y = 0; y < gop->Height(); ++y) {
    for (uint32_t x = 0; x < gop->Width(); ++x) pixels.push_back(gop->RawPixel(x, y));
  }
  return pixels;
}

// Counts the ready-to-boot events that exist at this moment. 1 after a prompt means an erase is
// armed; 0 after the signal means the event was closed again.
size_t ReadyToBootEvents(Machine& machine) {
  return machine.firmware().EventCount(&gEfiEventReadyToBootGuid);
}

// The prompt's ink at 1920 x 1080 with an 80 x 25 console: cells from (757,
// 606), ink rows 6 to 29 of font 0.
const Box kPromptInk{757, 612, 757 + 404, 636};

// Brings a machine to the point just before the prompt. With showSplash false the machine starts
// but no logo is drawn, so neither position nor font has been set when the prompt comes.
struct Shown {
  explicit Shown(Machine::Config config, bool showSplash = true) : machine(config) {
    EXPECT_STATUS(EFI_SUCCESS, machine.Start());
    if (showSplash) EXPECT_STATUS(EFI_SUCCESS, machine.ShowSplash());
    // Starting and drawing the logo may call the console too. Clearing the log here lets the tests
    // count from zero and read their first logged call as the prompt's.
    machine.console().ClearLog();
  }
  Machine machine;
};

// Passing std::nullopt gives a machine without the configuration variable, which differs from one
// whose variable is too short. The remaining settings keep the defaults of Machine::Config.
Machine::Config WithConfig(std::optional<std::vector<uint8_t>> config) {
  Machine::Config c;
  c.config = std::move(config);
  return c;
}

// The fallback switch, second argument of MorvexConfig, is on in the first three cases, so a
// prompt switch that is off must also keep the text fallback from running.
TEST(PromptEvent, SwitchesThatDoNotAllowThePromptLeaveEverythingAlone) {
  struct Case {
    const char* name;
    std::optional<std::vector<uint8_t>> config;
    bool showSplash;
  };
  // A prompt switch of 2 counts as off, so the value is compared with 1 and not just tested for
  // non-zero. The 39-byte case is filled with ones: reading byte 38 by mistake would turn the
  // prompt on.
  const Case cases[] = {
      {"switch 0", MorvexConfig(0, 1), true},
      {"switch 2", MorvexConfig(2, 1), true},
      {"switch 0 without position", MorvexConfig(0, 1), false},
      {"no variable", std::nullopt, true},
      // Too short to hold byte 39: the missing bytes read as 0.
      {"39 bytes", std::vector<uint8_t>(39, 1), true},
  };
  for (const Case& c : cases) {
    Shown shown(WithConfig(c.config), c.showSplash);
    // Taken after the logo is drawn, so equality further down means that the logo is still there
    // and nothing was added to it.
    std::vector<uint32_t> before = Snapshot(shown.machine);
    shown.machine.SignalPromptGroup();
    EXPECT_EQ(Snapshot(shown.machine), before) << c.name;
    EXPECT_TRUE(shown.machine.console().Log().empty()) << c.name;
    EXPECT_EQ(ReadyToBootEvents(shown.machine), 0u) << c.name;
  }
}

// The fallback is switched on here but must stay unused, because ShowSplash has already fixed a
// position. The empty console log after the prompt shows that.
TEST(PromptEvent, DrawnAtTheFixedPositionAndErasedExactlyAtReadyToBoot) {
  Shown shown(WithConfig(MorvexConfig(1, 1)));
  std::vector<uint32_t> withLogo = Snapshot(shown.machine);
  // Measured while the logo is the sole thing on screen. Its lower edge y1 then splits the screen
  // into a logo part and a prompt part, which are checked separately.
  Box logo = NonBlackBox(shown.machine);

  shown.machine.SignalPromptGroup();
  // The box bounds are exclusive at the right and bottom: ink rows 612 to 635 give y1 = 606 + 29 +
  // 1 = 636.
  EXPECT_EQ(NonBlackBox(shown.machine, 0, logo.y1), kPromptInk);
  EXPECT_EQ(NonBlackBox(shown.machine, 0, 0, 1920, logo.y1), logo) << "logo untouched";
  EXPECT_EQ(ReadyToBootEvents(shown.machine), 1u);
  EXPECT_TRUE(shown.machine.console().Log().empty()) << "font path calls no console service";

  shown.machine.SignalReadyToBoot();
  // The erase has to bring back the exact earlier pixels, and its event must be gone afterwards,
  // or a later signal would erase again.
  EXPECT_EQ(Snapshot(shown.machine), withLogo);
  EXPECT_EQ(ReadyToBootEvents(shown.machine), 0u);
  auto cursor = shown.machine.console().CallsTo("EnableCursor");
  ASSERT_EQ(cursor.size(), 1u);
  // The argument 0 is FALSE: the erase also hides the cursor.
  EXPECT_EQ(cursor[0].args.at(0), 0u);
  EXPECT_FALSE(shown.machine.console().CursorVisible());
  ExpectCleanFirmware(shown.machine);
}

TEST(PromptEvent, WithoutPositionOrFallbackThePromptGoesToTheConsoleOrigin) {
  // ShowSplash never ran: no font, no position.
  Shown shown(WithConfig(MorvexConfig(1, 0)), false);
  shown.machine.SignalPromptGroup();
  auto cursor = shown.machine.console().CallsTo("SetCursorPosition");
  ASSERT_EQ(cursor.size(), 1u);
  EXPECT_EQ(cursor[0].args, (std::vector<uint64_t>{0, 0}));
  // The prompt is exactly 40 characters long, so the substring holds all of it and leaves out the
  // blanks that follow on the row.
  EXPECT_EQ(shown.machine.console().RowText(0).substr(0, 40),
            u"To interrupt normal startup, press Enter");
  // Still in graphics mode, so the erase is armed.
  EXPECT_EQ(ReadyToBootEvents(shown.machine), 1u);
}

TEST(PromptEvent, TextFallbackSwitchesTo80x25AndPrintsAtColumn2Row20) {
  // Below 1080 lines the font set up anew after the switch is the console's.
  Machine::Config config = WithConfig(MorvexConfig(1, 1));
  config.width = 1024;
  config.height = 768;
  config.textModes = {{100, 31}, {80, 25}, {80, 50}};
  // The console starts in mode 2 and the 80 x 25 mode has number 1. Ending in mode 1 therefore
  // shows that the mode was found by its size, not taken as the first or the current one.
  config.textMode = 2;
  Shown shown(config, false);

  shown.machine.SignalPromptGroup();
  EXPECT_EQ(shown.machine.console().Protocol()->Mode->Mode, 1);
  auto cursor = shown.machine.console().CallsTo("SetCursorPosition");
  ASSERT_EQ(cursor.size(), 1u);
  EXPECT_EQ(cursor[0].args, (std::vector<uint64_t>{2, 20}));
  auto output = shown.machine.console().CallsTo("OutputString");
  ASSERT_EQ(output.size(), 1u);
  EXPECT_EQ(output[0].text, u"To interrupt normal startup, press Enter");
  // 0x0F is white on black.
  EXPECT_EQ(output[0].attribute, 0x0F);
  EXPECT_EQ(ReadyToBootEvents(shown.machine), 0u) << "no erase after the fallback";

  // Signalled again: no second fallback, the prompt is printed again.
  shown.machine.console().ClearLog();
  shown.machine.SignalPromptGroup();
  EXPECT_TRUE(shown.machine.console().CallsTo("SetMode").empty());
  ASSERT_EQ(shown.machine.console().CallsTo("SetCursorPosition").size(), 1u);
  EXPECT_EQ(shown.machine.console().CallsTo("SetCursorPosition")[0].args,
            (std::vector<uint64_t>{2, 20}));
  EXPECT_EQ(ReadyToBootEvents(shown.machine), 0u);
}

// In these boot modes the switch to 80 x 25 still happens, but no text is output and no erase is
// armed. The 80 x 25 mode is second in the list, hence mode 1.
TEST(PromptEvent, S4ResumeAndFlashUpdateFallBackButDrawNothing) {
  for (uint32_t bootMode : {BOOT_ON_S4_RESUME, BOOT_ON_FLASH_UPDATE}) {
    Machine::Config config = WithConfig(MorvexConfig(1, 1));
    config.bootMode = bootMode;
    config.textModes = {{80, 50}, {80, 25}};
    Shown shown(config, false);
    shown.machine.SignalPromptGroup();
    EXPECT_EQ(shown.machine.console().Protocol()->Mode->Mode, 1) << bootMode;
    EXPECT_TRUE(shown.machine.console().CallsTo("OutputString").empty()) << bootMode;
    EXPECT_EQ(ReadyToBootEvents(shown.machine), 0u);
    // The fallback position is set: signalled again, no second mode switch.
    shown.machine.console().ClearLog();
    shown.machine.SignalPromptGroup();
    EXPECT_TRUE(shown.machine.console().CallsTo("SetMode").empty()) << bootMode;
  }
}

// ShowSplash has set the position, so the fallback plays no part and the boot mode alone must hold
// the prompt back.
TEST(PromptEvent, S4ResumeWithPositionFixedDrawsNothing) {
  Machine::Config config = WithConfig(MorvexConfig(1, 0));
  config.bootMode = BOOT_ON_S4_RESUME;
  Shown shown(config);
  std::vector<uint32_t> before = Snapshot(shown.machine);
  shown.machine.SignalPromptGroup();
  EXPECT_EQ(Snapshot(shown.machine), before);
  EXPECT_EQ(ReadyToBootEvents(shown.machine), 0u);
}

TEST(PromptEvent, OldSystemTableGetsThePromptButNoErase) {
  Machine::Config config = WithConfig(MorvexConfig(1, 0));
  // The major revision sits in the upper 16 bits and the minor in the lower, so this is 1.10.
  // CreateEventEx came with 2.0, and without it no event can join the ready-to-boot group.
  config.revision = (1u << 16) | 10;
  Shown shown(config);
  shown.machine.SignalPromptGroup();
  EXPECT_EQ(NonBlackBox(shown.machine, 0, 600), kPromptInk);
  EXPECT_EQ(ReadyToBootEvents(shown.machine), 0u);
  shown.machine.SignalReadyToBoot();
  EXPECT_EQ(NonBlackBox(shown.machine, 0, 600), kPromptInk) << "the prompt stays";
}

// Two prompts arm two separate events. One ready-to-boot signal runs both, giving two EnableCursor
// calls, and closes both; the second signal finds nothing left and the count stays at 2.
TEST(PromptEvent, EachArmedEraseActsOnceHoweverOftenReadyToBootComes) {
  Shown shown(WithConfig(MorvexConfig(1, 0)));
  std::vector<uint32_t> withLogo = Snapshot(shown.machine);
  shown.machine.SignalPromptGroup();
  shown.machine.SignalPromptGroup();
  EXPECT_EQ(ReadyToBootEvents(shown.machine), 2u);

  shown.machine.SignalReadyToBoot();
  EXPECT_EQ(ReadyToBootEvents(shown.machine), 0u);
  EXPECT_EQ(shown.machine.console().CallsTo("EnableCursor").size(), 2u);
  EXPECT_EQ(Snapshot(shown.machine), withLogo);

  shown.machine.SignalReadyToBoot();
  EXPECT_EQ(shown.machine.console().CallsTo("EnableCursor").size(), 2u);
  ExpectCleanFirmware(shown.machine);
}

TEST(PromptEvent, ConfigurationLengths) {
  struct Case {
    const char* name;
    std::vector<uint8_t> config;
    bool prompt;
  };
  // 40 bytes is the shortest length that still contains byte 39, the prompt switch. Byte 41, the
  // fallback switch, is then missing.
  const Case cases[] = {
      {"exactly 40 bytes", MorvexConfig(1, 0, 40), true},
      {"242 bytes", MorvexConfig(1, 0, 242), true},
      // A configuration that grew still holds its switches at 39 and 41.
      {"300 bytes", MorvexConfig(1, 0, 300), true},
      {"300 bytes, switch off", MorvexConfig(0, 0, 300), false},
  };
  for (const Case& c : cases) {
    Shown shown(WithConfig(c.config));
    shown.machine.SignalPromptGroup();
    // Compares two truth values, so the case with the switch off passes when the box differs from
    // the prompt's ink.
    EXPECT_EQ(NonBlackBox(shown.machine, 0, 600) == kPromptInk, c.prompt) << c.name;
    // The large read's buffer goes back to the pool.
    EXPECT_EQ(shown.machine.firmware().OutstandingAllocations(), 3u)
        << c.name << "\n" << shown.machine.firmware().DescribeOutstanding();
  }
}

TEST(PromptEvent, ArmingFailureLeavesThePromptOnScreen) {
  Shown shown(WithConfig(MorvexConfig(1, 0)));
  // The fault is set after the machine has started and shown the logo, so it strikes the event
  // creation of the prompt and not one made during startup.
  shown.machine.firmware().InjectFault("CreateEventEx", EFI_OUT_OF_RESOURCES, 0, 1);
  shown.machine.SignalPromptGroup();
  EXPECT_EQ(NonBlackBox(shown.machine, 0, 600), kPromptInk);
  EXPECT_EQ(ReadyToBootEvents(shown.machine), 0u);
  ExpectCleanFirmware(shown.machine);
}

}  // namespace
}  // namespace splash::test
