// The built program end to end: it starts, records what another program
// copies, pauses and resumes on request, hands a second start over and quits
// on SIGTERM with its database closed and sound.
#include "tests/x11program/ProgramFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace std::chrono_literals;

namespace tarnwick::test {
namespace {

TEST_F(ProgramTest, RecordsCopiesPausesAndResumesAndQuitsCleanly)
{
    start();
    ASSERT_TRUE(copy("first copy")) << "xclip failed";
    ASSERT_TRUE(waitForText(QStringLiteral("first copy"))) << programLog().toStdString();

    ASSERT_TRUE(callIntent(QStringLiteral("StopMonitoringClipboard")));
    waitUntil([] { return false; }, 300ms);
    ASSERT_TRUE(copy("while paused"));
    waitUntil([] { return false; }, 1500ms);
    ASSERT_TRUE(callIntent(QStringLiteral("ResumeMonitoringClipboard")));
    ASSERT_TRUE(copy("after resume"));
    ASSERT_TRUE(waitForText(QStringLiteral("after resume")));
    EXPECT_EQ(storedTexts(), (QStringList{"after resume", "first copy"}));

    // A second start hands over to this one and leaves at once.
    QProcess second;
    second.setProcessEnvironment(programEnvironment());
    second.start(QStringLiteral(TARNWICK_PROGRAM), {});
    ASSERT_TRUE(second.waitForStarted(5000));
    ASSERT_TRUE(waitUntil([&] { return second.state() == QProcess::NotRunning; }, 20s));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(program->state(), QProcess::Running);

    EXPECT_EQ(stop(), 0) << programLog().toStdString();
    // Closed: the write-ahead log is folded back and removed, and the file is sound.
    EXPECT_FALSE(QFile::exists(databasePath() + QStringLiteral("-wal")));
    EXPECT_EQ(sqlite(QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
    EXPECT_EQ(storedTexts(), (QStringList{"after resume", "first copy"}));
}

TEST_F(ProgramTest, StartsWithAnUnreadableStoreWithoutTouchingIt)
{
    QDir().mkpath(QFileInfo(databasePath()).path());
    QFile file(databasePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a database");
    file.close();
    // The alert waits for the user; the program stays up meanwhile.
    start();
    ASSERT_TRUE(copy("not recorded"));
    waitUntil([] { return false; }, 1s);
    EXPECT_EQ(program->state(), QProcess::Running);
    EXPECT_EQ(stop(), 0);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("not a database"));
    QFile::remove(databasePath());
}

} // namespace
} // namespace tarnwick::test
