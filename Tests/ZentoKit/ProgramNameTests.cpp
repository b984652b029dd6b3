/*
 * Checks the name under which the kit presents the running program in a gateway request header, in
 * sign-in, in the credits store and in feedback. The name depends on the executable, so the parent
 * test places this binary under another file name and runs it as a child process. An environment
 * variable selects the child's mode, and a gtest filter limits it to the probe. The child prints
 * its findings as one marked line of JSON, which the parent parses and compares.
 */
#include "CreditsTestHome.hpp"

#include "Platform/Bundle.hpp"
#include "Platform/HTTPClient.hpp"
#include "Support/LoopbackHTTPPeer.hpp"
#include "Support/TestSupport.hpp"
#include "ZentoKit/Cloud/ZentoCreditsAccountManager.hpp"
#include "ZentoKit/Cloud/ZentoCreditsAccountStore.hpp"
#include "ZentoKit/Cloud/ZentoFeedbackService.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <iostream>

using zentokit::ZentoCreditsAccountManager;
using zentotest::ScriptedReply;

namespace {

// Set for the child run of this binary under a long file name: "file" leaves
// the main bundle as it is, "registered" registers the desktop's name first.
constexpr const char* kProbeVariable = "ZENTO_PROGRAM_NAME_PROBE";
// Marks the result among gtest's own output; the parent searches for this exact text and reads
// what follows it.
constexpr std::string_view kProbeLine = "program-name-probe: ";

using ProgramNameProbe = zentotest::CreditsTestHome;

} // namespace

// Not a test of its own: the child of the test below, which prints what the
// kit calls this program on the gateway, in sign-in and in the credits store.
TEST_F(ProgramNameProbe, PrintsWhatTheKitCallsThisProgram) {
    const char* mode = std::getenv(kProbeVariable);
    if (mode == nullptr) GTEST_SKIP() << "runs only as the child of ProgramName tests";
    // Registration comes before the manager, the request and the store exist, so every name
    // collected below is read after it.
    if (std::string(mode) == "registered") platform::Bundle::registerMainApplication("ZentoQuarn");

    zentotest::LoopbackHTTPPeer gateway;
    gateway.script("/v1/me", ScriptedReply::json(200, R"({"email": "dev@example.com", "available_micros": 1})"));
    auto manager = std::make_shared<ZentoCreditsAccountManager>(home / "account", std::nullopt, gateway.baseURL(), &client);
    zentotest::runAwaitable(manager->saveToken("tok"));
    zentotest::runAwaitable(manager->fetchProfile());
    const auto requests = gateway.requests();
    // Guards the requests[0] access below, and shows that saving the token sent nothing to the
    // gateway.
    ASSERT_EQ(requests.size(), 1u);

    const zentokit::ZentoCreditsAccountStore store(manager);
    const nlohmann::json seen{
        {"header", platform::headerValue(requests[0].headers, "X-Tarvix-App").value_or("")},
        {"signInClient", ZentoCreditsAccountManager::currentAppHeader()},
        {"storeName", store.currentAppName()},
        {"feedbackName", zentokit::ZentoFeedbackService::resolvedCurrentAppName(platform::Bundle::main(), "Kelvane")},
    };
    // dump() without an indent keeps the JSON on one line and escapes newlines inside strings, so
    // the parent can read up to the next newline.
    std::cout << kProbeLine << seen.dump() << std::endl;
}

TEST(ProgramName, ALongFileNameIsNeverCutAndARegisteredNameComesFirst) {
    // 32 bytes: the kernel's `comm` would keep 15 of them.
    const std::string longName = "zentokit-tests-with-a-long-name";
    zentotest::TempDir folder;
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    const auto program = folder / longName;
    std::error_code linked;
    // A symbolic link would not do, as /proc/self/exe would resolve to the original name. A hard
    // link cannot cross file systems, hence the copy when linking fails.
    std::filesystem::create_hard_link(self, program, linked);
    if (linked) std::filesystem::copy_file(self, program);

    const auto probe = [&](const std::string& mode) {
        zentotest::ProgramOptions options;
        options.environment[kProbeVariable] = mode;
        const auto run = zentotest::runProgram(program.string(),
                                               {"--gtest_filter=ProgramNameProbe.PrintsWhatTheKitCallsThisProgram"}, options);
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        const auto at = run.out.find(kProbeLine);
        if (at == std::string::npos) {
            // ASSERT macros need a void function, so the failure is recorded and an empty object
            // returned; the caller's value() defaults then fail its checks without throwing.
            ADD_FAILURE() << "no probe line in: " << run.out;
            return nlohmann::json::object();
        }
        const auto start = at + kProbeLine.size();
        return nlohmann::json::parse(run.out.substr(start, run.out.find('\n', start) - start));
    };

    for (const auto& [mode, name] : {std::pair<std::string, std::string>{"file", longName}, {"registered", "ZentoQuarn"}}) {
        SCOPED_TRACE(mode);
        const auto seen = probe(mode);
        const std::string header = seen.value("header", "");
        // The slash forces a match on the whole name: one cut to 15 bytes would give
        // "zentokit-tests-/" and fail.
        EXPECT_TRUE(header.starts_with(name + "/")) << header;
        EXPECT_EQ(seen.value("signInClient", ""), header);
        EXPECT_EQ(seen.value("storeName", ""), name);
        EXPECT_EQ(seen.value("feedbackName", ""), name);
    }
}
