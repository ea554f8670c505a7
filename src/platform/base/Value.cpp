#include "platform/base/Value.h"

#include <cmath>
#include <cstdint>
#include <exception>
#include <nlohmann/json.hpp>

#include "platform/base/FastJson.h"
#include "platform/base/Files.h"

namespace engine {

namespace {

template <class Json>
Value FromJson(const Json& j) {
  switch (j.type()) {
    case nlohmann::json::value_t::boolean:
      return Value(j.template get<bool>());
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
      return Value(j.template get<double>());
    case nlohmann::json::value_t::string:
      return Value(j.template get<std::string>());
    case nlohmann::json::value_t::array: {
      Value::Array a;
      a.reserve(j.size());
      for (const auto& e : j) a.push_back(FromJson(e));
      return Value(std::move(a));
    }
    case nlohmann::json::value_t::object: {
      Value::Object o;
      o.reserve(j.size());
      for (const auto& [k, v] : j.items()) o.emplace_back(k, FromJson(v));
      return Value(std::move(o));
    }
    default:
      return Value();
  }
}

nlohmann::ordered_json ToJson(const Value& v) {
  switch (v.type()) {
    case Value::Type::Bool:
      return v.AsBool();
    case Value::Type::Number: {
      // Whole numbers as integers: 160, not 160.0.
      const double d = v.AsNumber();
      if (d == std::floor(d) && std::fabs(d) < 9007199254740992.0) return static_cast<int64_t>(d);
      return d;
    }
    case Value::Type::String:
      return v.AsString();
    case Value::Type::Array: {
      auto a = nlohmann::ordered_json::array();
      for (const auto& e : v.AsArray()) a.push_back(ToJson(e));
      return a;
    }
    case Value::Type::Object: {
      auto o = nlohmann::ordered_json::object();
      for (const auto& [k, e] : v.AsObject()) o[k] = ToJson(e);
      return o;
    }
    default:
      return nullptr;
  }
}

// Line and column of a byte offset, for error messages.
std::string Where(std::string_view text, size_t offset) {
  size_t line = 1, col = 1;
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      col = 1;
    } else {
      ++col;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(col);
}

// Deepest nesting of arrays and objects a document may have: authored files stay far below it,
// and the conversion below recurses once per level.
constexpr int kMaxDepth = 256;

// The first place where the nesting goes deeper than kMaxDepth, or npos.
size_t TooDeepAt(std::string_view text) {
  int depth = 0;
  bool inString = false, escaped = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inString = false;
      continue;
    }
    if (c == '"')
      inString = true;
    else if (c == '[' || c == '{') {
      if (++depth > kMaxDepth) return i;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return std::string_view::npos;
}

}  // namespace

Result<Value> Value::ParseJson(std::string_view text, std::string_view source) {
  if (const size_t at = TooDeepAt(text); at != std::string_view::npos) {
    return Error{std::string(source) + ": nested deeper than " + std::to_string(kMaxDepth) + " levels at " +
                 Where(text, at)};
  }
  // Well-formed text takes the fast path; the library reads the rest and names what is wrong.
  if (auto fast = ParseWellFormedJson(text)) return std::move(*fast);
  // ordered_json keeps members in authored order.
  nlohmann::ordered_json j;
  try {
    j = nlohmann::ordered_json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::parse_error& e) {
    std::string msg = std::string(source) + ": not valid JSON at " + Where(text, e.byte == 0 ? 0 : e.byte - 1);
    return Error{msg};
  } catch (const nlohmann::json::out_of_range&) {
    // A number beyond the range of a double (1e400): the reader says where only in its text.
    return Error{std::string(source) + ": a number is out of range"};
  } catch (const std::exception& e) {
    // Whatever else the reader throws stays at this boundary: callers get an error, never an
    // exception.
    return Error{std::string(source) + ": not readable as JSON (" + e.what() + ")"};
  }
  return FromJson(j);
}

Result<Value> Value::ReadJsonFile(const std::string& path) {
  auto text = files::ReadText(path);
  if (!text) return Error{text.error()};
  return ParseJson(*text, path);
}

const Value* Value::Find(std::string_view key) const {
  if (!IsObject()) return nullptr;
  for (const auto& [k, v] : AsObject()) {
    if (k == key) return &v;
  }
  return nullptr;
}

size_t Value::Size() const {
  if (IsArray()) return AsArray().size();
  if (IsObject()) return AsObject().size();
  return 0;
}

std::string Value::Dump() const { return ToJson(*this).dump(); }

const char* Value::TypeName(Type t) {
  switch (t) {
    case Type::Null:
      return "null";
    case Type::Bool:
      return "a boolean";
    case Type::Number:
      return "a number";
    case Type::String:
      return "a string";
    case Type::Array:
      return "an array";
    case Type::Object:
      return "an object";
  }
  return "?";
}

}  // namespace engine
