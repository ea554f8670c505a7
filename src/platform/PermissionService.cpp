/*
 * Answers permission questions and leaves a trace of each answer. Check and Request hand the
 * question to DoCheck and DoRequest, then emit the result. The scripted service answers from one
 * State per permission name, which its setters fill and its requests update.
 */
#include "platform/PermissionService.h"

namespace engine {

const char* ToString(PermissionAnswer a) {
  switch (a) {
    case PermissionAnswer::Denied: return "denied";
    case PermissionAnswer::Granted: return "granted";
    case PermissionAnswer::ShouldAsk: return "should-ask";
  }
  return "?";
}

PermissionAnswer PermissionService::Check(std::string_view permission) {
  const PermissionAnswer a = DoCheck(permission);
  engine_.GetTrace().Emit("permission.check",
                          {TraceField("permission", std::string(permission)), TraceField("answer", ToString(a))});
  return a;
}

PermissionAnswer PermissionService::Request(std::string_view permission) {
  const PermissionAnswer a = DoRequest(permission);
  engine_.GetTrace().Emit("permission.request",
                          {TraceField("permission", std::string(permission)), TraceField("answer", ToString(a))});
  return a;
}

// Creates a default State on first use, so even a check of an unknown name adds an entry.
ScriptedPermissionService::State& ScriptedPermissionService::At(std::string_view permission) {
  auto it = states_.find(permission);
  if (it == states_.end()) it = states_.emplace(std::string(permission), State{}).first;
  return it->second;
}

void ScriptedPermissionService::SetGranted(std::string_view permission, bool granted) { At(permission).granted = granted; }

void ScriptedPermissionService::SetCheckAnswer(std::string_view permission, PermissionAnswer answer) {
  At(permission).check = answer;
}

void ScriptedPermissionService::SetUserAnswer(std::string_view permission, PermissionAnswer answer) {
  At(permission).user = answer;
}

// Looks up without At, so asking for the count of an unknown name gives 0 and adds nothing.
int ScriptedPermissionService::RequestCount(std::string_view permission) const {
  auto it = states_.find(permission);
  return it == states_.end() ? 0 : it->second.requests;
}

// A grant outranks the scripted check answer.
PermissionAnswer ScriptedPermissionService::DoCheck(std::string_view permission) {
  const State& s = At(permission);
  return s.granted ? PermissionAnswer::Granted : s.check;
}

PermissionAnswer ScriptedPermissionService::DoRequest(std::string_view permission) {
  State& s = At(permission);
  // Counted before the grant test, so requests for an already granted permission count too.
  ++s.requests;
  if (s.granted) return PermissionAnswer::Granted;
  // A granted answer sticks. With check Denied and user Granted, Check gives Denied, Request gives
  // Granted, and the next Check gives Granted.
  if (s.user == PermissionAnswer::Granted) s.granted = true;
  return s.user;
}

}  // namespace engine
