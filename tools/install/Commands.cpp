#include "tools/install/Commands.h"

#include <limits.h>
#include <unistd.h>

#include <iostream>
#include <optional>

#include "tools/cli/CommandLine.h"
#include "tools/cli/FileIo.h"
#include "tools/install/Efivarfs.h"
#include "tools/install/Esp.h"
#include "tools/install/Installer.h"

namespace splash::install {
namespace {

using cli::Error;
using cli::UsageError;

constexpr const char *kEfivars = "/sys/firmware/efi/efivars";
constexpr const char *kBgrt = "/sys/firmware/acpi/bgrt";

struct Arguments {
  std::string command;
  std::vector<std::string> positional;
  std::string efivars = kEfivars, bgrt = kBgrt;
  std::optional<std::string> esp, espPartition, from;
  bool help = false;
};

Arguments Parse(const std::vector<std::string> &argv) {
  Arguments args;
  cli::CommandLine line("splashlogo", argv);
  while (line.Next()) {
    if (!line.IsOption()) {
      if (args.command.empty()) args.command = line.Positional();
      else args.positional.push_back(line.Positional());
      continue;
    }
    if (line.Common()) continue;
    if (line.Is({"--efivars"})) args.efivars = line.Value();
    else if (line.Is({"--esp"})) args.esp = line.Value();
    else if (line.Is({"--esp-partition"})) args.espPartition = line.Value();
    else if (line.Is({"--from"})) args.from = line.Value();
    else if (line.Is({"--bgrt"})) args.bgrt = line.Value();
    else line.Unknown();
  }
  args.help = line.help;
  if (args.espPartition && !args.esp) throw UsageError("--esp-partition goes with --esp DIR");
  return args;
}

// The modules next to a build's splashlogo: build/bin/../efi.
std::string DefaultModules() {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "";
  std::string path(self, static_cast<size_t>(n));
  path = path.substr(0, path.rfind('/'));
  return path.substr(0, path.rfind('/')) + "/efi";
}

Esp ChooseEsp(const Arguments &args) {
  if (args.esp && args.espPartition) {
    Esp esp{*args.esp, ParsePartition(*args.espPartition), true};
    return esp;
  }
  if (args.esp) return EspAt(*args.esp);
  const std::vector<Esp> found = FindEsps();
  if (found.empty())
    throw Error("no EFI system partition is mounted (a vfat GPT partition of type EF00); mount it "
                "(mount /dev/XXX /boot/efi) or name it with --esp DIR");
  if (found.size() > 1) {
    std::string list;
    for (const Esp &esp : found) list += " " + esp.mount;
    throw Error("several EFI system partitions are mounted (" + list.substr(1) + "): choose one with --esp DIR");
  }
  return found.front();
}

void NeedRoot(const Arguments &args) {
  if (args.efivars == kEfivars && geteuid() != 0)
    throw Error(args.command + " changes UEFI variables and the EFI system partition: run it as root");
}

void Expect(const Arguments &args, size_t count, const char *what) {
  if (args.positional.size() != count)
    throw UsageError(args.command + ": expected " + what + ", got " + std::to_string(args.positional.size()) +
                     " arguments");
}

}  // namespace

bool IsInstallCommand(std::string_view command) {
  return command == "install-driver" || command == "remove-driver" || command == "status" ||
         command == "install" || command == "remove";
}

void PrintInstallHelp(std::ostream &out) {
  out << "Installing on a machine (Linux, as root):\n"
         "\n"
         "  splashlogo install-driver [--from DIR] [--esp DIR] [--efivars DIR]\n"
         "      Copies SplashPlatformDxe.efi and SplashDxe.efi from DIR (default: the build's\n"
         "      efi folder next to this program) to \\EFI\\SPLASH\\ on the EFI system partition,\n"
         "      adds an active Driver#### option for each (free numbers; existing options kept)\n"
         "      and puts them at the end of DriverOrder, the platform module first. Running it\n"
         "      again changes nothing. On any failure, everything is put back.\n"
         "  splashlogo remove-driver [--esp DIR] [--efivars DIR]\n"
         "      Deletes this install's options and files and restores DriverOrder.\n"
         "  splashlogo status [--esp DIR] [--efivars DIR] [--bgrt DIR]\n"
         "      What is installed, whether the files match, Secure Boot, the last boot's BGRT.\n"
         "  splashlogo install PICTURE|PAYLOAD [--efivars DIR]\n"
         "      Stores a custom logo (pictures are packed as pack does by default).\n"
         "  splashlogo remove [--efivars DIR]\n"
         "      Deletes the custom logo: the built-in logo shows again.\n"
         "      --esp DIR         the mounted EFI system partition (default: the one mounted)\n"
         "      --esp-partition N:GUID:START:SIZE  with --esp, for a folder that stands in for\n"
         "                        one: the GPT entry the firmware's path names\n"
         "      --efivars DIR     the variables (default " << kEfivars << ")\n"
         "      --bgrt DIR        the BGRT as Linux shows it (default " << kBgrt << ")\n";
}

int RunInstallCommand(const std::vector<std::string> &argv) {
  const Arguments args = Parse(argv);
  if (args.help) {
    PrintInstallHelp(std::cout);
    return 0;
  }
  if (args.command == "install" || args.command == "remove") {
    Expect(args, args.command == "install" ? 1 : 0, args.command == "install" ? "one picture or payload" : "no file");
    if (args.esp || args.from) throw UsageError(args.command + " takes no --esp or --from: it only writes the logo variable");
    NeedRoot(args);
    EfivarfsStore store(args.efivars);
    if (args.command == "remove") {
      RemoveLogo(store, std::cout);
      return 0;
    }
    const std::string &path = args.positional[0];
    InstallLogo(store, cli::ReadWholeFile(path), cli::DisplayName(path), std::cout);
    return 0;
  }
  Expect(args, 0, "no file arguments");
  if (args.from && args.command != "install-driver") throw UsageError("--from belongs to install-driver");
  if (args.command != "status") NeedRoot(args);
  EfivarfsStore store(args.efivars);
  Target target{store, ChooseEsp(args), std::cout};
  if (args.command == "install-driver") {
    const std::string from = args.from.value_or(DefaultModules());
    if (!args.from && access((from + "/SplashDxe.efi").c_str(), R_OK) != 0)
      throw UsageError("install-driver: no modules in " + from + "; give --from DIR, the folder "
                       "holding SplashPlatformDxe.efi and SplashDxe.efi (build/efi, or "
                       "build/efi/signed for Secure Boot)");
    InstallDriver(target, ReadModules(from));
  } else if (args.command == "remove-driver") {
    RemoveDriver(target);
  } else {
    PrintStatus(target, args.bgrt);
  }
  return 0;
}

}  // namespace splash::install
