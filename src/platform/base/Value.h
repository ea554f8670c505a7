// An authored value: the tree of a scene file, a template or a scenario, read from JSON.
//
// The engine's own document type, so that app code and component registrations never see the
// JSON library. Objects keep their members in authored order. Immutable once parsed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/base/Result.h"

namespace engine {

class Value {
 public:
  enum class Type { Null, Bool, Number, String, Array, Object };
  using Array = std::vector<Value>;
  using Member = std::pair<std::string, Value>;
  using Object = std::vector<Member>;

  Value() = default;
  Value(std::nullptr_t) {}                         // NOLINT
  Value(bool b) : data_(b) {}                      // NOLINT
  Value(double d) : data_(d) {}                    // NOLINT
  Value(int i) : data_(static_cast<double>(i)) {}  // NOLINT
  Value(std::string s) : data_(std::move(s)) {}    // NOLINT
  Value(const char* s) : data_(std::string(s)) {}  // NOLINT
  Value(Array a) : data_(std::move(a)) {}          // NOLINT
  Value(Object o) : data_(std::move(o)) {}         // NOLINT

  // Parses JSON text; the error names `source` and the line and column.
  static Result<Value> ParseJson(std::string_view text, std::string_view source);
  static Result<Value> ReadJsonFile(const std::string& path);

  Type type() const { return static_cast<Type>(data_.index()); }
  bool IsNull() const { return type() == Type::Null; }
  bool IsBool() const { return type() == Type::Bool; }
  bool IsNumber() const { return type() == Type::Number; }
  bool IsString() const { return type() == Type::String; }
  bool IsArray() const { return type() == Type::Array; }
  bool IsObject() const { return type() == Type::Object; }

  bool AsBool() const { return std::get<bool>(data_); }
  double AsNumber() const { return std::get<double>(data_); }
  const std::string& AsString() const { return std::get<std::string>(data_); }
  const Array& AsArray() const { return std::get<Array>(data_); }
  const Object& AsObject() const { return std::get<Object>(data_); }

  // Member lookup on an object; nullptr when absent or when this is not an object.
  const Value* Find(std::string_view key) const;
  size_t Size() const;

  std::string Dump() const;
  static const char* TypeName(Type t);

 private:
  std::variant<std::nullptr_t, bool, double, std::string, Array, Object> data_;
};

}  // namespace engine
