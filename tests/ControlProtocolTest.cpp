// The splash control protocol as other firmware components use it: restoring
// the console, showing messages, clearing the prompt and handing out the logo.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/DrawingSupport.h"
#include "support/TestSupport.h"

namespace splash::test {
namespace {

// Filling the screen with the marker shows which pixels the driver writes. An erased pixel has its
// low 24 bits cleared while the top byte keeps 0xAB, so it can be told from both the marker and
// the prompt's ink.
constexpr uint32_t kMarker = 0xAB123456;
constexpr uint32_t kErased = 0xAB000000;

// Puts the console into a state that the tested call has to change or restore. The log is cleared
// last, so that the SetAttribute and EnableCursor calls made here are not counted as the driver's.
void SetConsoleState(Machine& machine, UINTN attribute, bool cursorVisible) {
  sim::Firmware::Scope scope(machine.firmware());
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* conOut = machine.console().Protocol();
  conOut->SetAttribute(conOut, attribute);
  conOut->EnableCursor(conOut, cursorVisible ? TRUE : FALSE);
  machine.console().ClearLog();
}

// ---- PrepareConsole -------------------------------------------------------------

class PrepareGraphicsTest : public ::testing::TestWithParam<int32_t> {};

TEST_P(PrepareGraphicsTest, ResetsTheSavedModeEvenWhenCurrent) {
  Machine::Config config;
  config.textMode = GetParam();
  Machine machine(config);
  ASSERT_STATUS(EFI_SUCCESS, machine.Start());
  ASSERT_STATUS(EFI_SUCCESS, machine.ShowSplash());
  // Both values differ from the expected result, attribute 0x0F and a hidden cursor, so the checks
  // below cannot pass unless PrepareConsole did the work.
  SetConsoleState(machine, 0x1E, true);

  ASSERT_STATUS(EFI_SUCCESS, machine.PrepareConsole());
  // The whole list is compared, so a missing, extra or reordered call fails. SetMode has to appear
  // although the console is already in the mode it asks for.
  EXPECT_EQ(ConsoleMembers(machine),
            (std::vector<std::string>{"SetAttribute", "SetMode", "EnableCursor"}));
  EXPECT_EQ(machine.console().CallsTo("SetAttribute").at(0).args.at(0), 0x0Fu);
  EXPECT_EQ(machine.console().CallsTo("SetMode").at(0).args.at(0),
            static_cast<uint64_t>(GetParam()));
  EXPECT_EQ(machine.console().CurrentMode(), GetParam());
  EXPECT_EQ(machine.console().Attribute(), 0x0F);
  EXPECT_FALSE(machine.console().CursorVisible());
  ExpectCleanFirmware(machine);
}

INSTANTIATE_TEST_SUITE_P(ControlProtocol, PrepareGraphicsTest, ::testing::Values(0, 2));

// Both rows have 100 x 31 as mode 0 and 80 x 25 as modes 1 and 2. They differ in whether mode 1
// can be set.
struct FallbackCase {
  const char* name;
  std::vector<sim::TextConsole::Mode> modes;
  bool setModeWorks;
};

void PrintTo(const FallbackCase& row, std::ostream* os) { *os << row.name; }

class PrepareAfterFallbackTest : public ::testing::TestWithParam<FallbackCase> {};

// No GOP: ShowSplash fails after installing the protocol, so no prompt
// position is fixed and the prompt event falls back to the text console.
TEST_P(PrepareAfterFallbackTest, SetsTheFirstEightyByTwentyFiveMode) {
  const FallbackCase& row = GetParam();
  Machine::Config config;
  config.gop = false;
  config.textModes = row.modes;
  config.config = MorvexConfig(1, 1);
  Machine machine(config);
  ASSERT_STATUS(EFI_SUCCESS, machine.Start());
  ASSERT_STATUS(EFI_UNSUPPORTED, machine.ShowSplash());
  machine.SignalPromptGroup();
  // Comes after the prompt event, whose fallback may change the attribute and the cursor itself.
  SetConsoleState(machine, 0x1E, true);

  ASSERT_STATUS(EFI_SUCCESS, machine.PrepareConsole());
  std::vector<std::string> expected = {"SetAttribute", "SetMode"};
  // After a failed SetMode the cursor call is left out, yet PrepareConsole still returns
  // EFI_SUCCESS. The cursor then stays visible, as SetConsoleState left it, and the attribute is
  // already 0x0F because it is set first.
  if (row.setModeWorks) expected.push_back("EnableCursor");
  EXPECT_EQ(ConsoleMembers(machine), expected);
  // Mode 1 is the first 80 x 25 entry. When setting it fails, mode 2 is not tried: the expected
  // list holds a single SetMode and the console stays in mode 0.
  EXPECT_EQ(machine.console().CallsTo("SetMode").at(0).args.at(0), 1u);
  EXPECT_EQ(machine.console().CurrentMode(), row.setModeWorks ? 1 : 0);
  EXPECT_EQ(machine.console().Attribute(), 0x0F);
  EXPECT_EQ(machine.console().CursorVisible(), !row.setModeWorks);
  ExpectCleanFirmware(machine);
}

INSTANTIATE_TEST_SUITE_P(
    ControlProtocol, PrepareAfterFallbackTest,
    ::testing::Values(FallbackCase{"SetModeWorks", {{100, 31}, {80, 25}, {80, 25}}, true},
                      FallbackCase{"SetModeFails",
                                   {{100, 31}, {80, 25, false, true}, {80, 25}},
                                   false}),
    [](const auto& info) { return std::string(info.param.name); });

// A platform component that waits for the control protocol with
// RegisterProtocolNotify calls PrepareConsole from its notification, inside
// the driver's install and so before DisplayLogo has captured the console
// mode: SetMode(-1) is refused, the attribute and cursor are still set.
struct InstallWatcher {
  // Filled in by RegisterProtocolNotify and passed back to LocateHandle, which uses it to find the
  // handles that are new to this registration. The watcher must outlive the event, as the
  // notification writes into it.
  void* registration = nullptr;
  std::vector<EFI_STATUS> statuses;
  std::vector<std::string> consoleCallsSeen;
  Machine* machine = nullptr;
};

// With ByRegisterNotify, LocateHandle returns one new handle per call and moves on, so the loop
// ends when none is left. One signal may stand for several installs, which is why a single lookup
// would not be enough.
VOID EFIAPI PrepareOnInstall(EFI_EVENT, VOID* context) {
  auto* watcher = static_cast<InstallWatcher*>(context);
  EFI_BOOT_SERVICES* bs = watcher->machine->firmware().BootServices();
  EFI_HANDLE handle = nullptr;
  UINTN size = sizeof(handle);
  while (bs->LocateHandle(ByRegisterNotify, nullptr, watcher->registration, &size, &handle) ==
         EFI_SUCCESS) {
    SPLASH_CONTROL_PROTOCOL* control = nullptr;
    if (bs->HandleProtocol(handle, &gSplashControlProtocolGuid,
                           reinterpret_cast<void**>(&control)) != EFI_SUCCESS) {
      continue;
    }
    watcher->machine->console().ClearLog();
    watcher->statuses.push_back(control->PrepareConsole(control));
    // Copied at once, before the rest of ShowSplash can add its own console calls to the log.
    watcher->consoleCallsSeen = ConsoleMembers(*watcher->machine);
    // LocateHandle takes the buffer size in and writes the size out through the same variable, so
    // it is set again before the next call.
    size = sizeof(handle);
  }
}

TEST(PrepareFromInstallNotification, RunsBeforeTheModeIsCapturedAndHidesTheCursor) {
  Machine machine;
  InstallWatcher watcher;
  watcher.machine = &machine;
  {
    // The scope ends with this block, before Start. The registration has to exist before
    // ShowSplash installs the protocol, or the install would go unnoticed.
    sim::Firmware::Scope scope(machine.firmware());
    EFI_BOOT_SERVICES* bs = machine.firmware().BootServices();
    EFI_EVENT event = nullptr;
    ASSERT_EQ(bs->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, PrepareOnInstall, &watcher, &event),
              EFI_SUCCESS);
    ASSERT_EQ(bs->RegisterProtocolNotify(&gSplashControlProtocolGuid, event,
                                         &watcher.registration),
              EFI_SUCCESS);
  }
  ASSERT_STATUS(EFI_SUCCESS, machine.Start());
  SetConsoleState(machine, 0x1E, true);
  EXPECT_TRUE(watcher.statuses.empty());  // the protocol comes with ShowSplash
  ASSERT_STATUS(EFI_SUCCESS, machine.ShowSplash());
  // Exactly one status: the notification found one handle, and PrepareConsole reported success
  // although its SetMode was refused.
  ASSERT_EQ(watcher.statuses, (std::vector<EFI_STATUS>{EFI_SUCCESS}));
  EXPECT_EQ(watcher.consoleCallsSeen,
            (std::vector<std::string>{"SetAttribute", "SetMode", "EnableCursor"}));
  // Mode -1 becomes all ones when it is passed as an unsigned 64-bit number. Unlike the failed 80
  // x 25 switch in PrepareAfterFallbackTest, this refusal does not keep the cursor from being
  // hidden. The console stays in mode 0.
  EXPECT_EQ(machine.console().CallsTo("SetMode").at(0).args.at(0), ~uint64_t{0});
  EXPECT_EQ(machine.console().CurrentMode(), 0);
  EXPECT_EQ(machine.console().Attribute(), 0x0F);
  EXPECT_FALSE(machine.console().CursorVisible());
  ExpectCleanFirmware(machine);
}

// ---- ClearPrompt --------------------------------------------------------------

struct TextClearCase {
  const char* name;
  bool gop;  // with a GOP the font is set up (text console at 768 rows)
  uint32_t promptColumn, promptRow;  // where the prompt event printed it
};

void PrintTo(const TextClearCase& row, std::ostream* os) { *os << row.name; }

class ClearOnTextConsoleTest : public ::testing::TestWithParam<TextClearCase> {};

// ClearPrompt prints the same 40 characters again with attribute 0x00, black on black. The text
// therefore stays in the cells, and only the attributes show what was cleared. The columns come
// from centring: (80 - 40) / 2 = 20, up to column 59.
TEST_P(ClearOnTextConsoleTest, OverwritesColumnsTwentyToFiftyNineOfRowTwenty) {
  const TextClearCase& row = GetParam();
  Machine::Config config;
  config.width = 1024;
  config.height = 768;
  config.gop = row.gop;
  config.textModes = {{80, 25}};
  config.config = MorvexConfig(1, row.gop ? 0 : 1);
  Machine machine(config);
  ASSERT_STATUS(EFI_SUCCESS, machine.Start());
  // Without a GOP ShowSplash fails, but the control protocol is already installed, so ClearPrompt
  // can still be called.
  ASSERT_STATUS(row.gop ? EFI_SUCCESS : EFI_UNSUPPORTED, machine.ShowSplash());
  machine.SignalPromptGroup();
  sim::TextConsole& console = machine.console();
  // Makes sure that the prompt was really printed where the row says. Otherwise the attribute
  // checks below would prove nothing.
  ASSERT_EQ(console.RowText(row.promptRow).substr(row.promptColumn, 40), kPrompt);
  // 0x1E is neither the prompt's 0x0F nor the clearing 0x00, so finding it again at the end shows
  // that ClearPrompt restores the caller's attribute.
  SetConsoleState(machine, 0x1E, false);

  ASSERT_STATUS(EFI_SUCCESS, machine.ClearPrompt());
  EXPECT_EQ(console.CallsTo("SetCursorPosition").at(0).args, (std::vector<uint64_t>{20, 20}));
  EXPECT_EQ(console.RowText(20).substr(20, 40), kPrompt);
  // With the prompt at column 2 of row 20, it covers columns 2 to 41 and the clearing covers 20 to
  // 59. Columns 2 to 19 must keep 0x0F, and the overlap must be 0x00. Cells outside both ranges
  // are not checked.
  for (uint32_t c = 0; c < 80; ++c) {
    const bool cleared = c >= 20 && c < 60;
    const bool prompt = row.promptRow == 20 && c >= row.promptColumn && c < row.promptColumn + 40;
    if (cleared) {
      EXPECT_EQ(console.AttrAt(c, 20), 0x00) << "column " << c;
    } else if (prompt) {
      EXPECT_EQ(console.AttrAt(c, 20), 0x0F) << "column " << c;
    }
  }
  if (row.promptRow != 20) {
    // The prompt drawn elsewhere stays visible.
    for (uint32_t c = row.promptColumn; c < row.promptColumn + 40; ++c) {
      EXPECT_EQ(console.AttrAt(c, row.promptRow), 0x0F) << "column " << c;
    }
  }
  EXPECT_EQ(console.Attribute(), 0x1E);
  EXPECT_EQ(console.ScrollCount(), 0);
  ExpectCleanFirmware(machine);
}

INSTANTIATE_TEST_SUITE_P(
    ControlProtocol, ClearOnTextConsoleTest,
    ::testing::Values(
        // The fallback prompt at column 2 keeps its columns 2 to 19.
        TextClearCase{"AfterTextFallback", false, 2, 20},
        // 1024 x 768: the prompt kept inside the mode, on the last row.
        TextClearCase{"GraphicsModeWithoutFont", true, 39, 24}),
    [](const auto& info) { return std::string(info.param.name); });

class ClearOnFontPathTest : public ::testing::TestWithParam<uint32_t> {};

// The prompt event places the prompt by the console's rows: y = 606 with 25 rows, y = 910 with 56.
// ClearPrompt erases the same 420 x 30 box at y = 910 in both cases, so with 25 rows the prompt
// stays on the screen.
TEST_P(ClearOnFontPathTest, ErasesAtY910WhateverTheConsoleRows) {
  const uint32_t rows = GetParam();
  Machine::Config config;
  config.textModes = {{80, rows}};
  config.config = MorvexConfig(1, 0);
  Machine machine(config);
  ASSERT_STATUS(EFI_SUCCESS, machine.Start());
  ASSERT_STATUS(EFI_SUCCESS, machine.ShowSplash());
  // Filled after ShowSplash and before the prompt event. From here on, a pixel that is not the
  // marker was written by the prompt or by ClearPrompt.
  machine.gop()->Fill(kMarker);
  machine.SignalPromptGroup();
  const uint32_t promptY = rows == 25 ? 606 : 910;
  // Counted after the prompt has been drawn, so that the comparison at the end covers ClearPrompt
  // alone and shows that it allocates no pool memory.
  const int allocations = machine.firmware().CallCount("AllocatePool");

  ASSERT_STATUS(EFI_SUCCESS, machine.ClearPrompt());
  sim::GopDevice& gop = *machine.gop();
  for (uint32_t y = 910; y < 940; ++y) {
    for (uint32_t x = 757; x < 1177; ++x) ASSERT_EQ(RawAt(gop, x, y), kErased) << x << "," << y;
  }
  // What is neither marker nor erased is the ink of the prompt. None may be left when the prompt
  // was drawn inside the erased box.
  Region grey = PixelsWhere(machine, [](uint32_t raw) { return raw != kMarker && raw != kErased; });
  if (promptY == 910) {
    EXPECT_EQ(grey.count, 0u);
    EXPECT_EQ(PixelsWhere(machine, [](uint32_t raw) { return raw != kMarker; }).box,
              (Box{757, 910, 1177, 940}));
  } else {
    // The prompt drawn at 606 is untouched: its ink is all there.
    EXPECT_EQ(grey.box, (Box{757, promptY + 6, 757 + 404, promptY + 30}));
    // The box now spans the prompt and the erased area, 606 to 940. It starts 6 rows above the ink
    // found at 612, because drawing the prompt also writes the background around its letters.
    EXPECT_EQ(PixelsWhere(machine, [](uint32_t raw) { return raw != kMarker; }).box,
              (Box{757, 606, 1177, 940}));
  }
  EXPECT_EQ(machine.firmware().CallCount("AllocatePool"), allocations);
  ExpectCleanFirmware(machine);
}

INSTANTIATE_TEST_SUITE_P(ControlProtocol, ClearOnFontPathTest, ::testing::Values(25u, 56u));

// ---- Before the font is set up --------------------------------------------------

struct EarlyCase {
  const char* name;
  uint32_t columns, rows;
  uint32_t messageColumn, clearColumn, row;
  size_t clearPrinted;
};

void PrintTo(const EarlyCase& row, std::ostream* os) { *os << row.name; }

class BeforeFontSetUpTest : public ::testing::TestWithParam<EarlyCase> {};

// No GOP: ShowSplash installs the protocol and stops before the font set-up.
TEST_P(BeforeFontSetUpTest, MessageAndClearUseTheConsoleWithTextCells) {
  const EarlyCase& row = GetParam();
  Machine::Config config;
  config.gop = false;
  config.textModes = {{row.columns, row.rows}};
  Machine machine(config);
  ASSERT_STATUS(EFI_SUCCESS, machine.Start());
  ASSERT_STATUS(EFI_UNSUPPORTED, machine.ShowSplash());
  sim::TextConsole& console = machine.console();
  // Taken before both calls, so the check at the end covers ShowMessage and ClearPrompt together.
  const int32_t attribute = console.Attribute();
  console.ClearLog();

  ASSERT_STATUS(EFI_SUCCESS, machine.ShowMessage(u"Hello"));
  EXPECT_EQ(console.CallsTo("SetCursorPosition").at(0).args,
            (std::vector<uint64_t>{row.messageColumn, row.row}));
  EXPECT_EQ(console.RowText(row.row).substr(row.messageColumn, 5), u"Hello");

  // Without this, the first SetCursorPosition in the log would still be the one made by
  // ShowMessage.
  console.ClearLog();
  ASSERT_STATUS(EFI_SUCCESS, machine.ClearPrompt());
  EXPECT_EQ(console.CallsTo("SetCursorPosition").at(0).args,
            (std::vector<uint64_t>{row.clearColumn, row.row}));
  // In the 20 x 4 mode 19 characters are printed on row 3, the last one. The final column stays
  // free, and the scroll count below must remain 0.
  EXPECT_EQ(console.RowText(row.row).substr(row.clearColumn, row.clearPrinted),
            std::u16string(kPrompt).substr(0, row.clearPrinted));
  EXPECT_EQ(console.AttrAt(row.clearColumn, row.row), 0x00);
  EXPECT_EQ(console.Attribute(), attribute);
  EXPECT_EQ(console.ScrollCount(), 0);
  ExpectCleanFirmware(machine);
}

INSTANTIATE_TEST_SUITE_P(
    ControlProtocol, BeforeFontSetUpTest,
    ::testing::Values(EarlyCase{"Mode80x25", 80, 25, 37, 20, 20, 40},
                      // Row 15 + (31 * 665 / 100) / 19.
                      EarlyCase{"Mode100x31", 100, 31, 47, 30, 25, 40},
                      // The prompt is longer than a line: column 0, cut to 19.
                      EarlyCase{"Mode20x4", 20, 4, 7, 0, 3, 19}),
    [](const auto& info) { return std::string(info.param.name); });

// The parameter says whether there is a GOP. With one the message would be drawn in the font,
// without one it would go to the text console, so both paths are covered.
class NullMessageTest : public ::testing::TestWithParam<bool> {};

TEST_P(NullMessageTest, DrawsNothing) {
  Machine::Config config;
  config.gop = GetParam();
  Machine machine(config);
  ASSERT_STATUS(EFI_SUCCESS, machine.Start());
  // The status is not checked because it depends on the parameter: without a GOP ShowSplash
  // returns EFI_UNSUPPORTED. The protocol is there in both cases.
  machine.ShowSplash();
  const std::vector<uint32_t> before = Snapshot(machine);
  machine.console().ClearLog();
  SPLASH_CONTROL_PROTOCOL* control = machine.Control();
  ASSERT_NE(control, nullptr);
  EFI_STATUS status;
  {
    sim::Firmware::Scope scope(machine.firmware());
    // Called directly on the protocol, with the firmware scope that such a call needs opened by
    // hand.
    status = control->ShowMessage(control, nullptr);
  }
  EXPECT_STATUS(EFI_SUCCESS, status);
  // An empty log rules out text output, and the unchanged snapshot rules out drawing in the font.
  EXPECT_TRUE(machine.console().Log().empty());
  EXPECT_TRUE(Snapshot(machine) == before);
  ExpectCleanFirmware(machine);
}

INSTANTIATE_TEST_SUITE_P(ControlProtocol, NullMessageTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "FontPath" : "NoGop"; });

// ---- GetLogoImage ---------------------------------------------------------------

struct LogoCase {
  // The flags can be combined, and the combined rows show which test wins. With the logo blocked
  // and no image the result is EFI_NOT_FOUND, not the EFI_UNSUPPORTED of a block alone.
  const char* name;
  bool blocked;
  bool noPackage;
  bool getImageFails;
  bool nullArgument;
  EFI_STATUS expected;
};

void PrintTo(const LogoCase& row, std::ostream* os) { *os << row.name; }

class GetLogoImageTest : public ::testing::TestWithParam<LogoCase> {};

TEST_P(GetLogoImageTest, ChecksInOrder) {
  const LogoCase& row = GetParam();
  Machine::Config config;
  if (row.blocked) config.tbq = Tbq(0, 0);
  if (row.noPackage) config.logoPackage = std::vector<uint8_t>{};
  Machine machine(config);
  ASSERT_STATUS(EFI_SUCCESS, machine.Start());
  if (row.getImageFails) machine.firmware().InjectFault("GetImage", EFI_DEVICE_ERROR);
  // The status is left unchecked, since the rows include boots without a usable logo. What counts
  // is the answer of GetLogoImage afterwards.
  machine.ShowSplash();

  EFI_IMAGE_INPUT sentinel{};
  // The pointer starts out non-null, so finding nullptr after a failure proves that the call
  // cleared it. After a success it must have moved away from the sentinel.
  EFI_IMAGE_INPUT* image = &sentinel;
  EXPECT_STATUS(row.expected, machine.GetLogoImage(row.nullArgument ? nullptr : &image));
  // With a null argument there is nowhere to store a result, so the status is all that can be
  // checked.
  if (!row.nullArgument) {
    if (row.expected == EFI_SUCCESS) {
      ASSERT_NE(image, nullptr);
      EXPECT_NE(image, &sentinel);
      EXPECT_EQ(image->Width, 768u);
      EXPECT_EQ(image->Height, 256u);
    } else {
      EXPECT_EQ(image, nullptr);
    }
  }
  ExpectCleanFirmware(machine);
}

INSTANTIATE_TEST_SUITE_P(
    ControlProtocol, GetLogoImageTest,
    ::testing::Values(
        LogoCase{"Allowed", false, false, false, false, EFI_SUCCESS},
        LogoCase{"Blocked", true, false, false, false, EFI_UNSUPPORTED},
        // The image test comes before the block test.
        LogoCase{"BlockedWithoutImage", true, false, true, false, EFI_NOT_FOUND},
        LogoCase{"NoImage", false, false, true, false, EFI_NOT_FOUND},
        LogoCase{"NullArgumentWithImage", false, false, false, true, EFI_UNSUPPORTED},
        LogoCase{"NoPackage", false, true, false, false, EFI_UNSUPPORTED},
        LogoCase{"NoPackageBlocked", true, true, false, false, EFI_UNSUPPORTED}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ControlProtocol, SuccessfulCallsHandOutTheSameImage) {
  Machine machine;
  ASSERT_STATUS(EFI_SUCCESS, machine.Start());
  ASSERT_STATUS(EFI_SUCCESS, machine.ShowSplash());
  // The baseline is taken once the splash is up, so that just the two GetLogoImage calls could
  // raise it.
  const size_t allocations = machine.firmware().OutstandingAllocations();
  EFI_IMAGE_INPUT* first = nullptr;
  EFI_IMAGE_INPUT* second = nullptr;
  ASSERT_STATUS(EFI_SUCCESS, machine.GetLogoImage(&first));
  ASSERT_STATUS(EFI_SUCCESS, machine.GetLogoImage(&second));
  ASSERT_NE(first, nullptr);
  // Both callers get the same record and the same bitmap. A caller that freed or changed it would
  // do so for the next one as well.
  EXPECT_EQ(first, second);
  EXPECT_EQ(first->Bitmap, second->Bitmap);
  // The driver's own record, not a copy: nothing more is allocated.
  EXPECT_EQ(machine.firmware().OutstandingAllocations(), allocations);
  // The record is still a live pool allocation, so the pointer stays usable after the call that
  // handed it out.
  EXPECT_TRUE(machine.firmware().OwnsPool(first));
}

}  // namespace
}  // namespace splash::test
