// The scenic-spot catalogue as content: the file that lists a city's spots, their display names
// and their order ("catalogue.json" beside the AR scene that has one target per spot). The AR
// scene's authoring script writes both from the city's list of spots, so the scene and the
// catalogue always name the same spots.
//
//   {"format": "guide-catalogue", "version": 1, "city": "南宁",
//    "spots": [{"key": "huayuhu", "name": "花雨湖生态休闲旅游区"}, ...]}
//
// API::LoadModel_NameDic fills API::Model_NameDic from it; tools and tests read it with
// ReadCatalogue. Free functions, no state.
#pragma once

#include <string>
#include <string_view>

#include "core/API.h"
#include "platform/base/Result.h"

namespace guide {

// The name of the text resource that holds the catalogue, and of its file in the scene folder.
inline constexpr const char* kCatalogueResource = "catalogue";
inline constexpr const char* kCatalogueFile = "catalogue.json";

// The rows of a catalogue text, in order. An error names `origin` and what is wrong: not JSON,
// another format or version, a spot without a key or a name, a key given twice.
engine::Result<NameTable> ReadCatalogue(std::string_view text, std::string_view origin);
// The same from a file.
engine::Result<NameTable> ReadCatalogueFile(const std::string& path);

}  // namespace guide
