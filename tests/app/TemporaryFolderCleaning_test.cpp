/*
 * Checks the cleaning of a temporary folder and the byte count text that its summary uses. The
 * fixture makes files with chosen read and write times, runs the cleaning with a fixed current
 * time, and compares what is left on disk with the log: an Info line for a removal, an Error line
 * for a failure and a Debug line for the summary. One test runs the background variant instead, on
 * the program's own folder and by the real clock.
 */
#include "app/ByteCountFormatter.h"
#include "app/TemporaryFolderCleaning.h"
#include "platform/Logger.h"
#include "platform/TemporaryDirectory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>

using tarnwick::LogEntry;
using tarnwick::LogLevel;

namespace {

constexpr qint64 kHour = 3600;
constexpr qint64 kDay = 86400;

// Splits the moment into whole seconds and a rest in nanoseconds, as utimensat wants it. The
// fixture's time ends in 250 ms, so one extra millisecond leaves 249 ms, or 249000000 ns. The
// moment must lie after 1970, or the rest would turn negative.
timespec before(const QDateTime& now, qint64 seconds, qint64 extraMs = 0)
{
    const qint64 ms = now.toMSecsSinceEpoch() - seconds * 1000 - extraMs;
    return {time_t(ms / 1000), long(ms % 1000) * 1000000L};
}

// Filters by category as well as level, so that entries from other parts of the program do not
// upset the exact comparisons in the tests.
QStringList lines(LogLevel level)
{
    QStringList out;
    for (const LogEntry& e : tarnwick::Logger::recentEntries()) {
        if (e.category == QLatin1String("AppDelegate") && e.level == level)
            out << e.message;
    }
    return out;
}

class CleaningTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The log entries outlive a single test, so leftovers from an earlier one would be counted
        // here.
        tarnwick::Logger::clearRecentEntries();
    }

    // Lies one level below the temporary directory, which leaves room beside it for things the
    // cleaning must not reach. It does not exist until a test or file() creates it.
    QString folder() const { return m_dir.path() + QStringLiteral("/tmp"); }
    QString at(const QString& relative) const { return folder() + QLatin1Char('/') + relative; }

    // A file of `size` bytes last read `readAgo` seconds (+ extra ms) and last written `writtenAgo` seconds before now.
    void file(const QString& relative, qint64 size, qint64 readAgo, qint64 writtenAgo = 0, qint64 extraMs = 0)
    {
        const QString path = at(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
        f.write(QByteArray(size, 'x'));
        f.close();
        // The times are set after closing, since writing the content would move the modification
        // time again.
        setTimes(path, readAgo, writtenAgo, extraMs, 0);
    }
    // The flags go straight to utimensat: 0 follows a link to its target, AT_SYMLINK_NOFOLLOW
    // changes the link itself. The extra milliseconds apply to the read time alone.
    void setTimes(const QString& path, qint64 readAgo, qint64 writtenAgo, qint64 extraMs, int flags)
    {
        // The first entry is the access time, the second the modification time; swapping them
        // would turn the meaning of the cases around.
        const timespec times[2] = {before(m_now, readAgo, extraMs), before(m_now, writtenAgo)};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, flags), 0) << path.toStdString();
    }

    QTemporaryDir m_dir;
    const QDateTime m_now = QDateTime::fromString(QStringLiteral("2024-03-01T12:00:00.250Z"), Qt::ISODateWithMs);
};

} // namespace

TEST_F(CleaningTest, RemovesRegularFilesUnreadForMoreThanADay)
{
    struct Case {
        const char* path;
        qint64 size;
        qint64 readAgo;
        qint64 writtenAgo;
        qint64 extraMs;
        bool removed;
    };
    // The read time decides, not the write time, and the limit is strict: 86400 seconds stays, one
    // millisecond more goes. Hidden files stay, and so does what lies inside a hidden folder, at
    // any depth tried here.
    const Case cases[] = {
        {"read-an-hour-ago-written-a-month-ago", 7, kHour, 30 * kDay, 0, false},
        {"read-25-hours-ago", 1200, 25 * kHour, 25 * kHour, 0, true},
        {"read-exactly-a-day-ago", 5, kDay, kDay, 0, false},
        {"read-a-day-and-a-millisecond-ago", 0, kDay, kDay, 1, true},
        {"read-two-days-ago-written-a-minute-ago", 10000, 2 * kDay, 60, 0, true},
        {"sub/deeper/stale", 800, 25 * kHour, 25 * kHour, 0, true},
        {"sub/fresh", 3, 60, 60, 0, false},
        {".hidden-stale", 9, 30 * kDay, 30 * kDay, 0, false},
        {".hidden/stale", 9, 30 * kDay, 30 * kDay, 0, false},
        {"sub/.hidden/stale", 9, 30 * kDay, 30 * kDay, 0, false},
        {"sub/.hidden-stale", 9, 30 * kDay, 30 * kDay, 0, false},
    };
    for (const Case& c : cases)
        file(QString::fromUtf8(c.path), c.size, c.readAgo, c.writtenAgo, c.extraMs);

    // Links and special files are never removed nor followed, however old.
    const QString outside = m_dir.path() + QStringLiteral("/outside");
    QDir().mkpath(outside);
    file(QStringLiteral("../outside/stale"), 4, 30 * kDay, 30 * kDay);
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/stale"), at(QStringLiteral("link-to-stale-file"))));
    ASSERT_TRUE(QFile::link(outside, at(QStringLiteral("link-to-folder"))));
    // Ages the link itself. Without the flag the target would be aged instead, the link would look
    // fresh, and its survival would prove nothing.
    setTimes(at(QStringLiteral("link-to-stale-file")), 30 * kDay, 30 * kDay, 0, AT_SYMLINK_NOFOLLOW);
    ASSERT_EQ(::mkfifo(QFile::encodeName(at(QStringLiteral("fifo"))).constData(), 0600), 0);
    setTimes(at(QStringLiteral("fifo")), 30 * kDay, 30 * kDay, 0, 0);

    tarnwick::cleanTemporaryFolder(folder(), m_now);

    // The removals are compared as an ordered list, so the rows marked as removed have to stand in
    // the order the cleaning reports them, which here is also their order by name.
    QStringList expectedRemovals;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(QFileInfo::exists(at(QString::fromUtf8(c.path))), !c.removed);
        if (c.removed)
            expectedRemovals << QStringLiteral("Remove file at ") + at(QString::fromUtf8(c.path));
    }
    // A folder stays even when its last file has been removed.
    EXPECT_TRUE(QFileInfo(at(QStringLiteral("sub/deeper"))).isDir());
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/stale")));
    EXPECT_TRUE(QFileInfo(at(QStringLiteral("link-to-stale-file"))).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(at(QStringLiteral("fifo"))));

    EXPECT_EQ(lines(LogLevel::Info), expectedRemovals);
    // The four removed files hold 1200 + 0 + 10000 + 800 = 12000 bytes.
    EXPECT_EQ(lines(LogLevel::Debug), QStringList{QStringLiteral("Clean tmp folder, 4 files removed, 12 KB bytes freed")});
    EXPECT_TRUE(lines(LogLevel::Error).isEmpty()) << lines(LogLevel::Error).join(QLatin1Char('\n')).toStdString();
}

TEST_F(CleaningTest, SummaryOnlyWhenTheFolderCanBeOpened)
{
    QDir().mkpath(folder());
    tarnwick::cleanTemporaryFolder(folder(), m_now);
    // An empty folder still gets its summary, with zero bytes written as a word.
    EXPECT_EQ(lines(LogLevel::Debug), QStringList{QStringLiteral("Clean tmp folder, 0 files removed, Zero KB bytes freed")});

    // Drops the summary of the first run, so that the last check can demand a log with no entries
    // of any kind.
    tarnwick::Logger::clearRecentEntries();
    tarnwick::cleanTemporaryFolder(m_dir.path() + QStringLiteral("/missing"), m_now);
    // The folder is not entered through a link either.
    ASSERT_TRUE(QFile::link(folder(), m_dir.path() + QStringLiteral("/link")));
    tarnwick::cleanTemporaryFolder(m_dir.path() + QStringLiteral("/link"), m_now);
    EXPECT_TRUE(tarnwick::Logger::recentEntries().isEmpty());
}

TEST_F(CleaningTest, AFailedRemovalIsLoggedAndStillCounted)
{
    // The two sizes add up to 2000 bytes, so the summary's 2 KB shows that the file which could
    // not be removed is counted too.
    file(QStringLiteral("locked/stale"), 1500, 2 * kDay);
    file(QStringLiteral("stale"), 500, 2 * kDay);
    const QByteArray locked = QFile::encodeName(at(QStringLiteral("locked")));
    const QByteArray lockedFile = QFile::encodeName(at(QStringLiteral("locked/stale")));

    // Root ignores folder permissions, so it gets an immutable file instead.
    bool immutable = false;
    if (::geteuid() == 0) {
        const int fd = ::open(lockedFile.constData(), O_RDONLY);
        int flags = 0;
        if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            // Adds one bit to the flags just read, so that the file's other flags survive the
            // write.
            flags |= FS_IMMUTABLE_FL;
            immutable = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        if (fd >= 0)
            ::close(fd);
        if (!immutable)
            GTEST_SKIP() << "this file system cannot make a file immutable";
    } else {
        // Deleting a file needs write permission on its folder. Mode 0500 still lets the folder be
        // listed and entered, so the file is found but cannot be removed.
        ASSERT_EQ(::chmod(locked.constData(), 0500), 0);
    }

    tarnwick::cleanTemporaryFolder(folder(), m_now);

    // The lock is undone before the checks, because a failed ASSERT leaves the test at once and
    // the temporary directory could then not be deleted.
    if (immutable) {
        const int fd = ::open(lockedFile.constData(), O_RDONLY);
        int flags = 0;
        ::ioctl(fd, FS_IOC_GETFLAGS, &flags);
        flags &= ~FS_IMMUTABLE_FL;
        ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        ::close(fd);
    } else {
        ::chmod(locked.constData(), 0700);
    }

    const QStringList errors = lines(LogLevel::Error);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("Error removing file ") + at(QStringLiteral("locked/stale")) + QStringLiteral(": ")))
        << errors[0].toStdString();
    // The text after the colon comes from the failure and its wording is not fixed, so the test
    // only asks that there is some.
    EXPECT_GT(errors[0].size(), (QStringLiteral("Error removing file ") + at(QStringLiteral("locked/stale")) + QStringLiteral(": ")).size());
    EXPECT_EQ(lines(LogLevel::Info), QStringList{QStringLiteral("Remove file at ") + at(QStringLiteral("stale"))});
    EXPECT_EQ(lines(LogLevel::Debug), QStringList{QStringLiteral("Clean tmp folder, 2 files removed, 2 KB bytes freed")});
}

TEST_F(CleaningTest, BackgroundRunCleansTheProgramsFolder)
{
    const QString own = tarnwick::TemporaryDirectory::path();
    ASSERT_FALSE(own.isEmpty());
    QFile f(own + QStringLiteral("/stale"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // The background run takes no time argument, so the file's age has to be measured from the
    // real clock.
    const QDateTime realNow = QDateTime::currentDateTimeUtc();
    const timespec times[2] = {before(realNow, 3 * kDay), before(realNow, 3 * kDay)};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(f.fileName()).constData(), times, 0), 0);

    // Without the wait the checks could run before the cleaning has finished.
    tarnwick::cleanTemporaryFolderInBackground().wait();

    EXPECT_FALSE(QFileInfo::exists(f.fileName()));
    EXPECT_TRUE(QFileInfo(own).isDir());
}

TEST(ByteCountFormatter, FileStyleInDecimalUnits)
{
    struct Case {
        qint64 bytes;
        const char* text;
    };
    // The unit is chosen after rounding: 999600 bytes round to 1000 KB and are shown as 1 MB,
    // while 999499 stay at 999 KB. KB has no decimals, MB up to one and the larger units up to
    // two, with trailing zeros dropped. The lowest qint64 is included because its positive
    // counterpart does not fit the type.
    const Case cases[] = {
        {0, "Zero KB"},
        {1, "1 byte"},
        {2, "2 bytes"},
        {999, "999 bytes"},
        {1000, "1 KB"},
        {1499, "1 KB"},
        {12000, "12 KB"},
        {999499, "999 KB"},
        {999600, "1 MB"},
        {1000000, "1 MB"},
        {1200000, "1.2 MB"},
        {999960000, "1 GB"},
        {1234567890, "1.23 GB"},
        {1500000000, "1.5 GB"},
        {2000000000000, "2 TB"},
        {std::numeric_limits<qint64>::max(), "9.22 EB"},
        {-12000, "-12 KB"},
        {std::numeric_limits<qint64>::min(), "-9.22 EB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(tarnwick::ByteCountFormatter::string(c.bytes), QString::fromUtf8(c.text));
    }
}
