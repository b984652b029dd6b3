#include "ZentoQuarnCLI/ZentoQuarnCLIRunner.hpp"

#include <algorithm>

namespace zentoquarn {

ZentoQuarnCLIRunner::ZentoQuarnCLIRunner() : tlsManager(std::nullopt, tlsIdentityCacheEntries) {}

std::optional<std::string> ZentoQuarnCLIRunner::value(const std::string& flag, const CommandArguments& args) {
    auto it = std::find(args.begin(), args.end(), flag);
    if (it == args.end() || std::next(it) == args.end()) {
        return std::nullopt;
    }
    return *std::next(it);
}

std::vector<std::string> ZentoQuarnCLIRunner::allValues(const std::string& flag, const CommandArguments& args) {
    std::vector<std::string> values;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == flag && i + 1 < args.size()) {
            values.push_back(args[i + 1]);
            ++i;
        }
    }
    return values;
}

std::optional<std::string> ZentoQuarnCLIRunner::firstPositionalArg(const CommandArguments& args,
                                                                   const std::set<std::string>& flagsWithValues) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (flagsWithValues.contains(args[i])) {
            ++i;
            continue;
        }
        if (!args[i].starts_with("-")) {
            return args[i];
        }
    }
    return std::nullopt;
}

bool ZentoQuarnCLIRunner::hasFlag(const std::string& flag, const CommandArguments& args) {
    return std::find(args.begin(), args.end(), flag) != args.end();
}

} // namespace zentoquarn
