/*
 * Checks how rich text is recoloured for light and dark display, what its first character reports
 * about colours, and how runs are stored. The first two tests walk tables whose texts come from
 * text(), which turns one or two Attrs into a two-run string. Expected results are built with the
 * same helper, so a whole text is compared at once, attributes included. The last test builds its
 * runs by hand to pin merging and equality.
 */
#include "app/RichText.h"

#include <gtest/gtest.h>

using tarnwick::Color;
using tarnwick::ParagraphStyle;
using tarnwick::RichText;
using tarnwick::TextAttributes;

namespace {

const Color kBlack = Color::rgb(0, 0, 0);
const Color kDarkGray = Color::rgb(0.3, 0.3, 0.3);
const Color kLightYellow = Color::rgb(1, 1, 0.8);
const Color kNavy = Color::rgb(0, 0, 0.3);
// Both label colours carry the same catalog name and differ only in the resolved value, black or
// white at 0.85 opacity. The table expects different treatment for them, so the name alone cannot
// decide.
const Color kLabelDark = Color::catalog(QStringLiteral("labelColor"), QColor::fromRgbF(0, 0, 0, 0.85f));
const Color kLabelLight = Color::catalog(QStringLiteral("labelColor"), QColor::fromRgbF(1, 1, 1, 0.85f));
const ParagraphStyle kCentered{ParagraphStyle::Alignment::Center};

// The optional constructor arguments let a table row name only what matters: {{}, kLightYellow} is
// a background without a text colour, and {kDarkGray, {}, {}, kCentered} is coloured text with a
// paragraph style.
struct Attrs {
    Attrs(std::optional<Color> fg = {}, std::optional<Color> bg = {}, std::optional<Color> stroke = {},
        std::optional<ParagraphStyle> paragraph = {})
        : fg(fg), bg(bg), stroke(stroke), paragraph(paragraph)
    {
    }
    std::optional<Color> fg, bg, stroke;
    std::optional<ParagraphStyle> paragraph;
    // Not a constructor argument, because text() sets it for the second run.
    bool bold = false;
    TextAttributes make() const
    {
        TextAttributes a;
        a.foregroundColor = fg;
        a.backgroundColor = bg;
        a.strokeColor = stroke;
        a.paragraphStyle = paragraph;
        // The font is the same in each run, so runs differ only in colours, paragraph style and
        // bold.
        a.fontName = QStringLiteral("Helvetica");
        a.fontSize = 12;
        a.bold = bold;
        return a;
    }
};

// "Hello " then "world" in bold, both with the given attributes.
RichText text(const Attrs& first, std::optional<Attrs> second = std::nullopt)
{
    RichText t(QStringLiteral("Hello "), first.make());
    // Without a second set of attributes the first is used again. Bold then keeps "world" a run of
    // its own, since equal neighbours would merge, so even the one-argument rows exercise a change
    // that has to reach both runs.
    Attrs rest = second.value_or(first);
    rest.bold = true;
    t.append(QStringLiteral("world"), rest.make());
    return t;
}

} // namespace

// Each row gives an input, the two flags and the complete expected text. An adaptation that
// reached only the first run, or dropped bold from the second, would therefore fail the
// comparison.
TEST(RichText, AdaptedForDisplay)
{
    struct Case {
        const char* name;
        RichText input;
        bool dark;
        bool removeParagraphStyle;
        RichText expected;
    };
    // In the light rows a colour changes only when text and background are the same: black on
    // black gets white behind it. The dark rows add contrast where the first character lacks it:
    // 0.3 gray text without a background gets a white one, while a light background without a text
    // colour gets black text unless its stroke is light. The dark label colour is exempt from
    // everything, and keeps its paragraph style even when removal is asked for.
    const Case cases[] = {
        {"empty stays empty", RichText(), true, true, RichText()},
        {"black on black gets the inverted background", text({kBlack, kBlack}), false, false, text({kBlack, Color::rgb(1, 1, 1)})},
        {"black on black in the dark too", text({kBlack, kBlack}), true, false, text({kBlack, Color::rgb(1, 1, 1)})},
        {"light appearance keeps colours", text({kDarkGray}), false, false, text({kDarkGray})},
        {"paragraph style removed on request", text({kDarkGray, {}, {}, kCentered}), false, true, text({kDarkGray})},
        {"paragraph style kept otherwise", text({kDarkGray, {}, {}, kCentered}), false, false, text({kDarkGray, {}, {}, kCentered})},
        {"dark: no colours become white text", text({}), true, false, text({Color::white()})},
        {"dark: dark gray text gets a white background", text({kDarkGray}), true, false, text({kDarkGray, Color::white()})},
        {"dark: system label colour is left alone, paragraph style too",
            text({kLabelDark, {}, {}, kCentered}), true, true, text({kLabelDark, {}, {}, kCentered})},
        {"dark: light label colour only loses the paragraph style",
            text({kLabelLight, {}, {}, kCentered}), true, true, text({kLabelLight})},
        {"dark: light text unchanged", text({Color::gray(0.9)}), true, false, text({Color::gray(0.9)})},
        {"dark: light background without text colour gets black text", text({{}, kLightYellow}), true, false, text({Color::black(), kLightYellow})},
        {"dark: light background with a light stroke unchanged",
            text({{}, kLightYellow, Color::gray(1)}), true, false, text({{}, kLightYellow, Color::gray(1)})},
        {"dark: light background with a dark stroke gets black text",
            text({{}, kLightYellow, kBlack}), true, false, text({Color::black(), kLightYellow, kBlack})},
        {"dark: dark background without text colour unchanged", text({{}, kNavy}), true, false, text({{}, kNavy})},
        {"dark: background with text colour unchanged", text({kDarkGray, kLightYellow}), true, false, text({kDarkGray, kLightYellow})},
        // The first character decides, and the change covers the whole text.
        {"dark: first run without colour whitens all", text({}, Attrs{kDarkGray}), true, false, text({Color::white()})},
        {"dark: first run light leaves a dark second run", text({Color::gray(1)}, Attrs{kDarkGray}), true, false,
            text({Color::gray(1)}, Attrs{kDarkGray})},
        {"paragraph style only after the first character stays",
            text({kDarkGray}, Attrs{kDarkGray, {}, {}, kCentered}), false, true, text({kDarkGray}, Attrs{kDarkGray, {}, {}, kCentered})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Kept apart from the row so that the last check has an untouched text to compare with.
        const RichText original = c.input;
        EXPECT_EQ(c.input.adaptedForDisplay(c.dark, c.removeParagraphStyle), c.expected);
        EXPECT_EQ(c.input, original) << "the input is never changed";
    }
}

TEST(RichText, FirstBackgroundAndLightForeground)
{
    struct Case {
        const char* name;
        RichText input;
        std::optional<Color> background;
        bool lightForeground;
    };
    // Only the first character counts: a background that begins at "world" is reported as none.
    // Text without a colour, and empty text, count as having a light foreground. Gray 0.5 is not
    // light and 0.8 is; the rows leave open where between them the limit lies.
    const Case cases[] = {
        {"empty", RichText(), std::nullopt, true},
        {"no colours", text({}), std::nullopt, true},
        {"background at the first character", text({kBlack, kLightYellow}), kLightYellow, false},
        {"background only later", text({Color::gray(1)}, Attrs{{}, kLightYellow}), std::nullopt, true},
        {"mid gray is not light", text({Color::gray(0.5)}), std::nullopt, false},
        {"light first, dark later", text({Color::gray(0.8)}, Attrs{kBlack}), std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.input.firstBackgroundColor(), c.background);
        EXPECT_EQ(c.input.hasLightForegroundColor(), c.lightForeground);
    }
}

TEST(RichText, RunsCoverTheTextAndMergeWhenEqual)
{
    TextAttributes plain;
    TextAttributes bold;
    bold.bold = true;
    RichText t(QStringLiteral("ab"), plain);
    t.append(QStringLiteral("cd"), plain);
    // An empty string must not add a run of its own, although its attributes differ from the text
    // before it.
    t.append(QString(), bold);
    t.append(QStringLiteral("ef"), bold);
    ASSERT_EQ(t.runs().size(), 2u);
    // "ab" and "cd" have equal attributes, so they form one run of 2 + 2 characters.
    EXPECT_EQ(t.runs()[0].length, 4);
    EXPECT_EQ(t.attributesAt(3), plain);
    EXPECT_EQ(t.attributesAt(4), bold);
    // The text has positions 0 to 5. Position 6, just past the end, gives default attributes
    // instead of failing.
    EXPECT_EQ(t.attributesAt(6), TextAttributes());

    // Colours both runs but must leave bold as it was, which the comparison below proves.
    t.setForegroundColor(kBlack);
    // Built from "abcd" in one piece where the other text was joined from two, so equality must
    // not depend on how a text was put together.
    RichText same(QStringLiteral("abcd"), t.attributesAt(0));
    TextAttributes boldBlack = bold;
    boldBlack.foregroundColor = kBlack;
    same.append(QStringLiteral("ef"), boldBlack);
    EXPECT_EQ(t, same);
}
