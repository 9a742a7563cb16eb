// Fault sweeps: every call a boot flow makes to a firmware service, made to
// fail in turn on a fresh machine. Each flow then reports the status its
// failure handling gives, holds no buffer beyond those a clean run keeps,
// misuses nothing, and the next boot of the machine is a normal one.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/TestSupport.h"

namespace splash::test {
namespace {

enum class Step { Start, ShowSplash, Prompt, ReadyToBoot, PrepareConsole, ShowMessage, ClearPrompt };

const char* StepName(Step step) {
  switch (step) {
    case Step::Start: return "Start";
    case Step::ShowSplash: return "ShowSplash";
    case Step::Prompt: return "Prompt";
    case Step::ReadyToBoot: return "ReadyToBoot";
    case Step::PrepareConsole: return "PrepareConsole";
    case Step::ShowMessage: return "ShowMessage";
    case Step::ClearPrompt: return "ClearPrompt";
  }
  return "?";
}

// Stands for "the status the service was made to fail with".
constexpr EFI_STATUS kInjected = ~EFI_MAX_BIT;
// The control protocol is not installed: the machine answers this for any
// member.
constexpr EFI_STATUS kNoControl = EFI_NOT_FOUND;

// What one failed call leads to: the flow's status and, after ShowSplash,
// what GetLogoImage answers.
struct Expect {
  EFI_STATUS status = EFI_SUCCESS;
  EFI_STATUS logo = EFI_SUCCESS;
};

// Per service, the outcome of failing its first, second, ... call; the last
// entry stands for every later call. A service without a rule fails silently.
struct Rule {
  std::string service;
  std::vector<Expect> byCall;
};

struct Flow {
  const char* name;
  std::function<void(Machine::Config&)> configure;
  std::vector<Step> before;  // run clean
  Step swept;                // run with the fault
  std::vector<Rule> rules;
};

// The services the driver calls. FreePool is not among them: a refused
// FreePool keeps the buffer whatever the caller does.
const char* const kServices[] = {
    "AllocatePool",     "GetVariable",       "LocateProtocol", "LocateHandleBuffer",
    "OpenProtocol",     "HandleProtocol",    "InstallProtocolInterface",
    "CreateEventEx",    "CloseEvent",        "QueryMode",      "SetMode",
    "SetAttribute",     "SetCursorPosition", "OutputString",   "EnableCursor",
    "ClearScreen",      "GetImage",          "AddPackages",    "DrawImageId",
    "SetBootLogo",      "InstallAcpiTable",  "UninstallAcpiTable", "GetAcpiTable",
};

std::vector<EFI_STATUS> FaultStatuses(std::string_view service) {
  if (service == "AllocatePool") return {EFI_OUT_OF_RESOURCES};
  if (service == "GetVariable") return {EFI_NOT_FOUND, EFI_DEVICE_ERROR};
  return {EFI_DEVICE_ERROR};
}

// A buffer held after a flow: its size and where in its module it was
// allocated (each boot maps the driver anew, so addresses differ).
struct Held {
  size_t size;
  uintptr_t site;
  bool operator<(const Held& other) const {
    return size != other.size ? size < other.size : site < other.site;
  }
  bool operator==(const Held&) const = default;
};

std::vector<Held> HeldBuffers(Machine& machine) {
  std::vector<Held> held;
  for (const auto& allocation : machine.firmware().Outstanding()) {
    Dl_info info{};
    uintptr_t site = reinterpret_cast<uintptr_t>(allocation.callSite);
    if (dladdr(allocation.callSite, &info) != 0 && info.dli_fbase != nullptr) {
      site -= reinterpret_cast<uintptr_t>(info.dli_fbase);
    }
    held.push_back({allocation.size, site});
  }
  std::sort(held.begin(), held.end());
  return held;
}

// What a boot leaves that the next one could be told apart by.
struct Outcome {
  std::vector<std::optional<EFI_STATUS>> statuses;  // per step; none for events
  std::optional<EFI_STATUS> logo;                   // GetLogoImage after ShowSplash
  size_t screen = 0;                                // hash of the frame buffer
  std::vector<std::u16string> rows;                 // text on the console
  std::array<uint8_t, 128> cmos{};
  std::vector<Held> held;
};

std::optional<EFI_STATUS> RunStep(Machine& machine, Step step) {
  switch (step) {
    case Step::Start: return machine.Start();
    case Step::ShowSplash: return machine.ShowSplash();
    case Step::Prompt: machine.SignalPromptGroup(); return std::nullopt;
    case Step::ReadyToBoot: machine.SignalReadyToBoot(); return std::nullopt;
    case Step::PrepareConsole: return machine.PrepareConsole();
    case Step::ShowMessage: return machine.ShowMessage(u"Entering setup\r\n...");
    case Step::ClearPrompt: return machine.ClearPrompt();
  }
  return std::nullopt;
}

Outcome Observe(Machine& machine, std::vector<std::optional<EFI_STATUS>> statuses, Step last) {
  Outcome outcome;
  outcome.statuses = std::move(statuses);
  if (last == Step::ShowSplash) {
    EFI_IMAGE_INPUT* image = nullptr;
    outcome.logo = machine.GetLogoImage(&image);
  }
  if (sim::GopDevice* gop = machine.gop()) {
    outcome.screen = std::hash<std::string_view>{}(std::string_view(
        reinterpret_cast<const char*>(gop->FrameBuffer()), gop->FrameBufferSize()));
  }
  for (uint32_t row = 0; row < machine.console().Rows(); ++row) {
    outcome.rows.push_back(machine.console().RowText(row));
  }
  outcome.cmos = machine.cmos().Bytes();
  outcome.held = HeldBuffers(machine);
  return outcome;
}

struct Fault {
  std::string service;
  int index;
  EFI_STATUS status;
};

// Boots a machine through the flow; with a fault, the swept step's call
// `index` of `service` fails. The CMOS starts as `cmos` holds it.
Outcome Boot(const Flow& flow, const std::array<uint8_t, 128>& cmos,
             const std::optional<Fault>& fault, std::vector<int>* calls = nullptr) {
  Machine::Config config;
  config.width = 1024;
  config.height = 768;
  flow.configure(config);
  Machine machine(config);
  machine.Assemble();
  machine.cmos().Bytes() = cmos;

  std::vector<std::optional<EFI_STATUS>> statuses;
  for (Step step : flow.before) statuses.push_back(RunStep(machine, step));
  std::vector<int> before;
  for (const char* service : kServices) before.push_back(machine.firmware().CallCount(service));
  if (fault) machine.firmware().InjectFault(fault->service, fault->status, fault->index, 1);
  statuses.push_back(RunStep(machine, flow.swept));
  if (calls != nullptr) {
    calls->clear();
    for (size_t i = 0; i < std::size(kServices); ++i) {
      calls->push_back(machine.firmware().CallCount(kServices[i]) - before[i]);
    }
  }
  ExpectCleanFirmware(machine);
  return Observe(machine, std::move(statuses), flow.swept);
}

Expect Expected(const Flow& flow, const Fault& fault) {
  Expect expect;
  for (const Rule& rule : flow.rules) {
    if (rule.service == fault.service) {
      expect = rule.byCall[std::min<size_t>(fault.index, rule.byCall.size() - 1)];
      break;
    }
  }
  if (expect.status == kInjected) expect.status = fault.status;
  if (expect.logo == kInjected) expect.logo = fault.status;
  return expect;
}

// The one check of the sweep: the faulted flow's status and logo hand-out,
// no buffer beyond those the clean run keeps, and a normal next boot.
void ExpectFaultHandled(const Flow& flow, const Outcome& clean, const Fault& fault) {
  SCOPED_TRACE(fault.service + " call " + std::to_string(fault.index) + " fails with " +
               StatusName(fault.status));
  const Expect expect = Expected(flow, fault);
  Outcome faulted = Boot(flow, {}, fault);

  if (clean.statuses.back()) {
    ASSERT_TRUE(faulted.statuses.back().has_value());
    EXPECT_STATUS(expect.status, *faulted.statuses.back());
  }
  if (clean.logo) {
    ASSERT_TRUE(faulted.logo.has_value());
    EXPECT_STATUS(expect.logo, *faulted.logo);
  }
  EXPECT_TRUE(std::includes(clean.held.begin(), clean.held.end(), faulted.held.begin(),
                            faulted.held.end()))
      << "a buffer the clean run does not keep is still allocated";

  // The next boot finds the CMOS as the faulted one left it.
  Outcome next = Boot(flow, faulted.cmos, std::nullopt);
  EXPECT_EQ(next.statuses, clean.statuses);
  EXPECT_EQ(next.logo, clean.logo);
  EXPECT_EQ(next.screen, clean.screen) << "the next boot draws another screen";
  EXPECT_EQ(next.rows, clean.rows);
  EXPECT_EQ(next.cmos, clean.cmos);
  EXPECT_EQ(next.held, clean.held);
}

void PrintTo(const Flow& flow, std::ostream* os) { *os << flow.name; }

class FaultSweepTest : public ::testing::TestWithParam<Flow> {};

TEST_P(FaultSweepTest, EveryFailedCallEndsAsTheFailureHandlingSays) {
  const Flow& flow = GetParam();
  std::vector<int> calls;
  const Outcome clean = Boot(flow, {}, std::nullopt, &calls);
  if (clean.statuses.back()) {
    ASSERT_STATUS(EFI_SUCCESS, *clean.statuses.back()) << "the clean run fails";
  }

  int swept = 0;
  for (size_t i = 0; i < std::size(kServices); ++i) {
    for (int index = 0; index < calls[i]; ++index) {
      for (EFI_STATUS status : FaultStatuses(kServices[i])) {
        ExpectFaultHandled(flow, clean, {kServices[i], index, status});
        swept++;
      }
    }
  }
  RecordProperty("failed_calls", swept);
  EXPECT_GT(swept, 0) << StepName(flow.swept) << " calls no firmware service";
}

// ---- The flows ------------------------------------------------------------------

void Large(Machine::Config& c) {
  c.width = 1920;
  c.height = 1080;
}

std::vector<uint8_t> StockPackage() {
  std::vector<uint8_t> content(64, 0);
  std::copy(kStockMarker, kStockMarker + 23, content.begin());
  return content;
}

// Start-up: a failure to locate, install or create is returned; a package the
// platform refuses, or no pool for it, falls back to the built-in one, whose
// own failure is returned.
const std::vector<Rule> kStartupRules = {
    {"LocateProtocol", {{kInjected}}},
    {"InstallProtocolInterface", {{kInjected}}},
    {"CreateEventEx", {{kInjected}}},
};

std::vector<Rule> With(std::vector<Rule> rules, std::vector<Rule> more) {
  rules.insert(rules.end(), more.begin(), more.end());
  return rules;
}

// ShowSplash: no control protocol or no console GOP is EFI_UNSUPPORTED; the
// image's failures are returned and leave no image to hand out, except a
// failed draw, which keeps it.
const std::vector<Rule> kSplashRules = {
    {"InstallProtocolInterface", {{EFI_UNSUPPORTED, kNoControl}}},
    {"LocateHandleBuffer", {{EFI_UNSUPPORTED, EFI_NOT_FOUND}}},
    {"OpenProtocol", {{EFI_UNSUPPORTED, EFI_NOT_FOUND}}},
    {"HandleProtocol", {{EFI_UNSUPPORTED, EFI_NOT_FOUND}}},
    {"GetImage", {{kInjected, EFI_NOT_FOUND}}},
    {"DrawImageId", {{kInjected, EFI_SUCCESS}}},
};

// The pool ShowSplash draws on: the image record, the bitmap GetImage makes,
// then the one the platform decodes into for drawing.
const std::vector<Expect> kImagePool = {{EFI_OUT_OF_RESOURCES, EFI_NOT_FOUND},
                                        {EFI_OUT_OF_RESOURCES, EFI_NOT_FOUND},
                                        {EFI_OUT_OF_RESOURCES, EFI_SUCCESS}};

std::vector<Expect> AfterRaster(std::vector<Expect> pool) {
  // Without the font's raster the prompt goes to the text console.
  pool.insert(pool.begin(), Expect{EFI_SUCCESS, EFI_SUCCESS});
  return pool;
}

const Flow kFlows[] = {
    {"StartupBuiltIn", [](Machine::Config&) {}, {}, Step::Start,
     With(kStartupRules, {{"AddPackages", {{kInjected}}},
                          {"AllocatePool", {{EFI_OUT_OF_RESOURCES}}}})},
    {"StartupCustom",
     [](Machine::Config& c) { c.logoPackage = CustomPackage({{40, 20, 200, 30, 30}}); }, {},
     Step::Start, kStartupRules},
    {"StartupStockMarker", [](Machine::Config& c) { c.logoPackage = StockPackage(); }, {},
     Step::Start, kStartupRules},
    {"StartupEmptyVariable", [](Machine::Config& c) { c.logoPackage = std::vector<uint8_t>{}; },
     {}, Step::Start, kStartupRules},

    {"ShowSplashFont", Large, {Step::Start}, Step::ShowSplash,
     With(kSplashRules, {{"AllocatePool", AfterRaster(kImagePool)}})},
    {"ShowSplashTextConsole", [](Machine::Config&) {}, {Step::Start}, Step::ShowSplash,
     With(kSplashRules, {{"AllocatePool", kImagePool}})},
    {"ShowSplashCustom",
     [](Machine::Config& c) { c.logoPackage = CustomPackage({{40, 20, 200, 30, 30}}); },
     {Step::Start}, Step::ShowSplash, With(kSplashRules, {{"AllocatePool", kImagePool}})},
    // The logo's hand-over to the OS is an addition: its failures are silent.
    {"ShowSplashBootLogo2", [](Machine::Config& c) { c.bootLogo2 = true; }, {Step::Start},
     Step::ShowSplash, With(kSplashRules, {{"AllocatePool", kImagePool}})},
    {"ShowSplashAcpiTable", [](Machine::Config& c) { c.acpiTable = true; }, {Step::Start},
     Step::ShowSplash, With(kSplashRules, {{"AllocatePool", kImagePool}})},
    {"ReadyToBootAcpiTable", [](Machine::Config& c) { c.acpiTable = true; },
     {Step::Start, Step::ShowSplash}, Step::ReadyToBoot, {}},
    {"PrepareConsoleBootLogo2", [](Machine::Config& c) { c.bootLogo2 = true; },
     {Step::Start, Step::ShowSplash}, Step::PrepareConsole, {}},

    {"PromptFont", [](Machine::Config& c) {
       Large(c);
       c.config = MorvexConfig(1, 0);
     },
     {Step::Start, Step::ShowSplash}, Step::Prompt, {}},
    {"PromptTextConsole", [](Machine::Config& c) { c.config = MorvexConfig(1, 0); },
     {Step::Start, Step::ShowSplash}, Step::Prompt, {}},
    {"PromptLongConfig", [](Machine::Config& c) { c.config = MorvexConfig(1, 0, 300); },
     {Step::Start, Step::ShowSplash}, Step::Prompt, {}},
    {"PromptFallbackFont", [](Machine::Config& c) {
       Large(c);
       c.config = MorvexConfig(1, 1);
     },
     {Step::Start}, Step::Prompt, {}},
    {"PromptFallbackTextConsole", [](Machine::Config& c) { c.config = MorvexConfig(1, 1); },
     {Step::Start}, Step::Prompt, {}},
    {"PromptFallbackNoGop",
     [](Machine::Config& c) {
       c.gop = false;
       c.config = MorvexConfig(1, 1);
     },
     {Step::Start, Step::ShowSplash}, Step::Prompt, {}},

    {"ReadyToBootFont", [](Machine::Config& c) {
       Large(c);
       c.config = MorvexConfig(1, 0);
     },
     {Step::Start, Step::ShowSplash, Step::Prompt}, Step::ReadyToBoot, {}},
    {"ReadyToBootTextConsole", [](Machine::Config& c) { c.config = MorvexConfig(1, 0); },
     {Step::Start, Step::ShowSplash, Step::Prompt}, Step::ReadyToBoot, {}},

    // The members report success whatever the console answers.
    {"PrepareConsoleGraphics", [](Machine::Config& c) { c.config = MorvexConfig(1, 0); },
     {Step::Start, Step::ShowSplash, Step::Prompt}, Step::PrepareConsole, {}},
    {"PrepareConsoleAfterFallback", [](Machine::Config& c) { c.config = MorvexConfig(1, 1); },
     {Step::Start, Step::Prompt, Step::ShowSplash}, Step::PrepareConsole, {}},
    {"ShowMessageTextConsole", [](Machine::Config& c) { c.config = MorvexConfig(1, 0); },
     {Step::Start, Step::ShowSplash, Step::Prompt}, Step::ShowMessage, {}},
    {"ShowMessageNoGop", [](Machine::Config& c) { c.gop = false; },
     {Step::Start, Step::ShowSplash}, Step::ShowMessage, {}},
    {"ClearPromptTextConsole", [](Machine::Config& c) { c.config = MorvexConfig(1, 0); },
     {Step::Start, Step::ShowSplash, Step::Prompt}, Step::ClearPrompt, {}},
    {"ClearPromptNoGop", [](Machine::Config& c) { c.gop = false; },
     {Step::Start, Step::ShowSplash}, Step::ClearPrompt, {}},
};

INSTANTIATE_TEST_SUITE_P(Flows, FaultSweepTest, ::testing::ValuesIn(kFlows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace splash::test
