#include "tools/install/Installer.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include "tools/cli/CommandLine.h"
#include "tools/cli/FileIo.h"
#include "tools/splashlogo/Checker.h"
#include "tools/splashlogo/Packer.h"
#include "tools/splashlogo/Payload.h"
#include "tools/splashlogo/Picture.h"
#include "tools/splashlogo/Preview.h"

namespace splash::install {
namespace {

using cli::Error;

constexpr const char *kFolder = "EFI/SPLASH";
constexpr const char *kRecordName = "install.txt";
constexpr const char *kRecordHeader = "# SplashDxe on this machine, as splashlogo install-driver left it";

std::string Hex4(uint16_t number) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", number);
  return text;
}

std::vector<uint16_t> Order(const std::optional<Variable> &variable) {
  std::vector<uint16_t> order;
  if (!variable) return order;
  if (variable->data.size() % 2 != 0)
    throw Error("DriverOrder has an odd length (" + std::to_string(variable->data.size()) +
                " bytes); it is left alone, fix it first");
  for (size_t i = 0; i < variable->data.size(); i += 2)
    order.push_back(static_cast<uint16_t>(variable->data[i] | variable->data[i + 1] << 8));
  return order;
}

std::vector<uint8_t> OrderBytes(const std::vector<uint16_t> &order) {
  std::vector<uint8_t> bytes;
  for (uint16_t number : order) {
    bytes.push_back(static_cast<uint8_t>(number));
    bytes.push_back(static_cast<uint8_t>(number >> 8));
  }
  return bytes;
}

std::string OrderText(const std::vector<uint16_t> &order) {
  std::string text;
  for (uint16_t number : order) text += (text.empty() ? "" : ",") + Hex4(number);
  return text.empty() ? "(empty)" : text;
}

std::string HexBytes(const std::vector<uint8_t> &bytes) {
  std::string text;
  char pair[3];
  for (uint8_t byte : bytes) {
    std::snprintf(pair, sizeof pair, "%02x", byte);
    text += pair;
  }
  return text;
}

std::vector<uint8_t> ParseHex(const std::string &text) {
  std::vector<uint8_t> bytes;
  if (text.size() % 2 != 0) throw Error("install record: bad hex \"" + text + "\"");
  for (size_t i = 0; i < text.size(); i += 2) bytes.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
  return bytes;
}

uint32_t Crc(const std::vector<uint8_t> &bytes) {
  return static_cast<uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
}

std::optional<std::vector<uint8_t>> ReadIfPresent(const std::string &path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return std::nullopt;
  if (!S_ISREG(info.st_mode)) throw Error(path + " is in the way: not a regular file");
  return cli::ReadWholeFile(path);
}

// What remove-driver needs to undo an install: the DriverOrder found before
// it, the options it made, and the files it copied (size and CRC-32).
struct Record {
  std::optional<std::vector<uint8_t>> orderBefore;  // nullopt: there was none
  uint32_t orderAttributes = kBootVariableAttributes;
  struct Option {
    uint16_t number;
    std::string file;
    std::vector<uint8_t> bytes;
  };
  std::vector<Option> options;
  struct File {
    std::string name;
    size_t size;
    uint32_t crc;
  };
  std::vector<File> files;
  std::vector<std::string> folders;  // made by the install (EFI, EFI/SPLASH)
};

std::string RecordText(const Record &record) {
  std::ostringstream out;
  out << kRecordHeader << "\n";
  if (record.orderBefore) out << "driver-order-before " << std::hex << record.orderAttributes << std::dec << " " << HexBytes(*record.orderBefore) << "\n";
  else out << "driver-order-before absent\n";
  for (const auto &option : record.options)
    out << "option " << Hex4(option.number) << " " << option.file << " " << HexBytes(option.bytes) << "\n";
  for (const auto &file : record.files) {
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08x", file.crc);
    out << "file " << file.name << " " << file.size << " " << crc << "\n";
  }
  for (const auto &folder : record.folders) out << "folder " << folder << "\n";
  return out.str();
}

Record ParseRecord(const std::string &text, const std::string &where) {
  Record record;
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != kRecordHeader) throw Error(where + " is not an install record of splashlogo");
  try {
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string key;
      fields >> key;
      if (key == "driver-order-before") {
        std::string first, second;
        fields >> first >> second;
        if (first != "absent") {
          record.orderAttributes = static_cast<uint32_t>(std::stoul(first, nullptr, 16));
          record.orderBefore = ParseHex(second);
        }
      } else if (key == "option") {
        std::string number, file, bytes;
        fields >> number >> file >> bytes;
        record.options.push_back({static_cast<uint16_t>(std::stoul(number, nullptr, 16)), file, ParseHex(bytes)});
      } else if (key == "folder") {
        std::string folder;
        fields >> folder;
        record.folders.push_back(folder);
      } else if (key == "file") {
        std::string name, crc;
        size_t size = 0;
        fields >> name >> size >> crc;
        record.files.push_back({name, size, static_cast<uint32_t>(std::stoul(crc, nullptr, 16))});
      }
    }
  } catch (const std::logic_error &) {
    throw Error(where + ": damaged install record (line \"" + line + "\")");
  }
  return record;
}

// Changes made so far, undone in reverse order when a later step fails.
class Transaction {
 public:
  Transaction() = default;
  void Done(std::string what, std::function<void()> undo) {
    steps_.push_back({std::move(what), std::move(undo)});
  }
  size_t Count() const { return steps_.size(); }
  // Puts everything back; the message says what happened.
  [[noreturn]] void Fail(const std::string &command, const std::string &reason) {
    std::vector<std::string> stuck;
    for (auto step = steps_.rbegin(); step != steps_.rend(); ++step) {
      try {
        step->undo();
      } catch (const std::exception &e) {
        stuck.push_back(step->what + " (" + e.what() + ")");
      }
    }
    std::string message = command + " failed: " + reason;
    if (steps_.empty()) message += "; nothing was changed";
    else if (stuck.empty()) message += "; the " + std::to_string(steps_.size()) + " changes made before it were undone, the machine is as it was";
    else {
      message += "; these changes could not be undone:";
      for (const auto &s : stuck) message += "\n  " + s;
    }
    throw Error(message);
  }

 private:
  struct Step {
    std::string what;
    std::function<void()> undo;
  };
  std::vector<Step> steps_;
};

std::string FolderPath(const Target &target) { return target.esp.mount + "/" + kFolder; }
std::string RecordPath(const Target &target) { return FolderPath(target) + "/" + kRecordName; }
std::string EspName(const std::string &file) { return "\\EFI\\SPLASH\\" + file; }

// Makes the folders that are missing; each one made is undone.
void MakeFolders(Target &target, Transaction &transaction, std::vector<std::string> &made) {
  std::string relative;
  for (const std::string part : {"EFI", "SPLASH"}) {
    relative += (relative.empty() ? "" : "/") + part;
    const std::string path = target.esp.mount + "/" + relative;
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) {
      if (!S_ISDIR(info.st_mode)) throw Error(path + " is in the way: not a folder");
      continue;
    }
    if (mkdir(path.c_str(), 0755) != 0) throw Error("cannot make " + path + ": " + std::strerror(errno));
    transaction.Done("folder " + path, [path] { rmdir(path.c_str()); });
    made.push_back(relative);
  }
}

void WriteFileChecked(const std::string &path, const std::vector<uint8_t> &bytes) {
  cli::WriteFileAtomically(path, bytes);
  sync();
  if (cli::ReadWholeFile(path) != bytes) throw Error(path + " reads back different bytes after the copy");
}

void PutFile(Transaction &transaction, const std::string &path, const std::vector<uint8_t> &bytes) {
  const std::optional<std::vector<uint8_t>> before = ReadIfPresent(path);
  if (before == bytes) return;
  WriteFileChecked(path, bytes);
  transaction.Done("file " + path, [path, before] {
    if (before) WriteFileChecked(path, *before);
    else if (unlink(path.c_str()) != 0) throw Error(std::strerror(errno));
  });
}

void RemoveFile(Transaction &transaction, const std::string &path) {
  const std::optional<std::vector<uint8_t>> before = ReadIfPresent(path);
  if (!before) return;
  if (unlink(path.c_str()) != 0) throw Error("cannot delete " + path + ": " + std::strerror(errno));
  transaction.Done("file " + path, [path, before] { WriteFileChecked(path, *before); });
}

void PutVariable(Transaction &transaction, VariableStore &store, const std::string &file,
                 const std::optional<Variable> &value) {
  const std::optional<Variable> before = store.Read(file);
  if (before == value) return;
  // Registered before the write: a refused write may still have changed it.
  transaction.Done("variable " + file, [&store, file, before] { Restore(store, file, before); });
  Restore(store, file, value);
}

std::optional<Record> LoadRecord(const Target &target) {
  const std::optional<std::vector<uint8_t>> bytes = ReadIfPresent(RecordPath(target));
  if (!bytes) return std::nullopt;
  return ParseRecord(std::string(bytes->begin(), bytes->end()), RecordPath(target));
}

std::set<uint16_t> OptionNumbers(VariableStore &store) {
  std::set<uint16_t> numbers;
  const std::string suffix = "-" + std::string(kGlobalGuid);
  for (const std::string &name : store.List()) {
    if (name.size() != 10 + suffix.size() || name.compare(0, 6, "Driver") != 0 || name.compare(10, std::string::npos, suffix) != 0) continue;
    const std::string digits = name.substr(6, 4);
    if (digits.find_first_not_of("0123456789ABCDEF") != std::string::npos) continue;
    numbers.insert(static_cast<uint16_t>(std::stoul(digits, nullptr, 16)));
  }
  return numbers;
}

}  // namespace

std::string DriverOrderFile() { return VariableFile("DriverOrder", kGlobalGuid); }
std::string DriverOptionFile(uint16_t number) { return VariableFile("Driver" + Hex4(number), kGlobalGuid); }

std::vector<Module> ReadModules(const std::string &folder) {
  std::vector<Module> modules = {{"SplashPlatformDxe.efi", "SplashDxe platform (SplashPlatformDxe)", {}},
                                 {"SplashDxe.efi", "SplashDxe boot splash", {}}};
  for (Module &module : modules) {
    const std::string path = folder + "/" + module.name;
    module.bytes = cli::ReadWholeFile(path, 16u * 1024 * 1024);
    if (module.bytes.size() < 2 || module.bytes[0] != 'M' || module.bytes[1] != 'Z')
      throw Error(path + " is not an EFI image");
  }
  return modules;
}

void InstallDriver(Target &target, const std::vector<Module> &modules) {
  VariableStore &store = target.variables;
  const std::optional<Record> previous = LoadRecord(target);
  const std::optional<Variable> orderVariable = store.Read(DriverOrderFile());
  const std::vector<uint16_t> order = Order(orderVariable);

  // Numbers: the ones this install already holds, else the lowest free ones
  // (neither an existing option nor listed in DriverOrder).
  std::set<uint16_t> taken = OptionNumbers(store);
  taken.insert(order.begin(), order.end());
  std::vector<uint16_t> numbers;
  for (size_t i = 0; i < modules.size(); i++) {
    // An earlier install's number, unless someone else's option holds it now.
    if (previous && i < previous->options.size()) {
      const Record::Option &mine = previous->options[i];
      const std::optional<Variable> now = store.Read(DriverOptionFile(mine.number));
      if (!now || now->data == mine.bytes) {
        taken.insert(mine.number);
        numbers.push_back(mine.number);
        continue;
      }
    }
    uint16_t number = 0;
    while (taken.count(number) != 0) {
      if (number == 0xFFFF) throw Error("no free Driver#### number left");
      number++;
    }
    taken.insert(number);
    numbers.push_back(number);
  }

  Record record;
  if (previous) {
    record.folders = previous->folders;
    record.orderBefore = previous->orderBefore;
    record.orderAttributes = previous->orderAttributes;
  } else if (orderVariable) {
    record.orderBefore = orderVariable->data;
    record.orderAttributes = orderVariable->attributes;
  }
  std::vector<uint16_t> newOrder;
  for (uint16_t number : order)
    if (std::find(numbers.begin(), numbers.end(), number) == numbers.end()) newOrder.push_back(number);
  newOrder.insert(newOrder.end(), numbers.begin(), numbers.end());
  for (size_t i = 0; i < modules.size(); i++) {
    const std::vector<uint8_t> path = FileDevicePath(target.esp, EspName(modules[i].name));
    record.options.push_back({numbers[i], modules[i].name,
                              LoadOption(kLoadOptionActive, path, modules[i].description)});
    record.files.push_back({modules[i].name, modules[i].bytes.size(), Crc(modules[i].bytes)});
  }

  Transaction transaction;
  try {
    std::vector<std::string> made;
    MakeFolders(target, transaction, made);
    for (const std::string &folder : made)
      if (std::find(record.folders.begin(), record.folders.end(), folder) == record.folders.end())
        record.folders.push_back(folder);
    for (const Module &module : modules) PutFile(transaction, FolderPath(target) + "/" + module.name, module.bytes);
    for (const Record::Option &option : record.options)
      PutVariable(transaction, store, DriverOptionFile(option.number), Variable{kBootVariableAttributes, option.bytes});
    const uint32_t attributes = orderVariable ? orderVariable->attributes : kBootVariableAttributes;
    PutVariable(transaction, store, DriverOrderFile(), Variable{attributes, OrderBytes(newOrder)});
    const std::string text = RecordText(record);
    PutFile(transaction, RecordPath(target), std::vector<uint8_t>(text.begin(), text.end()));
  } catch (const std::exception &e) {
    transaction.Fail("install-driver", e.what());
  }
  if (transaction.Count() == 0) {
    target.out << "already installed on " << target.esp.mount << ": nothing changed\n";
    return;
  }
  for (const Record::Option &option : record.options)
    target.out << "Driver" << Hex4(option.number) << ": " << DescribeLoadOption(option.bytes).path << "\n";
  target.out << "DriverOrder: " << OrderText(order) << " -> " << OrderText(newOrder) << "\n"
             << "installed on " << target.esp.mount << " (" << transaction.Count()
             << " changes); the splash shows from the next boot\n";
}

void RemoveDriver(Target &target) {
  VariableStore &store = target.variables;
  const std::optional<Record> record = LoadRecord(target);
  if (!record) throw Error("not installed: no install record at " + RecordPath(target));
  const std::optional<Variable> orderVariable = store.Read(DriverOrderFile());
  const std::vector<uint16_t> order = Order(orderVariable);

  std::vector<uint16_t> ours;
  for (const auto &option : record->options) ours.push_back(option.number);
  // DriverOrder as the install left it: the earlier one with ours at the end.
  std::vector<uint16_t> expected = Order(record->orderBefore ? std::optional<Variable>(Variable{0, *record->orderBefore}) : std::nullopt);
  std::vector<uint16_t> installed;
  for (uint16_t number : expected)
    if (std::find(ours.begin(), ours.end(), number) == ours.end()) installed.push_back(number);
  installed.insert(installed.end(), ours.begin(), ours.end());

  std::optional<Variable> newOrder;
  bool exact = true;
  if (order == installed && orderVariable) {
    if (record->orderBefore) newOrder = Variable{record->orderAttributes, *record->orderBefore};
  } else {
    exact = false;
    std::vector<uint16_t> kept;
    for (uint16_t number : order)
      if (std::find(ours.begin(), ours.end(), number) == ours.end()) kept.push_back(number);
    if (orderVariable) newOrder = Variable{orderVariable->attributes, OrderBytes(kept)};
  }

  Transaction transaction;
  std::vector<std::string> leftAlone;
  try {
    PutVariable(transaction, store, DriverOrderFile(), newOrder);
    for (const auto &option : record->options) {
      const std::string file = DriverOptionFile(option.number);
      const std::optional<Variable> now = store.Read(file);
      if (now && now->data != option.bytes) {
        leftAlone.push_back("Driver" + Hex4(option.number) + " (changed since the install)");
        continue;
      }
      PutVariable(transaction, store, file, std::nullopt);
    }
    for (const auto &file : record->files) RemoveFile(transaction, FolderPath(target) + "/" + file.name);
    RemoveFile(transaction, RecordPath(target));
  } catch (const std::exception &e) {
    transaction.Fail("remove-driver", e.what());
  }
  // The folders the install made go only when nothing else is in them.
  if (rmdir(FolderPath(target).c_str()) != 0 && errno != ENOENT)
    target.out << "kept " << FolderPath(target) << ": it holds other files\n";
  for (auto folder = record->folders.rbegin(); folder != record->folders.rend(); ++folder)
    if (*folder != kFolder) rmdir((target.esp.mount + "/" + *folder).c_str());
  target.out << "DriverOrder: " << OrderText(order) << " -> "
             << (newOrder ? OrderText(Order(newOrder)) : std::string("(deleted, as before the install)"))
             << (exact ? "" : " (it was changed after the install: only this install's entries were taken out)") << "\n";
  for (const auto &what : leftAlone) target.out << "left alone: " << what << "\n";
  target.out << "removed from " << target.esp.mount << "; the firmware's own logo shows from the next boot\n";
}

namespace {

// What the firmware enforces, from its own variables: SecureBoot is one byte,
// 1 when images are checked against db and dbx; anything else is said as it is.
std::string SecureBootState(VariableStore &store) {
  const std::optional<Variable> secureBoot = store.Read(VariableFile("SecureBoot", kGlobalGuid));
  const std::optional<Variable> setupMode = store.Read(VariableFile("SetupMode", kGlobalGuid));
  if (!secureBoot) return "not supported by this firmware (no SecureBoot variable)";
  const std::vector<uint8_t> &value = secureBoot->data;
  std::string state;
  if (value.size() == 1 && value[0] == 1) {
    state = "on (the modules must be signed by a key in db)";
  } else if (value.size() == 1 && value[0] == 0) {
    state = "off";
  } else {
    state = "unknown (SecureBoot holds " + std::to_string(value.size()) + " bytes" +
            (value.size() == 1 ? ", value " + std::to_string(value[0]) : std::string()) + ")";
  }
  if (setupMode && setupMode->data.size() == 1 && setupMode->data[0] == 1) state += ", setup mode (no platform key)";
  return state;
}

}  // namespace

void PrintStatus(Target &target, const std::string &bgrtFolder) {
  VariableStore &store = target.variables;
  std::ostream &out = target.out;
  const std::optional<Record> record = LoadRecord(target);
  out << "ESP: " << target.esp.mount;
  if (!target.esp.partition.disk.empty()) out << " (" << target.esp.partition.disk << " partition " << target.esp.partition.number << ")";
  out << "\n";
  out << "install record: " << (record ? RecordPath(target) : std::string("none (not installed)")) << "\n";
  if (record) {
    for (const auto &file : record->files) {
      const std::string path = FolderPath(target) + "/" + file.name;
      const std::optional<std::vector<uint8_t>> bytes = ReadIfPresent(path);
      out << "  " << EspName(file.name) << ": "
          << (!bytes ? "MISSING" : (bytes->size() == file.size && Crc(*bytes) == file.crc) ? "matches what was installed" : "DIFFERS from what was installed")
          << "\n";
    }
  }
  const std::optional<Variable> orderVariable = store.Read(DriverOrderFile());
  const std::vector<uint16_t> order = Order(orderVariable);
  out << "DriverOrder: " << (orderVariable ? OrderText(order) : "absent") << "\n";
  for (uint16_t number : OptionNumbers(store)) {
    const std::optional<Variable> option = store.Read(DriverOptionFile(number));
    if (!option) continue;
    const LoadOptionView view = DescribeLoadOption(option->data);
    bool mine = false, intact = false;
    if (record)
      for (const auto &o : record->options)
        if (o.number == number) {
          mine = true;
          intact = o.bytes == option->data;
        }
    out << "  Driver" << Hex4(number) << ": " << (view.valid ? view.description : "(not a valid load option)")
        << ((view.attributes & kLoadOptionActive) ? ", active" : ", inactive")
        << (std::find(order.begin(), order.end(), number) == order.end() ? ", not in DriverOrder" : "")
        << (mine ? (intact ? ", this install's" : ", this install's but CHANGED since") : "") << "\n"
        << "    " << view.path << "\n";
  }
  if (record && record->options.size() == 2) {
    const auto first = std::find(order.begin(), order.end(), record->options[0].number);
    const auto second = std::find(order.begin(), order.end(), record->options[1].number);
    out << "order: "
        << (first == order.end() || second == order.end() ? "a module is missing from DriverOrder"
            : first < second ? "platform module first, as it must be"
                             : "WRONG: SplashDxe starts before its platform module and will not start")
        << "\n";
  }
  out << "Secure Boot: " << SecureBootState(store) << "\n";
  const std::optional<Variable> logo = store.Read(VariableFile(logo::kVariableName, logo::kVariableGuid));
  out << "custom logo: " << (logo ? std::to_string(logo->data.size()) + " bytes in SplashLogoPackage" : "none (built-in logo)") << "\n";
  const std::string status = FirstLine(bgrtFolder + "/status");
  if (status.empty()) {
    out << "BGRT: none on the last boot (" << bgrtFolder << ")\n";
  } else {
    std::vector<uint8_t> image;
    try {
      image = cli::ReadWholeFile(bgrtFolder + "/image");
    } catch (const std::exception &) {
    }
    out << "BGRT: version " << FirstLine(bgrtFolder + "/version") << ", status " << status << ", type "
        << FirstLine(bgrtFolder + "/type") << ", at " << FirstLine(bgrtFolder + "/xoffset") << ","
        << FirstLine(bgrtFolder + "/yoffset");
    if (image.size() >= 26 && image[0] == 'B' && image[1] == 'M') {
      const int32_t width = static_cast<int32_t>(image[18] | image[19] << 8 | image[20] << 16 | static_cast<uint32_t>(image[21]) << 24);
      const int32_t height = static_cast<int32_t>(image[22] | image[23] << 8 | image[24] << 16 | static_cast<uint32_t>(image[25]) << 24);
      out << ", a " << width << " x " << (height < 0 ? -height : height) << " BMP of " << image.size() << " bytes";
    } else {
      out << ", no readable BMP";
    }
    out << "\n";
  }
}

void InstallLogo(VariableStore &variables, const std::vector<uint8_t> &file, const std::string &name,
                 std::ostream &out) {
  std::vector<uint8_t> content;
  const std::string_view format = logo::SniffFormat(file);
  if (!format.empty() && format != "payload") {
    const logo::LoadedPicture picture = logo::DecodePicture(file);
    const logo::PackResult packed = logo::PackForMachine(picture.image, logo::PackOptions{}, std::nullopt);
    for (const auto &warning : packed.warnings) std::cerr << "splashlogo: warning: " << name << ": " << warning << "\n";
    content = packed.content;
    if (!logo::CheckPayload(content, logo::FormChoice::Raw).Ok())
      throw Error("internal error: the packed logo fails its own check; nothing written");
    out << name << ": " << picture.format << " packed to " << packed.width << " x " << packed.height << ", "
        << packed.colours << " colours, " << content.size() << " bytes\n";
  } else {
    const logo::CheckReport check = logo::CheckPayload(file, logo::FormChoice::Detect);
    if (!check.Ok()) {
      std::cerr << logo::FormatReport(check);
      throw Error(name + ": refused by the check (see above); nothing written");
    }
    content.assign(check.content.begin(), check.content.end());
  }
  const std::string variable = VariableFile(logo::kVariableName, logo::kVariableGuid);
  const std::optional<Variable> before = variables.Read(variable);
  const Variable wanted{logo::kLogoAttributes, content};
  if (before == wanted) {
    out << "this logo is already installed: nothing changed\n";
    return;
  }
  try {
    variables.Write(variable, wanted);
  } catch (const std::exception &e) {
    std::string undo = before ? "the previous logo was put back" : "no logo variable is left";
    try {
      Restore(variables, variable, before);
    } catch (const std::exception &again) {
      undo = std::string("putting the previous state back failed too: ") + again.what();
    }
    throw Error(std::string("install failed: ") + e.what() + "; " + undo);
  }
  out << "wrote " << variables.Where() << "/" << variable << " (" << content.size()
      << " bytes); the logo shows from the next boot\n";
}

void RemoveLogo(VariableStore &variables, std::ostream &out) {
  const std::string variable = VariableFile(logo::kVariableName, logo::kVariableGuid);
  if (!variables.Read(variable)) {
    variables.Delete(variable);  // an empty file a failed write left
    out << "no custom logo installed: nothing to remove\n";
    return;
  }
  variables.Delete(variable);
  out << "removed " << variable << "; the built-in logo shows from the next boot\n";
}

}  // namespace splash::install
