#include "ZentoKit/Utilities/ZentoSemVer.hpp"

#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>

using zentokit::ZentoSemVer;
using zentokit::ZentoSemVerError;
using BumpKind = zentokit::ZentoVersionBumpKind;

TEST(ZentoSemVer, ParsingTable) {
    struct Case {
        const char* text;
        std::optional<ZentoSemVer> expected;
    };
    const Case cases[] = {
        {"1.2.3", ZentoSemVer(1, 2, 3)},        {"v1.2.3", ZentoSemVer(1, 2, 3)},
        {"V1.2.3", ZentoSemVer(1, 2, 3)},       {" 1.2.3\n", ZentoSemVer(1, 2, 3)},
        {"01.002.3", ZentoSemVer(1, 2, 3)},     {"+1.2.3", ZentoSemVer(1, 2, 3)},
        {"-0.0.0", ZentoSemVer(0, 0, 0)},       {"\u00A0v2.10.0\u2028", ZentoSemVer(2, 10, 0)},
        {"9223372036854775807.0.0", ZentoSemVer(std::numeric_limits<std::int64_t>::max(), 0, 0)},
        {"1.2", std::nullopt},                  {"1.2.3.4", std::nullopt},
        {"1..3", std::nullopt},                 {"1.2.3-beta", std::nullopt},
        {"1.2.3+build", std::nullopt},          {"1.2.-1", std::nullopt},
        {"vv1.2.3", std::nullopt},              {"", std::nullopt},
        {"1.2.3 ", ZentoSemVer(1, 2, 3)},       {"1. 2.3", std::nullopt},
        {"++1.2.3", std::nullopt},              {"9223372036854775808.0.0", std::nullopt},
        {"1.2.٣", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ZentoSemVer::parsing(c.text), c.expected) << c.text;
    }
}

TEST(ZentoSemVer, ConstructorClampsNegativesAndOrderingIsLexicographic) {
    EXPECT_EQ(ZentoSemVer(-1, -5, 2), ZentoSemVer(0, 0, 2));
    EXPECT_LT(ZentoSemVer(1, 9, 9), ZentoSemVer(2, 0, 0));
    EXPECT_LT(ZentoSemVer(2, 9, 0), ZentoSemVer(2, 10, 0));
    EXPECT_EQ(ZentoSemVer(2, 10, 0).description(), "2.10.0");
}

TEST(ZentoSemVer, ParseReportsTheTextAsPassed) {
    try {
        ZentoSemVer::parse(" 1.2");
        FAIL() << "expected an error";
    } catch (const ZentoSemVerError& error) {
        EXPECT_EQ(error.kind(), ZentoSemVerError::Kind::invalidFormat);
        EXPECT_STREQ(error.what(), "Invalid SemVer 2.0.0 string: ' 1.2' (expected MAJOR.MINOR.PATCH).");
    }
}

TEST(ZentoSemVer, TransitionTable) {
    struct Case {
        const char* from;
        const char* to;
        BumpKind kind;
        std::optional<ZentoSemVerError::Kind> error;
    };
    using E = ZentoSemVerError::Kind;
    const Case cases[] = {
        {"1.2.3", "1.2.4", BumpKind::patch, std::nullopt},
        {"1.2.3", "1.3.0", BumpKind::minor, std::nullopt},
        {"1.2.3", "2.0.0", BumpKind::major, std::nullopt},
        {"1.2.3", "1.2.3", BumpKind::build, std::nullopt},
        {"1.2.3", "1.2.2", BumpKind::patch, E::downgradeNotAllowed},
        {"1.2.3", "1.2.2", BumpKind::build, E::downgradeNotAllowed},
        {"1.2.3", "1.2.5", BumpKind::patch, E::multiStepJumpBlocked},
        {"1.2.3", "3.0.0", BumpKind::major, E::multiStepJumpBlocked},
        {"1.2.3", "1.3.1", BumpKind::minor, E::unexpectedBumpKind},
        {"1.2.3", "2.1.0", BumpKind::major, E::unexpectedBumpKind},
        {"1.2.3", "1.2.4", BumpKind::minor, E::unexpectedBumpKind},
        {"1.2.3", "1.2.3", BumpKind::patch, E::unexpectedBumpKind},
        {"1.2.3", "2.5.0", BumpKind::major, E::unexpectedBumpKind},
    };
    for (const auto& c : cases) {
        const auto from = ZentoSemVer::parse(c.from);
        const auto to = ZentoSemVer::parse(c.to);
        try {
            ZentoSemVer::validateTransition(from, to, c.kind);
            EXPECT_FALSE(c.error) << c.from << " -> " << c.to;
        } catch (const ZentoSemVerError& error) {
            ASSERT_TRUE(c.error) << c.from << " -> " << c.to << ": " << error.what();
            EXPECT_EQ(error.kind(), *c.error) << c.from << " -> " << c.to;
        }
    }
}

TEST(ZentoSemVer, ErrorDescriptions) {
    const auto v = [](const char* text) { return ZentoSemVer::parse(text); };
    auto describe = [](auto&& call) -> std::string {
        try {
            call();
        } catch (const ZentoSemVerError& error) {
            return error.what();
        }
        return "";
    };
    EXPECT_EQ(describe([&] { ZentoSemVer::validateTransition(v("1.2.3"), v("1.2.2"), BumpKind::patch); }),
              "Version downgrade blocked: 1.2.3 -> 1.2.2.");
    EXPECT_EQ(describe([&] { ZentoSemVer::validateTransition(v("1.2.3"), v("1.2.5"), BumpKind::patch); }),
              "Multi-step version jump blocked by Kelvane policy: 1.2.3 -> 1.2.5. Only +1 increments are permitted.");
    EXPECT_EQ(describe([&] { ZentoSemVer::validateTransition(v("1.2.3"), v("1.2.4"), BumpKind::minor); }),
              "Transition 1.2.3 -> 1.2.4 does not match requested 'minor' bump.");
}

TEST(ZentoSemVer, BumpingPastTheLargestNumberIsReportedNotWrapped) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(ZentoSemVer(1, 2, 3).bumped(BumpKind::minor), ZentoSemVer(1, 3, 0));
    EXPECT_EQ(ZentoSemVer(max, 0, 0).bumped(BumpKind::build), ZentoSemVer(max, 0, 0));
    EXPECT_EQ(ZentoSemVer(max, 1, 1).bumped(BumpKind::patch), ZentoSemVer(max, 1, 2));
    try {
        ZentoSemVer(1, 2, max).bumped(BumpKind::patch);
        FAIL() << "expected an overflow error";
    } catch (const ZentoSemVerError& error) {
        EXPECT_EQ(error.kind(), ZentoSemVerError::Kind::overflow);
    }
    EXPECT_THROW(ZentoSemVer(max, 0, 0).bumped(BumpKind::major), ZentoSemVerError);
    // A transition from the largest version cannot match any bump, and the
    // comparison of far-apart numbers must not overflow either.
    EXPECT_THROW(
        ZentoSemVer::validateTransition(ZentoSemVer(1, 2, max), ZentoSemVer(1, 2, max), BumpKind::patch),
        ZentoSemVerError);
    auto negative = nlohmann::json{{"major", -max}, {"minor", 0}, {"patch", 0}}.get<ZentoSemVer>();
    try {
        ZentoSemVer::validateTransition(negative, ZentoSemVer(max, 0, 0), BumpKind::major);
        FAIL();
    } catch (const ZentoSemVerError& error) {
        EXPECT_EQ(error.kind(), ZentoSemVerError::Kind::multiStepJumpBlocked);
    }
}

TEST(ZentoSemVer, JSONFormKeepsStoredNumbersAndRequiresEveryKey) {
    auto stored = nlohmann::json::parse(R"({"major": -1, "minor": 2, "patch": 3})");
    auto version = stored.get<ZentoSemVer>();
    EXPECT_EQ(version.major, -1);
    EXPECT_EQ(nlohmann::json(ZentoSemVer(2, 10, 0)), nlohmann::json::parse(R"({"major":2,"minor":10,"patch":0})"));
    EXPECT_THROW(nlohmann::json::parse(R"({"major": 1, "minor": 2})").get<ZentoSemVer>(), nlohmann::json::exception);
    EXPECT_EQ(nlohmann::json(BumpKind::minor), "minor");
    EXPECT_EQ(nlohmann::json("major").get<BumpKind>(), BumpKind::major);
    EXPECT_THROW(nlohmann::json("Major").get<BumpKind>(), nlohmann::json::exception);
}
