// The desktop's permission service: the operating system's side of "may the app use the
// camera?", made for a desktop that has none.
//
// A request asks the user in a real dialog over the guide's window ("允许" / "拒绝"); the answer
// is remembered in a small JSON file (the desktop's equivalent of the phone's settings), so a
// check answers granted from then on, and after a refusal should-ask, as a phone answers for a
// permission the user refused once. Without a window (no shell given) a request answers denied
// and says so in the log. Made by the program with the shell and the store's path; owned by
// the engine.
#pragma once

#include <map>
#include <string>

#include "platform/device/PermissionService.h"

namespace engine {

class DesktopShell;

class DesktopPermissionService : public PermissionService {
 public:
  DesktopPermissionService(Engine& engine, DesktopShell* shell, std::string storePath);

  // What the store holds for a permission: "granted", "denied" or "" (never asked).
  std::string Remembered(const std::string& permission) const;

 protected:
  PermissionAnswer DoCheck(std::string_view permission) override;
  PermissionAnswer DoRequest(std::string_view permission) override;

 private:
  void Remember(const std::string& permission, bool granted);

  DesktopShell* shell_;
  std::string storePath_;
  std::map<std::string, std::string> answers_;
};

}  // namespace engine
