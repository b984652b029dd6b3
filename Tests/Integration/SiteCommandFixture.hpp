#pragma once

#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

// A temporary user with an empty product folder, for running `zentoquarn`
// commands against the registry files.
class SiteCommandFixture : public ::testing::Test {
protected:
    zentotest::TempDir home;

    std::filesystem::path productFolder() const { return home.path() / ".local/share/Kelvane/ZentoQuarn"; }
    std::filesystem::path sitesFile() const { return productFolder() / "sites.json"; }
    std::filesystem::path settingsFile() const { return productFolder() / "settings.json"; }
    std::filesystem::path certificate(const std::string& host) const {
        return productFolder() / "certs/sites" / (host + ".crt");
    }

    // A project folder below the home folder, with the given files (relative path -> contents).
    std::filesystem::path makeProject(const std::string& relative,
                                      const std::vector<std::pair<std::string, std::string>>& files = {}) {
        auto folder = home.path() / relative;
        std::filesystem::create_directories(folder);
        for (const auto& [name, contents] : files) {
            zentotest::writeFile(folder / name, contents);
        }
        return folder;
    }

    zentotest::ProgramResult run(const std::vector<std::string>& args,
                                 const std::optional<std::filesystem::path>& in = std::nullopt) {
        zentotest::ProgramOptions options;
        options.workingDirectory = in;
        return zentotest::runCLI(home.path(), args, options);
    }

    // Runs a command that must succeed and returns its standard output.
    std::string ok(const std::vector<std::string>& args,
                   const std::optional<std::filesystem::path>& in = std::nullopt) {
        auto result = run(args, in);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err, "");
        return result.out;
    }

    nlohmann::json sites() const { return nlohmann::json::parse(zentotest::readFile(sitesFile())).at("sites"); }
    nlohmann::json settings() const { return nlohmann::json::parse(zentotest::readFile(settingsFile())); }
    nlohmann::json parkedFolders() const {
        return nlohmann::json::parse(zentotest::readFile(sitesFile())).at("parkedFolders");
    }
};
