#pragma once

#include "Support/TestSupport.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace zentotest {

// A temporary home folder for one test: the other tools' files live in it, and
// sites without a folder of their own are placed at it.
struct ImportFixtureHome {
    TempDir home;
    ScopedEnvironment environment{{{"HOME", std::optional<std::string>(home.path().string())}}};

    std::filesystem::path operator/(const std::string& relative) const { return home.path() / relative; }

    // A project folder holding the given (empty) files.
    void project(const std::string& relative, const std::vector<std::string>& files = {}) const {
        std::filesystem::create_directories(home.path() / relative);
        for (const auto& file : files) {
            std::filesystem::create_directories((home.path() / relative / file).parent_path());
            writeFile(home.path() / relative / file, "");
        }
    }
};

} // namespace zentotest
