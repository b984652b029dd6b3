#pragma once

#include "Fuzz/FuzzCheck.hpp"
#include "ZentoQuarnCore/Models/ParsedVirtualHostRecord.hpp"

#include <vector>

namespace zentofuzz {

// What the importer relies on in every virtual host a configuration parser reads.
inline void checkVirtualHosts(const std::vector<zentoquarn::ParsedVirtualHostRecord>& records) {
    for (const auto& record : records) {
        check(!record.serverName.empty() && record.serverName.find('.') != std::string::npos,
              "a virtual host's name holds a dot");
        for (const char c : record.serverName) {
            check(!(c >= 'A' && c <= 'Z'), "a virtual host's name is lower case");
        }
    }
}

} // namespace zentofuzz
