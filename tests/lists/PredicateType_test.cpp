/*
 * Checks the conditions a filter rule is built from: their defaults, equality and hashing, debug
 * text, and the conversion between seconds and dates. Equality depends on both the kind and its
 * payload, and hashing has to agree with it, so that conditions can be kept in a QSet. Static
 * dates are counted in seconds from the start of 2001 in UTC, while dynamic ones name a period
 * such as today.
 */
#include "lists/PredicateType.h"

#include <QDateTime>
#include <QSet>
#include <QTimeZone>

#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace tarnwick;

TEST(PredicateType, DefaultsComeInKindOrder)
{
    const QList<PredicateType>& defaults = PredicateType::allDefaults();
    ASSERT_EQ(defaults.size(), 4);
    EXPECT_EQ(defaults[0], PredicateType::appBundleID(QStringLiteral("com.apple.Finder")));
    EXPECT_EQ(defaults[1], PredicateType::creationDate(CreationDateType::dynamicDate(DynamicDateType::today)));
    EXPECT_EQ(defaults[2], PredicateType::uniformType(QStringLiteral("public.text")));
    EXPECT_EQ(defaults[3], PredicateType::containText(QStringLiteral("Untitled")));
    // Ties the defaults to allKinds() by index, so a change of order in one has to be made in the
    // other.
    for (qsizetype i = 0; i < defaults.size(); ++i)
        EXPECT_EQ(defaults[i].kind(), PredicateType::allKinds().at(i));
    // Two calls must give the same address, which means the default is one lasting object and not
    // a new one per call.
    EXPECT_EQ(&PredicateType::defaultUniformType(), &PredicateType::defaultUniformType());
}

TEST(PredicateType, EqualityAndHashingFollowCaseAndPayload)
{
    const QDateTime midnight(QDate(2024, 5, 3), QTime(0, 0), QTimeZone::utc());
    // A static date can be given as a QDateTime or as seconds, and both forms of one instant must
    // be equal. Zero and negative zero compare equal but differ in their bits, so a hash taken
    // from the raw bits would break the rule checked below.
    const struct {
        const char* name;
        PredicateType a;
        PredicateType b;
        bool equal;
    } cases[] = {
        {"same text", PredicateType::containText(QStringLiteral("x")), PredicateType::containText(QStringLiteral("x")), true},
        {"text differs in case", PredicateType::containText(QStringLiteral("x")), PredicateType::containText(QStringLiteral("X")), false},
        {"same payload, other kind", PredicateType::containText(QStringLiteral("x")), PredicateType::uniformType(QStringLiteral("x")), false},
        {"today vs today's midnight", PredicateType::creationDate(CreationDateType::dynamicDate(DynamicDateType::today)),
         PredicateType::creationDate(CreationDateType::staticDate(midnight)), false},
        {"same instant", PredicateType::creationDate(CreationDateType::staticDate(midnight)),
         PredicateType::creationDate(CreationDateType::staticDate(secondsSinceReferenceDate(midnight))), true},
        {"zero and negative zero", PredicateType::creationDate(CreationDateType::staticDate(0.0)),
         PredicateType::creationDate(CreationDateType::staticDate(-0.0)), true},
        {"other period", PredicateType::creationDate(CreationDateType::dynamicDate(DynamicDateType::today)),
         PredicateType::creationDate(CreationDateType::dynamicDate(DynamicDateType::yesterday)), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a == c.b, c.equal);
        // Hashes are compared for equal pairs alone, since unequal values may collide.
        if (c.equal) {
            EXPECT_EQ(qHash(c.a), qHash(c.b));
        }
    }
    // The two iterators come from separate calls, so they form a valid range only because both
    // calls refer to the same list.
    const QSet<PredicateType> menu(PredicateType::allDefaults().begin(), PredicateType::allDefaults().end());
    EXPECT_EQ(menu.size(), 4);
    EXPECT_TRUE(menu.contains(PredicateType::containText(QStringLiteral("Untitled"))));
}

TEST(PredicateType, DebugDescriptionNamesKindAndPayload)
{
    // Creation dates print under two labels, static or dynamic. The fraction of a second is
    // dropped: 86399.9 is a tenth of a second before midnight and prints 23:59:59, where rounding
    // would give the next day.
    const struct {
        PredicateType condition;
        const char* text;
    } cases[] = {
        {PredicateType::appBundleID(QStringLiteral("org.keepassxc.KeePassXC")), "App Bundle ID: org.keepassxc.KeePassXC"},
        {PredicateType::creationDate(CreationDateType::dynamicDate(DynamicDateType::thisWeek)), "Dynamic Date: is this week"},
        {PredicateType::creationDate(CreationDateType::staticDate(0.0)), "Static Date: 2001-01-01 00:00:00 +0000"},
        {PredicateType::creationDate(CreationDateType::staticDate(86399.9)), "Static Date: 2001-01-01 23:59:59 +0000"},
        {PredicateType::uniformType(QStringLiteral("public.url")), "Content Type: public.url"},
        {PredicateType::containText(QStringLiteral("Untitled")), "Contain Text: Untitled"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.condition.debugDescription(), QString::fromUtf8(c.text));
    }
}

TEST(PredicateType, ReferenceDateSecondsMapToInstants)
{
    EXPECT_EQ(dateFromSecondsSinceReferenceDate(0.0), QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc()));
    // 1970 to 2001 is 11323 days of 86400 seconds, or 978307200, so the negative of that lands on
    // the Unix epoch.
    EXPECT_EQ(dateFromSecondsSinceReferenceDate(-978307200.0), QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
    // Milliseconds are rounded, not cut: 1.0005 s is 1000.5 ms and becomes 1001, where truncation
    // would give 1000.
    EXPECT_EQ(dateFromSecondsSinceReferenceDate(1.0005).toMSecsSinceEpoch() - Q_INT64_C(978307200000), 1001);
    // Values too large for a 64-bit millisecond count, infinity and NaN must give an invalid date;
    // converting such a double to an integer is undefined in C++.
    for (double bad : {1e300, -1e300, double(INFINITY), double(NAN)})
        EXPECT_FALSE(dateFromSecondsSinceReferenceDate(bad).isValid());
    EXPECT_EQ(dynamicDateTypeFromRawValue(QStringLiteral("thisMonth")), DynamicDateType::thisMonth);
    // Raw values are matched with case, so a capital T is enough to give no result.
    EXPECT_FALSE(dynamicDateTypeFromRawValue(QStringLiteral("ThisMonth")).has_value());
}
