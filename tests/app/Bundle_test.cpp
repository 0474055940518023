/*
 * Covers how the version and build texts are read from an info dictionary, and the naming of the
 * auto-start helper. The dictionary tests pass their own maps, while one test asks for the values
 * of the running build and compares them with the build's macros.
 */
#include "app/AutoStartHelper.h"
#include "app/Bundle.h"

#include <gtest/gtest.h>

using tarnwick::Bundle;
using tarnwick::VersionAndBuild;

TEST(Bundle, VersionAndBuildNeedBothAsText)
{
    const QString shortKey = QStringLiteral("CFBundleShortVersionString");
    const QString buildKey = QStringLiteral("CFBundleVersion");
    // The result is all or nothing: if either key is missing or does not hold a string, both
    // fields become "?", even when the other value is usable. An empty string still counts as
    // text.
    const VersionAndBuild unknown{QStringLiteral("?"), QStringLiteral("?")};
    struct Case {
        const char* name;
        QVariantMap info;
        VersionAndBuild expected;
    };
    const Case cases[] = {
        {"both", {{shortKey, QStringLiteral("1.4.2")}, {buildKey, QStringLiteral("87")}}, {QStringLiteral("1.4.2"), QStringLiteral("87")}},
        {"empty texts are text", {{shortKey, QString()}, {buildKey, QString()}}, {QString(), QString()}},
        {"no build", {{shortKey, QStringLiteral("1.4.2")}}, unknown},
        {"no short version", {{buildKey, QStringLiteral("87")}}, unknown},
        {"build is a number", {{shortKey, QStringLiteral("1.4.2")}, {buildKey, 87}}, unknown},
        {"nothing", {}, unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Bundle::versionAndBuild(c.info), c.expected);
    }
}

TEST(Bundle, ThisBuildKnowsItsVersion)
{
    const auto [version, build] = Bundle::versionAndBuild();
    EXPECT_EQ(version, QStringLiteral(TARNWICK_VERSION));
    EXPECT_EQ(build, QStringLiteral(TARNWICK_BUILD));
    // Catches a build whose macros themselves hold the fallback text, which the two comparisons
    // above would accept.
    EXPECT_NE(version, QStringLiteral("?"));
}

TEST(AutoStartHelper, LauncherIdentifierIsMainIdentifierDotHelper)
{
    // Checked at compile time, so a helper that stops meeting the concept breaks the build rather
    // than a test run.
    static_assert(tarnwick::AutoStartProtocol<tarnwick::AutoStartHelper>);
    EXPECT_EQ(tarnwick::AutoStartHelper::helperName(), QStringLiteral("Helper"));
    EXPECT_EQ(tarnwick::helperBundleIdentifier<tarnwick::AutoStartHelper>(), QStringLiteral("app.tarnwick.Tarnwick.Helper"));
}
