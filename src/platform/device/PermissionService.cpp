/*
 * Passes permission questions to the virtual DoCheck and DoRequest and traces each answer, then
 * has the scripted service answer them from per-permission state. Check and Request emit their
 * event after the answer is known, since the event carries it. In the scripted service, checks and
 * requests step through separate answer lists but share one granted flag, which overrides both.
 */
#include "platform/device/PermissionService.h"

#include "platform/scene/Engine.h"

namespace engine {

const char* ToString(PermissionAnswer a) {
  switch (a) {
    case PermissionAnswer::Denied:
      return "denied";
    case PermissionAnswer::Granted:
      return "granted";
    case PermissionAnswer::ShouldAsk:
      return "should-ask";
  }
  return "?";
}

// Compares against ToString, so the two spellings cannot drift apart. The match is exact, and an
// unknown text leaves out untouched.
bool ParsePermissionAnswer(std::string_view text, PermissionAnswer& out) {
  for (auto a : {PermissionAnswer::Denied, PermissionAnswer::Granted, PermissionAnswer::ShouldAsk}) {
    if (text == ToString(a)) {
      out = a;
      return true;
    }
  }
  return false;
}

PermissionAnswer PermissionService::Check(std::string_view permission) {
  const PermissionAnswer a = DoCheck(permission);
  engine_.GetTrace().Emit(kinds::kPermissionCheck,
                          {TraceField("permission", std::string(permission)), TraceField("answer", ToString(a))});
  return a;
}

PermissionAnswer PermissionService::Request(std::string_view permission) {
  const PermissionAnswer a = DoRequest(permission);
  engine_.GetTrace().Emit(kinds::kPermissionRequest,
                          {TraceField("permission", std::string(permission)), TraceField("answer", ToString(a))});
  return a;
}

// Creates the entry on first use, so even a plain check of an unknown permission adds one, not
// granted and with empty lists.
ScriptedPermissionService::State& ScriptedPermissionService::At(std::string_view permission) {
  auto it = states_.find(permission);
  if (it == states_.end()) it = states_.emplace(std::string(permission), State{}).first;
  return it->second;
}

void ScriptedPermissionService::SetGranted(std::string_view permission, bool granted) {
  At(permission).granted = granted;
}

void ScriptedPermissionService::SetCheckAnswer(std::string_view permission, PermissionAnswer answer) {
  SetCheckAnswers(permission, {answer});
}

void ScriptedPermissionService::SetUserAnswer(std::string_view permission, PermissionAnswer answer) {
  SetUserAnswers(permission, {answer});
}

void ScriptedPermissionService::SetCheckAnswers(std::string_view permission, std::vector<PermissionAnswer> answers) {
  State& s = At(permission);
  s.check = std::move(answers);
  s.checks = 0;
}

// Restarts the list at its first answer; the request count and the granted flag stay as they are.
void ScriptedPermissionService::SetUserAnswers(std::string_view permission, std::vector<PermissionAnswer> answers) {
  State& s = At(permission);
  s.user = std::move(answers);
  s.asked = 0;
}

// With two answers, n = 0 and 1 take them in turn and n = 5 takes index 1 again.
PermissionAnswer ScriptedPermissionService::Nth(const std::vector<PermissionAnswer>& answers, size_t n) {
  if (answers.empty()) return PermissionAnswer::Denied;
  return answers[n < answers.size() ? n : answers.size() - 1];
}

int ScriptedPermissionService::RequestCount(std::string_view permission) const {
  auto it = states_.find(permission);
  return it == states_.end() ? 0 : it->second.requests;
}

// The position moves on even while the permission is granted, so answers are used up behind the
// flag.
PermissionAnswer ScriptedPermissionService::DoCheck(std::string_view permission) {
  State& s = At(permission);
  const PermissionAnswer a = Nth(s.check, s.checks++);
  return s.granted ? PermissionAnswer::Granted : a;
}

// Counts every request, including those made when already granted. A granted answer sets the flag
// that DoCheck reads; it holds until SetGranted clears it.
PermissionAnswer ScriptedPermissionService::DoRequest(std::string_view permission) {
  State& s = At(permission);
  ++s.requests;
  const PermissionAnswer a = Nth(s.user, s.asked++);
  if (s.granted) return PermissionAnswer::Granted;
  if (a == PermissionAnswer::Granted) s.granted = true;
  return a;
}

}  // namespace engine
