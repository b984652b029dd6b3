/*
 * Checks the provider names, default endpoints and models, the JSON form of the client
 * configuration and the localized error texts, without any network traffic. The raw provider names
 * link the parts: the strings that convert to and from the enum are the ones the JSON form
 * carries. Values that depend on the setting are not spelled out here; the gateway address comes
 * from an environment variable set for the test, and the portal host is asked from the account
 * manager.
 */
#include "ZentoKit/Cloud/ZentoAIClientError.hpp"
#include "ZentoKit/Cloud/ZentoAIConfig.hpp"
#include "ZentoKit/Cloud/ZentoAIProvider.hpp"
#include "ZentoKit/Cloud/ZentoCreditsAccountManager.hpp"

#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using nlohmann::json;
using zentokit::ZentoAIClientError;
using zentokit::ZentoAIConfig;
using zentokit::ZentoAIProvider;
using zentokit::ZentoLanguage;

TEST(AIProvider, RawValuesAreExactAndOrdered) {
    // An ASSERT, because the loop below indexes the list up to 2.
    ASSERT_EQ(zentokit::allAIProviders.size(), 3u);
    const char* names[] = {"ollamaLocal", "openAI", "kelvaneCredits"};
    for (std::size_t i = 0; i < 3; ++i) {
        // Checked in both directions, and against the position in the list, so a renamed or a
        // reordered provider fails.
        EXPECT_EQ(zentokit::rawValue(zentokit::allAIProviders[i]), names[i]);
        EXPECT_EQ(zentokit::aiProviderFromRawValue(names[i]), zentokit::allAIProviders[i]);
    }
    // The match is exact: "openai" is not "openAI", and an unknown name gives nullopt rather than
    // a default provider.
    EXPECT_EQ(zentokit::aiProviderFromRawValue("openai"), std::nullopt);
    EXPECT_EQ(zentokit::aiProviderFromRawValue(""), std::nullopt);
}

TEST(AIProvider, DefaultsAndTheGatewayAddressInForce) {
    zentotest::TempDir home;
    zentotest::ScopedEnvironment environment{{{"HOME", home.path().string()},
                                              {"XDG_CONFIG_HOME", (home / "config").string()},
                                              {"KELVANE_API_URL", " http://127.0.0.1:9/ "}}};
    EXPECT_EQ(zentokit::defaultEndpoint(ZentoAIProvider::ollamaLocal), "http://127.0.0.1:11434/api/chat");
    const std::string openAI = zentokit::defaultEndpoint(ZentoAIProvider::openAI);
    EXPECT_TRUE(openAI.starts_with("https://") && openAI.ends_with("/v1/chat/completions")) << openAI;
    EXPECT_EQ(zentokit::defaultModel(ZentoAIProvider::ollamaLocal), "llama3.2");
    EXPECT_EQ(zentokit::defaultModel(ZentoAIProvider::openAI), "gpt-4o-mini");

    const auto gateway = ZentoAIConfig::make(ZentoAIProvider::kelvaneCredits);
    // The variable has blanks around it and a slash at its end. Both are gone before the path is
    // added, so there is no double slash after the port.
    EXPECT_EQ(gateway.endpointURL, "http://127.0.0.1:9/v1/ai/chat/completions");
    EXPECT_EQ(gateway.model, "kelvane-auto");
    // Present values are kept, empty ones too.
    const auto empty = ZentoAIConfig::make(ZentoAIProvider::kelvaneCredits, "", "");
    EXPECT_EQ(empty.endpointURL, "");
    EXPECT_EQ(empty.model, "");
    EXPECT_NE(zentokit::displayName(ZentoAIProvider::kelvaneCredits)
                  .find(zentokit::ZentoCreditsAccountManager::portalHost()),
              std::string::npos);
}

TEST(AIConfig, JSONFormIsStrict) {
    const ZentoAIConfig config{ZentoAIProvider::openAI, "http://h/v1", "m"};
    EXPECT_EQ(json(config), json::parse(R"({"provider": "openAI", "endpointURL": "http://h/v1", "model": "m"})"));
    // Strict about the members it needs, but an unknown one is ignored.
    EXPECT_EQ(json::parse(R"({"provider": "openAI", "endpointURL": "http://h/v1", "model": "m", "extra": 1})")
                  .get<ZentoAIConfig>(),
              config);
    // In order: a provider in the wrong case, a missing model, a number for the address, a null
    // provider, and an array in place of the object. The base class json::exception covers the
    // library's errors for wrong types and for missing members alike.
    for (const char* bad : {
             R"({"provider": "OpenAI", "endpointURL": "e", "model": "m"})",
             R"({"provider": "openAI", "endpointURL": "e"})",
             R"({"provider": "openAI", "endpointURL": 5, "model": "m"})",
             R"({"provider": null, "endpointURL": "e", "model": "m"})",
             R"(["openAI"])",
         }) {
        EXPECT_THROW(json::parse(bad).get<ZentoAIConfig>(), json::exception) << bad;
    }
}

TEST(AIClientError, TextsTrimTheirPayloads) {
    const auto en = ZentoLanguage::en;
    const auto tr = ZentoLanguage::tr;
    const std::string portal = zentokit::ZentoCreditsAccountManager::portalHost();

    const auto named = ZentoAIClientError::appBudgetExceeded("  Pixa ", std::nullopt);
    EXPECT_TRUE(named.localizedDescription(en).starts_with("Pixa reached its Kelvane credit spending limit."));
    EXPECT_NE(named.localizedDescription(en).find(portal + "/en/usage"), std::string::npos);
    EXPECT_TRUE(named.localizedDescription(tr).starts_with("Pixa için"));
    // An absent app name and a blank one give the same text, which speaks of "This app" instead of
    // leaving a gap.
    for (const auto& app : {std::optional<std::string>(), std::optional<std::string>(" \n")}) {
        const auto unnamed = ZentoAIClientError::appBudgetExceeded(app, "  cap  ");
        EXPECT_TRUE(unnamed.localizedDescription(en).starts_with("This app reached"));
        // A detail is trimmed and put in brackets at the end: "  cap  " becomes "(cap)".
        EXPECT_TRUE(unnamed.localizedDescription(en).ends_with("local Ollama. (cap)"));
        EXPECT_TRUE(unnamed.localizedDescription(tr).starts_with("Bu uygulama için"));
    }

    const auto credits = ZentoAIClientError::insufficientCredits(" top up ");
    EXPECT_EQ(credits.localizedDescription(en), "Insufficient Kelvane Credits. Top up at " + portal +
                                                    "/en/credits or switch to your own API key / local Ollama. (top up)");
    // A blank detail is dropped together with its brackets.
    EXPECT_TRUE(ZentoAIClientError::insufficientCredits("   ").localizedDescription(en).ends_with("local Ollama."));
    EXPECT_TRUE(ZentoAIClientError::insufficientCredits("x").localizedDescription(tr).ends_with("geçebilirsiniz. (x)"));

    // Unlike the details above, an empty HTTP message keeps its place, so the text ends with a
    // colon and a blank in both languages.
    EXPECT_EQ(ZentoAIClientError::httpError(500, "").localizedDescription(en), "HTTP 500: ");
    EXPECT_EQ(ZentoAIClientError::httpError(500, "").localizedDescription(tr), "HTTP 500: ");
    EXPECT_EQ(ZentoAIClientError::invalidEndpoint().localizedDescription(tr), "Geçersiz AI uç noktası adresi.");
    EXPECT_STREQ(ZentoAIClientError::emptyResponse().what(), "Provider returned an empty response.");
    // The status takes part in the comparison, so tests can compare whole errors instead of their
    // texts.
    EXPECT_NE(ZentoAIClientError::httpError(500, "a"), ZentoAIClientError::httpError(501, "a"));
}
