/*
 * Checks the table of key codes in both directions, from raw number to key and back, together with
 * the list of all keys and the digit keys.
 */
#include "app/TarnwickKeyCode.h"

#include <gtest/gtest.h>

#include <set>

using namespace tarnwick;

TEST(TarnwickKeyCode, RawValueLookupCoversTableAndGaps)
{
    // The 47 numbers from 0 to 46 less these 11 leave the 36 keys counted below.
    const std::set<int> gaps = {10, 24, 27, 30, 33, 36, 39, 41, 42, 43, 44};
    int found = 0;
    for (int code = 0; code <= 60; ++code) {
        SCOPED_TRACE(code);
        const auto key = TarnwickKeyCodes::fromRawValue(quint16(code));
        if (code > 46 || gaps.count(code)) {
            EXPECT_FALSE(key.has_value());
        } else {
            ASSERT_TRUE(key.has_value());
            EXPECT_EQ(TarnwickKeyCodes::rawValue(*key), code);
            ++found;
        }
    }
    EXPECT_EQ(found, 36);
    EXPECT_EQ(TarnwickKeyCodes::allCases().size(), 36);
}

TEST(TarnwickKeyCode, DigitsInQuickInsertOrder)
{
    QString chars;
    QList<int> codes;
    for (auto k : TarnwickKeyCodes::digitKeyCodes()) {
        chars += TarnwickKeyCodes::character(k);
        codes.append(TarnwickKeyCodes::rawValue(k));
    }
    EXPECT_EQ(chars, QStringLiteral("1234567890"));
    // The order follows the characters, not the numbers: 5 is 23 but 6 is 22, and 0 comes last, so
    // sorting by raw value would break it.
    EXPECT_EQ(codes, (QList<int>{18, 19, 20, 21, 23, 22, 26, 28, 25, 29}));
    EXPECT_EQ(TarnwickKeyCodes::character(TarnwickKeyCode::keyM), QChar('M'));
    EXPECT_EQ(TarnwickKeyCodes::allCases().first(), TarnwickKeyCode::key1);
    EXPECT_EQ(TarnwickKeyCodes::allCases().last(), TarnwickKeyCode::keyM);
}
