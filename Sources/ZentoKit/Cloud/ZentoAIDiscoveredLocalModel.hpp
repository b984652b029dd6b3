#pragma once

#include "ZentoKit/Cloud/ZentoAIModelCatalogDocument.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentokit {

// A model installed in a local runtime (Ollama or LM Studio), tied to its
// catalog entry where there is one. Made only by the registry's discovery.
struct ZentoAIDiscoveredLocalModel {
    std::string id;         // "ollama/<name>" or "lmstudio/<id>"
    std::string providerId; // "ollama" or "lmstudio"
    std::string apiModelId; // the name as the runtime reports it
    std::string displayName;
    std::optional<std::int64_t> sizeBytes;
    std::optional<ZentoAIModelSpec> catalogMatch;

    bool operator==(const ZentoAIDiscoveredLocalModel&) const = default;
};

} // namespace zentokit
