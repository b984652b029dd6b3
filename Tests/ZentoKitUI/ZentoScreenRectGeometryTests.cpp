/*
 * Converts QRectF values to ZentoScreenRect and back, and checks that negative or NaN sizes become
 * 0 while the origin stays put. Rectangles decoded from JSON do not go through that limit.
 */
#include "ZentoKit/Design/ZentoScreenRectGeometry.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <vector>
#include <limits>

using zentokit::ZentoScreenRect;

TEST(ZentoScreenRectGeometry, QtRectanglesPassThroughTheLimitsAndBack) {
    struct Case {
        const char* label;
        QRectF rect;
        ZentoScreenRect expected;
    };
    // NaN compares false with everything, so a plain "below 0" test would let it through; the last
    // row covers that.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Case> cases{
        {"as it stands", QRectF(10, 20, 300, 200), {10, 20, 300, 200}},
        // Not normalized (which would move the origin to -30): the width goes to 0.
        {"width -40", QRectF(10, 20, -40, 5), {10, 20, 0, 5}},
        {"height below 0", QRectF(-5, -6, 7, -8), {-5, -6, 7, 0}},
        {"NaN size", QRectF(1, 2, nan, nan), {1, 2, 0, 0}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.label);
        const ZentoScreenRect made = zentokit::makeZentoScreenRect(row.rect);
        EXPECT_EQ(made, row.expected);
        // The way back is compared with the limited values, not the input: a width of -40 goes in
        // and 0 comes out.
        EXPECT_EQ(zentokit::nsRect(made), QRectF(row.expected.x, row.expected.y, row.expected.width, row.expected.height));
    }

    // A decoded frame keeps its negative width, and so does its rectangle.
    const auto decoded = nlohmann::json::parse(R"({"x": 1, "y": 2, "width": -40, "height": 3})").get<ZentoScreenRect>();
    EXPECT_EQ(zentokit::nsRect(decoded).width(), -40);
    EXPECT_EQ(zentokit::nsRect(decoded).topLeft(), QPointF(1, 2));
}
