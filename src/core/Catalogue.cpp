#include "core/Catalogue.h"

#include "platform/base/Files.h"
#include "platform/base/Value.h"

namespace guide {

engine::Result<NameTable> ReadCatalogue(std::string_view text, std::string_view origin) {
  const std::string where(origin);
  auto doc = engine::Value::ParseJson(text, origin);
  if (!doc) return engine::Error{doc.error()};
  const engine::Value* format = doc->Find("format");
  if (!format || !format->IsString() || format->AsString() != "guide-catalogue") {
    return engine::Error{where + ": not a scenic-spot catalogue (\"format\" is not \"guide-catalogue\")"};
  }
  const engine::Value* version = doc->Find("version");
  if (!version || !version->IsNumber() || version->AsNumber() != 1) {
    return engine::Error{where + ": catalogue version " + (version ? version->Dump() : std::string("none")) +
                         " is not supported (this build reads version 1)"};
  }
  const engine::Value* spots = doc->Find("spots");
  if (!spots || !spots->IsArray()) return engine::Error{where + ": needs a list \"spots\""};
  NameTable table;
  size_t i = 0;
  for (const engine::Value& spot : spots->AsArray()) {
    const std::string place = where + ": spots[" + std::to_string(i++) + "]";
    const engine::Value* key = spot.Find("key");
    const engine::Value* name = spot.Find("name");
    if (!key || !key->IsString() || key->AsString().empty()) return engine::Error{place + ": no \"key\""};
    if (!name || !name->IsString() || name->AsString().empty()) {
      return engine::Error{place + " \"" + key->AsString() + "\": no \"name\""};
    }
    if (!table.Add(key->AsString(), name->AsString())) {
      return engine::Error{place + ": the key \"" + key->AsString() + "\" is given twice"};
    }
  }
  return table;
}

engine::Result<NameTable> ReadCatalogueFile(const std::string& path) {
  auto bytes = engine::files::ReadAll(path);
  if (!bytes) return engine::Error{bytes.error()};
  return ReadCatalogue(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), path);
}

}  // namespace guide
