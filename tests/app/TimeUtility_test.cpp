/*
 * Checks how a date becomes display text and how custom formatters are kept. Both tests first
 * install a fixed clock as the program's current one, and the locale is passed in, so neither the
 * machine's time, its zone nor its language affects the results.
 */
#include "app/TimeUtility.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

using tarnwick::TimeUtility;

namespace {

class FixedClock final : public tarnwick::Clock {
public:
    FixedClock(QDateTime now, QTimeZone zone) : m_now(std::move(now)), m_zone(std::move(zone)) {}
    QDateTime now() const override { return m_now; }
    QTimeZone timeZone() const override { return m_zone; }

private:
    QDateTime m_now;
    QTimeZone m_zone;
};

class TimeUtilityTest : public ::testing::Test {
protected:
    // Runs before the fixture's members are destroyed, so the current clock never points at a
    // deleted object.
    void TearDown() override { tarnwick::Clock::setCurrent(nullptr); }

    // The fixture owns the clock and hands out a bare pointer, so m_clock has to live as long as
    // the clock is installed. Calling this again replaces the earlier clock.
    void setNow(const char* local)
    {
        m_clock = std::make_unique<FixedClock>(berlin(local), m_zone);
        tarnwick::Clock::setCurrent(m_clock.get());
    }
    // Takes the date and time apart and joins them again in the Berlin zone, because text without
    // an offset is otherwise read as the machine's local time.
    QDateTime berlin(const char* local) const
    {
        return QDateTime(QDateTime::fromString(QString::fromUtf8(local), Qt::ISODate).date(),
            QDateTime::fromString(QString::fromUtf8(local), Qt::ISODate).time(), m_zone);
    }

    const QTimeZone m_zone{"Europe/Berlin"};
    std::unique_ptr<FixedClock> m_clock;
};

} // namespace

TEST_F(TimeUtilityTest, TodayShowsHoursAndMinutesOtherDaysTheShortDate)
{
    // Without time zone data on the machine the cases below would fail for a reason that has
    // nothing to do with them.
    ASSERT_TRUE(m_zone.isValid());
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QLocale de(QLocale::German, QLocale::Germany);
    struct Case {
        const char* name;
        const char* now; // Berlin time
        QDateTime date;
        QLocale locale;
        const char* text;
    };
    // The calendar day decides, not the distance: tomorrow at 01:00 is only nine and a half hours
    // away but shows as a date. The time keeps 24 hours even for the American locale, while the
    // date follows the locale. Berlin is one hour ahead of UTC in March, so 22:30 UTC is 23:30 on
    // the same day.
    const Case cases[] = {
        {"earlier today", "2024-03-05T15:30:00", berlin("2024-03-05T08:05:00"), us, "08:05"},
        {"afternoon stays 24-hour", "2024-03-05T18:00:00", berlin("2024-03-05T15:05:00"), us, "15:05"},
        {"same time yesterday", "2024-03-05T15:30:00", berlin("2024-03-04T15:30:00"), us, "3/4/24"},
        {"same time yesterday, German", "2024-03-05T15:30:00", berlin("2024-03-04T15:30:00"), de, "04.03.24"},
        {"tomorrow", "2024-03-05T15:30:00", berlin("2024-03-06T01:00:00"), de, "06.03.24"},
        // Days are the clock zone's: 23:00 UTC on the 4th is already the 5th in Berlin.
        {"today only in the clock's zone", "2024-03-05T00:30:00", QDateTime(QDate(2024, 3, 4), QTime(23, 0), Qt::UTC), us, "00:00"},
        {"yesterday only in the clock's zone", "2024-03-05T00:30:00", QDateTime(QDate(2024, 3, 4), QTime(22, 30), Qt::UTC), us, "3/4/24"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setNow(c.now);
        EXPECT_EQ(TimeUtility(c.locale).timeText(c.date), QString::fromUtf8(c.text));
    }
}

TEST_F(TimeUtilityTest, CustomFormattersAreMadeOnceAndKept)
{
    setNow("2024-03-05T15:30:00");
    TimeUtility time(QLocale(QLocale::English, QLocale::UnitedStates));
    const QString isoDay = QStringLiteral("yyyy-MM-dd HH:mm");
    // Looking up a format does not create it.
    EXPECT_EQ(time.cachedFormatter(isoDay), nullptr);

    const tarnwick::DateFormatter* made = &time.formatter(isoDay);
    EXPECT_EQ(time.cachedFormatter(isoDay), made);
    EXPECT_EQ(time.cachedFormatter(isoDay), made);
    // One trailing space makes it a different format, so the text has to match exactly.
    EXPECT_EQ(time.cachedFormatter(QStringLiteral("yyyy-MM-dd HH:mm ")), nullptr);
    EXPECT_EQ(time.dynamicDateFormatters().size(), 1u);

    // Growing the list must leave the first formatter at its address, since the pointer taken
    // above is still used below.
    time.formatter(QStringLiteral("dd.MM.yyyy"));
    ASSERT_EQ(time.dynamicDateFormatters().size(), 2u);
    EXPECT_EQ(time.dynamicDateFormatters()[0].dateFormat(), isoDay);
    EXPECT_EQ(time.cachedFormatter(isoDay), made) << "earlier formatters never move";

    // Shown in the clock's zone, whatever zone the date came in.
    EXPECT_EQ(made->string(QDateTime(QDate(2024, 3, 5), QTime(14, 30), Qt::UTC)), QStringLiteral("2024-03-05 15:30"));
    EXPECT_EQ(&TimeUtility::shared(), &TimeUtility::shared());
}
