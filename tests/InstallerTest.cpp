// The Linux installer against a folder standing in for efivarfs and one for
// the EFI system partition: the variables and files it leaves, byte for byte,
// and what it puts back when it fails or is removed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "support/ByteBuilder.h"
#include "tools/cli/CommandLine.h"
#include "tools/install/Installer.h"
#include "tools/splashlogo/Packer.h"
#include "tools/splashlogo/Payload.h"
#include "tools/splashlogo/Picture.h"
#include "tools/splashlogo/Preview.h"

namespace splash::test {
namespace {

namespace fs = std::filesystem;
using install::Esp;
using install::Module;
using install::Variable;
using Bytes = std::vector<uint8_t>;

constexpr const char kGlobal[] = "8be4df61-93ca-11d2-aa0d-00e098032b8c";
// GPT entry 1, unique GUID 0e5bc7d6-8f4f-4c5a-9d6b-0d6f1b0c4a11, blocks 2048..67583.
constexpr const char kPartition[] = "1:0e5bc7d6-8f4f-4c5a-9d6b-0d6f1b0c4a11:2048:65536";

// An EFI_LOAD_OPTION as UEFI lays it out, built by hand:
// attributes, path length, UCS-2 description, HD(GPT) + File + End nodes.
Bytes ExpectedOption(const std::string& description, const std::string& file) {
  Bytes path = {0x04, 0x01, 42, 0};
  Put32(path, 1);
  for (int i = 0; i < 8; i++) path.push_back(i == 1 ? 0x08 : 0);  // start 2048
  for (int i = 0; i < 8; i++) path.push_back(i == 2 ? 0x01 : 0);  // size 65536
  for (uint8_t b : {0xd6, 0xc7, 0x5b, 0x0e, 0x4f, 0x8f, 0x5a, 0x4c, 0x9d, 0x6b, 0x0d, 0x6f, 0x1b, 0x0c, 0x4a, 0x11})
    path.push_back(b);
  path.push_back(0x02);  // GPT
  path.push_back(0x02);  // GUID signature
  Put16(path, 0x0404);
  Put16(path, static_cast<uint32_t>(4 + (file.size() + 1) * 2));
  for (char c : file) Put16(path, static_cast<uint8_t>(c));
  Put16(path, 0);
  for (uint8_t b : {0x7f, 0xff, 0x04, 0x00}) path.push_back(b);
  Bytes option;
  Put32(option, 1);  // LOAD_OPTION_ACTIVE
  Put16(option, static_cast<uint32_t>(path.size()));
  for (char c : description) Put16(option, static_cast<uint8_t>(c));
  Put16(option, 0);
  option.insert(option.end(), path.begin(), path.end());
  return option;
}

Bytes Efivarfs(uint32_t attributes, const Bytes& data) {
  Bytes bytes;
  Put32(bytes, attributes);
  bytes.insert(bytes.end(), data.begin(), data.end());
  return bytes;
}

void WriteFile(const fs::path& path, const Bytes& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every file and folder under a root: relative name -> content ("/" for a folder).
std::map<std::string, Bytes> Tree(const fs::path& root) {
  std::map<std::string, Bytes> tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(entry.path(), root).string();
    tree[name] = entry.is_directory() ? Bytes{'/'} : ReadFile(entry.path());
  }
  return tree;
}

// Fails the Nth write of variables, after which nothing more is written.
class FailingStore : public install::EfivarfsStore {
 public:
  FailingStore(std::string folder, int failAt) : EfivarfsStore(std::move(folder)), failAt_(failAt) {}
  void Write(const std::string& file, const Variable& variable) override {
    if (++writes_ == failAt_) throw cli::Error("the firmware refused " + file + " (simulated)");
    EfivarfsStore::Write(file, variable);
  }

 private:
  int failAt_;
  int writes_ = 0;
};

class Installer : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/splash-installer-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    fs::create_directories(vars());
    WriteFile(esp() / "EFI/BOOT/BOOTX64.EFI", {'M', 'Z', 1, 2, 3});
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path vars() const { return root_ / "efivars"; }
  fs::path esp() const { return root_ / "esp"; }
  fs::path var(const std::string& name, const std::string& guid = kGlobal) const {
    return vars() / (name + "-" + guid);
  }
  void SetVar(const std::string& name, const Bytes& data) { WriteFile(var(name), Efivarfs(7, data)); }

  static std::vector<Module> Modules() {
    return {{"SplashPlatformDxe.efi", "SplashDxe platform (SplashPlatformDxe)", {'M', 'Z', 'p', 'l', 'a'}},
            {"SplashDxe.efi", "SplashDxe boot splash", {'M', 'Z', 'd', 'x', 'e', 0}}};
  }
  Esp TestEsp() const { return Esp{esp().string(), install::ParsePartition(kPartition), true}; }

  std::string Run(void (*action)(install::Target&), install::VariableStore* store = nullptr) {
    install::EfivarfsStore plain(vars().string());
    std::ostringstream out;
    install::Target target{store ? *store : plain, TestEsp(), out};
    action(target);
    return out.str();
  }
  std::string Install(install::VariableStore* store = nullptr) {
    return Run([](install::Target& t) { install::InstallDriver(t, Modules()); }, store);
  }
  std::string Remove() {
    return Run([](install::Target& t) { install::RemoveDriver(t); });
  }
  std::map<std::string, Bytes> Machine() const { return Tree(root_); }

  fs::path root_;
};

TEST_F(Installer, FreshInstallWritesTwoActiveOptionsPlatformFirst) {
  Install();
  EXPECT_EQ(ReadFile(var("Driver0000")),
            Efivarfs(7, ExpectedOption("SplashDxe platform (SplashPlatformDxe)", "\\EFI\\SPLASH\\SplashPlatformDxe.efi")));
  EXPECT_EQ(ReadFile(var("Driver0001")),
            Efivarfs(7, ExpectedOption("SplashDxe boot splash", "\\EFI\\SPLASH\\SplashDxe.efi")));
  EXPECT_EQ(ReadFile(var("DriverOrder")), Efivarfs(7, {0, 0, 1, 0}));
  EXPECT_EQ(ReadFile(esp() / "EFI/SPLASH/SplashPlatformDxe.efi"), Modules()[0].bytes);
  EXPECT_EQ(ReadFile(esp() / "EFI/SPLASH/SplashDxe.efi"), Modules()[1].bytes);
  EXPECT_EQ(ReadFile(esp() / "EFI/BOOT/BOOTX64.EFI"), (Bytes{'M', 'Z', 1, 2, 3}));
}

TEST_F(Installer, KeepsExistingOptionsAndTakesFreeNumbers) {
  const Bytes other = ExpectedOption("Other driver", "\\EFI\\OTHER\\Other.efi");
  SetVar("Driver0000", other);
  SetVar("Driver0002", other);
  SetVar("DriverOrder", {2, 0, 0, 0, 4, 0});  // 0004 listed but absent: not free either
  Install();
  EXPECT_EQ(ReadFile(var("Driver0000")), Efivarfs(7, other));
  EXPECT_EQ(ReadFile(var("Driver0002")), Efivarfs(7, other));
  EXPECT_TRUE(fs::exists(var("Driver0001")));
  EXPECT_TRUE(fs::exists(var("Driver0003")));
  EXPECT_EQ(ReadFile(var("DriverOrder")), Efivarfs(7, {2, 0, 0, 0, 4, 0, 1, 0, 3, 0}));
}

TEST_F(Installer, AnEarlierNumberNowHeldBySomeoneElseIsNotOverwritten) {
  Install();  // 0000, 0001
  const Bytes other = ExpectedOption("Other driver", "\\EFI\\OTHER\\Other.efi");
  SetVar("Driver0001", other);
  Install();
  EXPECT_EQ(ReadFile(var("Driver0001")), Efivarfs(7, other));
  EXPECT_EQ(ReadFile(var("DriverOrder")), Efivarfs(7, {1, 0, 0, 0, 2, 0}));
  EXPECT_EQ(ReadFile(var("Driver0002")),
            Efivarfs(7, ExpectedOption("SplashDxe boot splash", "\\EFI\\SPLASH\\SplashDxe.efi")));
}

TEST_F(Installer, SecondInstallChangesNothing) {
  SetVar("DriverOrder", {0x10, 0});
  Install();
  const auto first = Machine();
  struct stat before {};
  stat(var("DriverOrder").c_str(), &before);
  const std::string report = Install();
  EXPECT_NE(report.find("nothing changed"), std::string::npos) << report;
  EXPECT_EQ(Machine(), first);
  struct stat after {};
  stat(var("DriverOrder").c_str(), &after);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_ino, before.st_ino);
}

// Each row: the DriverOrder before the install (nullopt: none).
class RemoveRestores : public Installer, public testing::WithParamInterface<std::optional<Bytes>> {};

TEST_P(RemoveRestores, TheMachineByteForByte) {
  if (GetParam()) SetVar("DriverOrder", *GetParam());
  SetVar("Driver0000", ExpectedOption("Other driver", "\\EFI\\OTHER\\Other.efi"));
  const auto before = Machine();
  Install();
  ASSERT_NE(Machine(), before);
  Remove();
  EXPECT_EQ(Machine(), before);
}

INSTANTIATE_TEST_SUITE_P(Orders, RemoveRestores,
                         testing::Values(std::nullopt, Bytes{}, Bytes{0, 0}, Bytes{5, 0, 0, 0}));

TEST_F(Installer, RemoveTakesAwayTheFoldersTheInstallMade) {
  fs::remove_all(esp() / "EFI");
  const auto before = Machine();
  Install();
  Install();
  Remove();
  EXPECT_EQ(Machine(), before);
}

TEST_F(Installer, RemoveAfterTheOrderChangedTakesOnlyItsOwnEntriesOut) {
  SetVar("DriverOrder", {0, 0});
  SetVar("Driver0000", ExpectedOption("Other driver", "\\EFI\\OTHER\\Other.efi"));
  Install();  // 0000,0001,0002
  SetVar("DriverOrder", {2, 0, 0, 0, 9, 0, 1, 0});
  const std::string report = Remove();
  EXPECT_EQ(ReadFile(var("DriverOrder")), Efivarfs(7, {0, 0, 9, 0}));
  EXPECT_NE(report.find("changed after the install"), std::string::npos) << report;
  EXPECT_FALSE(fs::exists(var("Driver0001")));
  EXPECT_TRUE(fs::exists(var("Driver0000")));
}

TEST_F(Installer, RemoveWithoutAnInstallSaysSoAndChangesNothing) {
  SetVar("DriverOrder", {0, 0});
  const auto before = Machine();
  EXPECT_THROW(Remove(), cli::Error);
  EXPECT_EQ(Machine(), before);
}

struct SecureBootCase {
  const char* name;
  std::optional<Bytes> secureBoot, setupMode;
  const char* says;
};
void PrintTo(const SecureBootCase& row, std::ostream* out) { *out << row.name; }

// The status line as Linux's efivarfs shows these variables (boot service and runtime access).
class SecureBootStatus : public Installer, public testing::WithParamInterface<SecureBootCase> {};

TEST_P(SecureBootStatus, SaysWhatTheFirmwareEnforces) {
  const SecureBootCase& row = GetParam();
  if (row.secureBoot) WriteFile(var("SecureBoot"), Efivarfs(6, *row.secureBoot));
  if (row.setupMode) WriteFile(var("SetupMode"), Efivarfs(6, *row.setupMode));
  const std::string said = Run([](install::Target& t) { install::PrintStatus(t, "/nonexistent"); });
  EXPECT_NE(said.find(std::string("\nSecure Boot: ") + row.says + "\n"), std::string::npos) << said;
}

INSTANTIATE_TEST_SUITE_P(
    Variables, SecureBootStatus,
    testing::Values(SecureBootCase{"On", Bytes{1}, Bytes{0}, "on (the modules must be signed by a key in db)"},
                    SecureBootCase{"SetupMode", Bytes{0}, Bytes{1}, "off, setup mode (no platform key)"},
                    SecureBootCase{"Off", Bytes{0}, Bytes{0}, "off"},
                    SecureBootCase{"UndefinedValue", Bytes{2}, Bytes{0}, "unknown (SecureBoot holds 1 bytes, value 2)"},
                    SecureBootCase{"Empty", Bytes{}, std::nullopt, "unknown (SecureBoot holds 0 bytes)"},
                    SecureBootCase{"Absent", std::nullopt, std::nullopt,
                                   "not supported by this firmware (no SecureBoot variable)"}),
    [](const testing::TestParamInfo<SecureBootCase>& info) { return std::string(info.param.name); });

// Each row: which variable write fails (1, 2: the options; 3: DriverOrder).
class FailedInstall : public Installer, public testing::WithParamInterface<int> {};

TEST_P(FailedInstall, PutsEverythingBack) {
  SetVar("DriverOrder", {0, 0});
  SetVar("Driver0000", ExpectedOption("Other driver", "\\EFI\\OTHER\\Other.efi"));
  const auto before = Machine();
  FailingStore store(vars().string(), GetParam());
  try {
    Install(&store);
    FAIL() << "the install went through";
  } catch (const cli::Error& e) {
    const std::string message = e.what();
    EXPECT_NE(message.find("refused"), std::string::npos) << message;
    EXPECT_NE(message.find("the machine is as it was"), std::string::npos) << message;
  }
  EXPECT_EQ(Machine(), before);
}

INSTANTIATE_TEST_SUITE_P(Steps, FailedInstall, testing::Values(1, 2, 3));

TEST_F(Installer, RefusesAMalformedDriverOrder) {
  SetVar("DriverOrder", {1, 0, 2});
  const auto before = Machine();
  EXPECT_THROW(Install(), cli::Error);
  EXPECT_EQ(Machine(), before);
}

// The custom logo variable.
Bytes SmallPayload() {
  logo::RgbImage image{4, 3, Bytes(36)};
  for (size_t i = 0; i < image.rgb.size(); ++i) image.rgb[i] = static_cast<uint8_t>((i % 4) * 60);
  return logo::BuildLogoPackage(image, 4, false);
}

TEST_F(Installer, LogoInstallWritesTheVariableAndRemoveDeletesIt) {
  install::EfivarfsStore store(vars().string());
  std::ostringstream out;
  const fs::path logo = var("SplashLogoPackage", "e5bbf7be-2417-499b-97db-39f4896391bc");
  install::InstallLogo(store, SmallPayload(), "logo.bin", out);
  EXPECT_EQ(ReadFile(logo), Efivarfs(7, SmallPayload()));
  // The efivarfs form of the same payload is the same logo.
  install::InstallLogo(store, logo::ToEfivarfs(SmallPayload()), "logo.var", out);
  EXPECT_NE(out.str().find("already installed"), std::string::npos);
  install::RemoveLogo(store, out);
  EXPECT_FALSE(fs::exists(logo));
}

TEST_F(Installer, LogoInstallPacksAPictureAsPackDoesByDefault) {
  install::EfivarfsStore store(vars().string());
  std::ostringstream out;
  const Bytes picture = ReadFile(fs::path(SPLASH_SOURCE_DIR) / "tools/splashlogo/samples/four-colours.gif");
  install::InstallLogo(store, picture, "four-colours.gif", out);
  const Bytes written = ReadFile(var("SplashLogoPackage", "e5bbf7be-2417-499b-97db-39f4896391bc"));
  ASSERT_GT(written.size(), 4u);
  const logo::PackResult packed = logo::PackForMachine(
      logo::DecodePicture(picture).image, logo::PackOptions{}, std::nullopt);
  EXPECT_EQ(written, Efivarfs(7, packed.content));
}

TEST_F(Installer, LogoRemoveClearsTheEmptyFileAFailedWriteLeft) {
  install::EfivarfsStore store(vars().string());
  std::ostringstream out;
  const fs::path logo = var("SplashLogoPackage", "e5bbf7be-2417-499b-97db-39f4896391bc");
  WriteFile(logo, {});
  install::RemoveLogo(store, out);
  EXPECT_FALSE(fs::exists(logo));
  EXPECT_NE(out.str().find("nothing to remove"), std::string::npos);
}

TEST_F(Installer, LogoFailedWriteKeepsThePreviousLogo) {
  const fs::path logo = var("SplashLogoPackage", "e5bbf7be-2417-499b-97db-39f4896391bc");
  const Bytes previous = Efivarfs(7, SmallPayload());
  WriteFile(logo, previous);
  logo::RgbImage image{6, 2, Bytes(36, 200)};
  FailingStore store(vars().string(), 1);
  std::ostringstream out;
  EXPECT_THROW(install::InstallLogo(store, logo::BuildLogoPackage(image, 2, false), "new.bin", out), cli::Error);
  EXPECT_EQ(ReadFile(logo), previous);
}

TEST_F(Installer, LogoRefusesAPayloadThatFailsTheCheck) {
  install::EfivarfsStore store(vars().string());
  std::ostringstream out;
  Bytes broken = SmallPayload();
  broken.resize(broken.size() - 5);
  EXPECT_THROW(install::InstallLogo(store, broken, "broken.bin", out), cli::Error);
  EXPECT_TRUE(fs::is_empty(vars()));
}

}  // namespace
}  // namespace splash::test
