#include "platform/Logger.h"

#include <gtest/gtest.h>

using tarnwick::Logger;

TEST(Logger, FormatsPublicAndRedactsPrivateArguments)
{
    struct Case {
        const char* format;
        std::initializer_list<tarnwick::LogArg> args;
        const char* expected;
    };
    const QString secret = QStringLiteral("hunter2");
    const Case cases[] = {
        {"Remove file at %{public}s", {QStringLiteral("/tmp/a")}, "Remove file at /tmp/a"},
        {"copied %{private}s", {secret}, "copied <private>"},
        {"copied %s", {secret}, "copied <private>"},
        {"copied %@", {secret}, "copied <private>"},
        {"%ld files removed, %{public}s bytes freed", {3, QStringLiteral("12 KB")}, "3 files removed, 12 KB bytes freed"},
        {"count %{private}d", {7}, "count <private>"},
        {"100%% done", {}, "100% done"},
        {"missing %{public}s", {}, "missing <missing>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(Logger::format(c.format, c.args), QString::fromUtf8(c.expected));
    }
}

TEST(Logger, RingBufferKeepsRecentRedactedEntries)
{
    Logger::clearRecentEntries();
    Logger::setRingCapacity(3);
    Logger log(QStringLiteral("AppDelegate"));
    for (int i = 0; i < 5; ++i)
        log.info("entry %d %s", {i, QStringLiteral("secret-text")});
    const auto entries = Logger::recentEntries();
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries.front().message, QStringLiteral("entry 2 <private>"));
    EXPECT_EQ(entries.back().message, QStringLiteral("entry 4 <private>"));
    EXPECT_EQ(entries.back().category, QStringLiteral("AppDelegate"));
    for (const auto& e : entries)
        EXPECT_FALSE(e.message.contains(QStringLiteral("secret-text")));
}
