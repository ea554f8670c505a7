#include "ContentPaths.h"

#include <filesystem>
#include <system_error>

namespace guide_program {

namespace fs = std::filesystem;

namespace {

// The folder of the running executable, "" when the system does not say.
fs::path ExecutableFolder() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  // An empty path makes Find skip the installed layout.
  return ec ? fs::path() : self.parent_path();
}

}  // namespace

engine::Result<ContentPaths> ContentPaths::InShareFolder(const std::string& dir) {
  const fs::path root(dir);
  // The origin is left empty for Find to fill in, as only it knows which place was asked for.
  ContentPaths c{(root / "scenes").string(), (root / "scenarios").string(), (root / "democity").string(), "", ""};
  for (const std::string* sub : {&c.scenes, &c.scenarios, &c.democity}) {
    std::error_code ec;
    if (!fs::is_directory(*sub, ec)) return engine::Error{dir + ": holds no guide content (no " + *sub + ")"};
  }
  return c;
}

engine::Result<ContentPaths> ContentPaths::Find(const std::string& contentDir) {
  if (!contentDir.empty()) {
    auto given = InShareFolder(contentDir);
    if (given) given->origin = "--content";
    return given;
  }
  if (const fs::path exe = ExecutableFolder(); !exe.empty()) {
    if (auto installed = InShareFolder((exe.parent_path() / "share" / "guide").string())) {
      installed->origin = "installed";
      return installed;
    }
  }
#if defined(GUIDE_OUTPUT_DIR)
  // A build that uses another build's demo city (the WebAssembly build takes the native one's)
  // leaves its own products in its own folder.
  const std::string outputs = GUIDE_OUTPUT_DIR;
#else
  const std::string outputs = fs::path(GUIDE_CONTENT_DIR).parent_path().string();
#endif
  ContentPaths built{std::string(GUIDE_SOURCE_DIR) + "/content/scenes",
                     std::string(GUIDE_SOURCE_DIR) + "/content/scenarios", GUIDE_CONTENT_DIR, "build tree", outputs};
  std::error_code ec;
  if (!fs::is_directory(built.scenes, ec)) {
    return engine::Error{"no guide content: neither " + (ExecutableFolder().parent_path() / "share/guide").string() +
                         " nor the build tree's " + built.scenes + "; name it with --content DIR"};
  }
  return built;
}

}  // namespace guide_program
