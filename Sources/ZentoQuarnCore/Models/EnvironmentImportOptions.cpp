/*
 * Maps the two import modes to their text names and back. Parsing compares against `rawValue` for
 * each listed mode, so the names are spelled out in one place only.
 */
#include "ZentoQuarnCore/Models/EnvironmentImportOptions.hpp"

namespace zentoquarn {

std::string_view rawValue(ImportTLDMode mode) {
    return mode == ImportTLDMode::preserveOriginal ? "preserveOriginal" : "convertToPrimaryTLD";
}

std::string_view rawValue(ImportHTTPSMode mode) {
    switch (mode) {
    case ImportHTTPSMode::preserveOriginal:
        return "preserveOriginal";
    case ImportHTTPSMode::enableForAll:
        return "enableForAll";
    case ImportHTTPSMode::disableForAll:
        return "disableForAll";
    }
    // Reached only by a value outside the enumerators. With no `default` label, compilers can warn
    // when a new mode lacks a case.
    return {};
}

std::optional<ImportTLDMode> importTLDModeFromRawValue(std::string_view raw) {
    for (ImportTLDMode mode : allImportTLDModes) {
        if (rawValue(mode) == raw) {
            return mode;
        }
    }
    return std::nullopt;
}

std::optional<ImportHTTPSMode> importHTTPSModeFromRawValue(std::string_view raw) {
    for (ImportHTTPSMode mode : allImportHTTPSModes) {
        if (rawValue(mode) == raw) {
            return mode;
        }
    }
    return std::nullopt;
}

} // namespace zentoquarn
