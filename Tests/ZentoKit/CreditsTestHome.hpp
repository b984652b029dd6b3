#pragma once

#include "Platform/HTTPClient.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

namespace zentotest {

// Temporary HOME and XDG folders, with no account folder or gateway address
// taken from the environment, and an HTTP client for the account's calls.
class CreditsTestHome : public ::testing::Test {
protected:
    TempDir home;
    ScopedEnvironment environment{{{"HOME", home.path().string()},
                                   {"XDG_CONFIG_HOME", (home / "config").string()},
                                   {"XDG_DATA_HOME", (home / "data").string()},
                                   {"KELVANE_API_URL", std::nullopt},
                                   {"KELVANE_ACCOUNT_DIR", std::nullopt},
                                   {"RANKELLE_ACCOUNT_DIR", std::nullopt}}};
    platform::HTTPClient client;
};

} // namespace zentotest
