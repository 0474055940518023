/*
 * Checks the conversion of raw numbers into intent response codes, and the initial and given
 * values of the response types.
 */
#include "app/MonitoringIntents.h"

#include <gtest/gtest.h>

#include <limits>

using tarnwick::IntentResponseCode;

TEST(MonitoringIntentsTest, RawValuesZeroToSixAreCodesAndNothingElseIs)
{
    // The last two values would catch a number being narrowed before the range check. The smallest
    // qint64 has 32 zero low bits and would turn into 0, unspecified; 2147483647 + 4 has 3 in its
    // low 16 bits and would turn into inProgress.
    const struct {
        qint64 raw;
        std::optional<IntentResponseCode> code;
    } cases[] = {
        {0, IntentResponseCode::unspecified},
        {1, IntentResponseCode::ready},
        {2, IntentResponseCode::continueInApp},
        {3, IntentResponseCode::inProgress},
        {4, IntentResponseCode::success},
        {5, IntentResponseCode::failure},
        {6, IntentResponseCode::failureRequiringAppLaunch},
        {-1, std::nullopt},
        {7, std::nullopt},
        {std::numeric_limits<qint64>::min(), std::nullopt},
        {qint64(std::numeric_limits<qint32>::max()) + 4, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(tarnwick::intentResponseCode(c.raw), c.code);
    }
}

TEST(MonitoringIntentsTest, ResponsesStartUnspecifiedAndTakeACodeAndActivity)
{
    const tarnwick::StopMonitoringClipboardIntentResponse plain;
    EXPECT_EQ(plain.code, IntentResponseCode::unspecified);
    EXPECT_FALSE(plain.userActivity.has_value());

    const tarnwick::ResumeMonitoringClipboardIntentResponse made(IntentResponseCode::continueInApp, QStringLiteral("resume"));
    EXPECT_EQ(made.code, IntentResponseCode::continueInApp);
    EXPECT_EQ(made.userActivity, QStringLiteral("resume"));
}
