/*
 * Checks the brightness test, the contrasting gray and the inversion, for Color in its gray, RGB,
 * catalog and pattern kinds and for plain QColor. Tables hold the cases for Color, and a few
 * single checks after them repeat the idea for QColor, including an invalid one.
 */
#include "app/Color.h"

#include <gtest/gtest.h>

using tarnwick::Color;
using tarnwick::contrastingGray;
using tarnwick::invertedColor;
using tarnwick::isLight;

namespace {

// Compares the kind as well as the numbers, so a gray never passes for an equal RGB colour. The
// size check must be fatal, because the loop indexes both lists.
void expectSameColor(const Color& actual, const Color& expected)
{
    EXPECT_EQ(actual.kind(), expected.kind());
    const QList<double> a = actual.components();
    const QList<double> e = expected.components();
    ASSERT_EQ(a.size(), e.size());
    for (qsizetype i = 0; i < a.size(); ++i)
        EXPECT_DOUBLE_EQ(a[i], e[i]) << "component " << i;
}

} // namespace

TEST(Color, Brightness)
{
    struct Case {
        const char* name;
        Color color;
        double threshold;
        bool light;
    };
    // The boundary differs by kind: gray has to exceed the threshold, while RGB only has to reach
    // it. Green reaches 0.587 and red stays below 0.3, in line with the usual luma weights 0.299,
    // 0.587 and 0.114; yellow then gives 0.886 and blue 0.114.
    const Case cases[] = {
        {"gray at the threshold", Color::gray(0.5), 0.5, false},
        {"gray above it", Color::gray(0.51), 0.5, true},
        {"gray ignores alpha", Color::gray(0.9, 0.1), 0.5, true},
        {"rgb at the threshold", Color::rgb(0.5, 0.5, 0.5), 0.5, true},
        {"rgb below it", Color::rgb(0.49, 0.5, 0.5), 0.5, false},
        {"yellow is light", Color::rgb(1, 1, 0), 0.5, true},
        {"blue is dark", Color::rgb(0, 0, 1), 0.5, false},
        {"green weighs most", Color::rgb(0, 1, 0), 0.587, true},
        {"red weighs less", Color::rgb(1, 0, 0), 0.3, false},
        {"threshold matters", Color::rgb(0.7, 0.7, 0.7), 0.8, false},
        {"catalog colour as it shows", Color::catalog(QStringLiteral("labelColor"), QColor(Qt::white)), 0.5, true},
        {"pattern is never light", Color::pattern(), 0.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isLight(c.color, c.threshold), c.light);
    }

    EXPECT_TRUE(isLight(QColor(Qt::white), 0.5));
    EXPECT_TRUE(isLight(QColor::fromHsv(60, 255, 255), 0.5)); // yellow given as HSV
    EXPECT_FALSE(isLight(QColor(Qt::darkBlue), 0.5));
    EXPECT_FALSE(isLight(QColor(), 0.0));
}

TEST(Color, ContrastingGrayAndInversion)
{
    // A light colour gets the dark gray, 1/3, and one that is not light gets 2/3. Gray 0.5 falls
    // in the second group.
    expectSameColor(contrastingGray(Color::rgb(1, 1, 0.8)), Color::gray(1.0 / 3));
    expectSameColor(contrastingGray(Color::gray(0.5)), Color::gray(2.0 / 3));
    EXPECT_EQ(contrastingGray(QColor(Qt::white)), QColor::fromRgbF(1.f / 3, 1.f / 3, 1.f / 3));

    struct Case {
        const char* name;
        Color color;
        Color inverted;
    };
    // Each colour component x becomes 1 - x and alpha stays: 0.2, 0.4, 1 turns into 0.8, 0.6, 0
    // with alpha still 0.5. A catalog colour comes back as plain RGB.
    const Case cases[] = {
        {"rgb keeps alpha", Color::rgb(0.2, 0.4, 1, 0.5), Color::rgb(0.8, 0.6, 0, 0.5)},
        {"gray stays gray", Color::gray(0.25, 0.7), Color::gray(0.75, 0.7)},
        {"catalog inverts what it shows", Color::catalog(QStringLiteral("textColor"), QColor(Qt::black)), Color::rgb(1, 1, 1)},
        {"pattern has nothing to invert", Color::pattern(), Color::pattern()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectSameColor(invertedColor(c.color), c.inverted);
    }

    EXPECT_EQ(invertedColor(QColor(255, 0, 51, 128)), QColor(0, 255, 204, 128));
    EXPECT_FALSE(invertedColor(QColor()).isValid());
}
