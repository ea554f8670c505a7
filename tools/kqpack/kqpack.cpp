// kqpack: builds, lists and verifies asset packs (".kq"), and writes application packages.
//
//   kqpack build OUT.kq [--model|--sprite|--text|--audio NAME=FILE | FILE]...
//   kqpack list PACK
//   kqpack verify PACK...
//   kqpack package OUT.zip PACK...
//
// A bare FILE takes its kind from its extension (.json model, .png sprite, .txt text, .wav or
// .ogg audio) and its name from the file name without the extension. docs/asset-pack.md
// describes the format; kqcity builds a whole city's packs.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "PackVerify.h"
#include "PackageWriter.h"
#include "platform/assets/AssetPack.h"
#include "platform/assets/AssetPackBuilder.h"
#include "platform/base/Files.h"

namespace fs = std::filesystem;
using engine::AssetKind;

namespace {

// The commands, each with its usage line and what it does; `kqpack COMMAND --help` prints one.
struct CommandHelp {
  // Compared whole with the command word; main dispatches by its own comparisons, so a new command
  // needs a row here and a branch there.
  const char* name;
  const char* usage;
  // Printed behind a four-space indent, so a text of several lines carries the indent of its later
  // lines itself.
  const char* what;
};
constexpr CommandHelp kCommands[] = {
    {"build", "kqpack build OUT.kq [--model|--sprite|--text|--audio NAME=FILE | FILE]...",
     "write a pack of the given assets; a bare FILE takes its kind from its extension (.json model,\n"
     "    .png sprite, .txt text, .wav or .ogg audio) and its name from the file name"},
    {"list", "kqpack list PACK", "list the assets of a pack: kind, size, checksum, name"},
    {"verify", "kqpack verify PACK...", "take every asset out of each pack as the app would; exit 1 if one fails"},
    {"package", "kqpack package OUT.zip PACK...", "write an application package holding the packs under assets/kq/"},
};

// Without `only` it lists all the commands under one heading; with it, just the matching row, and
// nothing when no row matches.
void PrintUsage(std::FILE* to, const char* only = nullptr) {
  std::fputs(only ? "" : "usage:\n", to);
  for (const CommandHelp& c : kCommands) {
    if (only && std::strcmp(only, c.name) != 0) continue;
    // Both formats take the usage and then the description, so they can share one argument list.
    std::fprintf(to, only ? "usage: %s\n    %s\n" : "  %s\n    %s\n", c.usage, c.what);
  }
}

// A command line that does not fit the command: its usage on stderr, exit 2.
int Usage(const char* command = nullptr) {
  PrintUsage(stderr, command);
  return 2;
}

// Returns 1, for work that failed, where Usage returns 2 for a wrong command line; callers return
// the value straight on as the exit status.
int Fail(const std::string& message) {
  std::fprintf(stderr, "kqpack: %s\n", message.c_str());
  return 1;
}

// `ext` includes the dot and is compared with case, so ".PNG" is refused. `kind` is left as it was
// when the result is false.
bool KindOfExtension(const std::string& ext, AssetKind& kind) {
  if (ext == ".json")
    kind = AssetKind::ModelTemplate;
  else if (ext == ".png")
    kind = AssetKind::Sprite;
  else if (ext == ".txt")
    kind = AssetKind::Text;
  else if (ext == ".wav" || ext == ".ogg")
    kind = AssetKind::AudioClip;
  else
    return false;
  return true;
}

// Reads the whole file into memory and moves it into the builder. The content is not decoded here;
// Build finds bad content when it verifies the finished pack.
engine::Status AddFile(engine::AssetPackBuilder& b, AssetKind kind, const std::string& name, const std::string& file) {
  auto bytes = engine::files::ReadAll(file);
  if (!bytes) return engine::Error{bytes.error()};
  b.Add(kind, name, std::move(*bytes));
  return engine::Status::Ok();
}

// argv[0] is the output, since main has cut off the program and the command. The inputs are all
// read before anything is written, so an unreadable one leaves the output path untouched.
int Build(int argc, char** argv) {
  if (argc < 1) return Usage("build");
  const std::string out = argv[0];
  engine::AssetPackBuilder b;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    AssetKind kind;
    if (a == "--model" || a == "--sprite" || a == "--text" || a == "--audio") {
      if (i + 1 >= argc) return Usage("build");
      const std::string named = argv[++i];
      // Splits at the first equals sign, so the file may contain one but the name may not:
      // "logo=a=b.png" is the name "logo" and the file "a=b.png". An empty name is refused.
      const size_t eq = named.find('=');
      if (eq == std::string::npos || eq == 0) return Fail("expected NAME=FILE after " + a);
      // The last arm can only be --audio, because the test above lets no other option in.
      kind = a == "--model"    ? AssetKind::ModelTemplate
             : a == "--sprite" ? AssetKind::Sprite
             : a == "--text"   ? AssetKind::Text
                               : AssetKind::AudioClip;
      if (auto st = AddFile(b, kind, named.substr(0, eq), named.substr(eq + 1)); !st) return Fail(st.error());
    } else {
      const fs::path p(a);
      if (!KindOfExtension(p.extension().string(), kind)) return Fail(a + ": unknown kind (use --model and the like)");
      // The stem drops the folders and the last extension alone: "art/wall.v2.png" is named
      // "wall.v2".
      if (auto st = AddFile(b, kind, p.stem().string(), a); !st) return Fail(st.error());
    }
  }
  const engine::Bytes bytes = b.Build();
  if (auto st = engine::files::WriteAllAtomic(out, bytes); !st) return Fail(st.error());
  // Checks the file as it lies on disk, not the bytes in memory, and removes it when an asset
  // fails, so that a failed build does not leave a bad pack behind.
  if (auto verified = kqpack::VerifyPack(out); !verified) {
    engine::files::Remove(out);
    return Fail(verified.error());
  }
  std::printf("kqpack: %s: %zu assets, %zu bytes\n", out.c_str(), b.Count(), bytes.size());
  return 0;
}

int List(int argc, char** argv) {
  if (argc != 1) return Usage("list");
  auto bytes = engine::files::ReadAll(argv[0]);
  if (!bytes) return Fail(bytes.error());
  // The bytes are moved into Open, so `bytes` must not be used after this.
  auto pack = engine::AssetPack::Open(std::move(*bytes), fs::path(argv[0]).filename().string());
  if (!pack) return Fail(pack.error());
  std::printf("%s: asset pack version %u, %zu assets\n", argv[0], unsigned{engine::AssetPack::kVersion},
              (*pack)->Count());
  size_t i = 0;
  for (const auto& e : (*pack)->Entries()) {
    // The cast makes the size match %llu whatever integer type the entry uses.
    std::printf("%4zu  %-6s %10llu bytes  crc %08x  %s\n", i++, engine::AssetKindName(e.kind),
                static_cast<unsigned long long>(e.size), e.crc32, e.name.c_str());
  }
  return 0;
}

// Goes on after a bad pack, so one run names all the bad ones; a single failure is enough for exit
// status 1.
int VerifyAll(int argc, char** argv) {
  if (argc < 1) return Usage("verify");
  int bad = 0;
  for (int i = 0; i < argc; ++i) {
    if (auto verified = kqpack::VerifyPack(argv[i]); !verified) {
      std::fprintf(stderr, "kqpack: %s\n", verified.error().c_str());
      ++bad;
    } else {
      std::printf("%s: %zu assets, all sound\n", argv[i], *verified);
    }
  }
  return bad ? 1 : 0;
}

// Holds all the packs in memory before the zip is written, so an unreadable pack ends the command
// before the output is touched.
int Package(int argc, char** argv) {
  if (argc < 1) return Usage("package");
  std::vector<kqpack::PackageEntry> entries;
  for (int i = 1; i < argc; ++i) {
    auto bytes = engine::files::ReadAll(argv[i]);
    if (!bytes) return Fail(bytes.error());
    // Folders are dropped: "out/paris.kq" becomes "assets/kq/paris.kq", and packs from two folders
    // with the same file name get the same entry name.
    entries.push_back({"assets/kq/" + fs::path(argv[i]).filename().string(), std::move(*bytes)});
  }
  if (auto st = kqpack::WritePackage(argv[0], entries); !st) return Fail(st.error());
  std::printf("kqpack: %s: %zu packs\n", argv[0], entries.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  if (command == "--help" || command == "-h") {
    PrintUsage(stdout);
    return 0;
  }
  // Help is looked for among all the arguments before a command runs, so "build OUT.kq --help"
  // writes nothing. With an unknown command the loop finds no row and control falls through to the
  // error at the end.
  for (int i = 2; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      for (const CommandHelp& c : kCommands) {
        if (command == c.name) {
          PrintUsage(stdout, c.name);
          return 0;
        }
      }
    }
  }
  // The handlers count their own arguments from 0; argc is at least 2 here, so the count they get
  // is not negative.
  if (command == "build") return Build(argc - 2, argv + 2);
  if (command == "list") return List(argc - 2, argv + 2);
  if (command == "verify") return VerifyAll(argc - 2, argv + 2);
  if (command == "package") return Package(argc - 2, argv + 2);
  std::fprintf(stderr, "kqpack: unknown command \"%s\" (try kqpack --help)\n", command.c_str());
  return 2;
}
