// The runtime permission service of the operating system: check one permission, or ask the
// user for it.
//
// Both answer denied, granted or should-ask (denied before, the system would show the dialog
// again); only granted counts as granted. A request returns once the user has answered. Every
// check and request is a trace event ("permission.check", "permission.request").
//
// The headless ScriptedPermissionService answers from settings a test or a scenario makes:
// what a check answers while the permission is not granted, and what the user answers a
// request, each a single answer or a list used in order whose last answer repeats; a granted
// request makes later checks answer granted. Made by the program or the
// test, owned by the engine.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/scene/Service.h"

namespace engine {

enum class PermissionAnswer : uint8_t { Denied, Granted, ShouldAsk };
// "denied", "granted", "should-ask".
const char* ToString(PermissionAnswer a);
bool ParsePermissionAnswer(std::string_view text, PermissionAnswer& out);

class PermissionService : public Service {
 public:
  PermissionAnswer Check(std::string_view permission);
  PermissionAnswer Request(std::string_view permission);

 protected:
  explicit PermissionService(Engine& engine) : engine_(engine) {}
  virtual PermissionAnswer DoCheck(std::string_view permission) = 0;
  virtual PermissionAnswer DoRequest(std::string_view permission) = 0;

 private:
  Engine& engine_;
};

class ScriptedPermissionService : public PermissionService {
 public:
  explicit ScriptedPermissionService(Engine& engine) : PermissionService(engine) {}

  // The permission is granted in the system (settings, an earlier run); checks answer granted.
  void SetGranted(std::string_view permission, bool granted);
  // What a check answers while the permission is not granted (denied by default).
  void SetCheckAnswer(std::string_view permission, PermissionAnswer answer);
  // What the user answers the next requests (denied by default).
  void SetUserAnswer(std::string_view permission, PermissionAnswer answer);
  // Lists used in order, the last answer repeating (an empty list: denied).
  void SetCheckAnswers(std::string_view permission, std::vector<PermissionAnswer> answers);
  void SetUserAnswers(std::string_view permission, std::vector<PermissionAnswer> answers);
  int RequestCount(std::string_view permission) const;

 protected:
  PermissionAnswer DoCheck(std::string_view permission) override;
  PermissionAnswer DoRequest(std::string_view permission) override;

 private:
  struct State {
    bool granted = false;
    std::vector<PermissionAnswer> check;
    std::vector<PermissionAnswer> user;
    size_t checks = 0;  // positions in the lists
    size_t asked = 0;
    int requests = 0;
  };
  static PermissionAnswer Nth(const std::vector<PermissionAnswer>& answers, size_t n);
  State& At(std::string_view permission);
  std::map<std::string, State, std::less<>> states_;
};

}  // namespace engine
