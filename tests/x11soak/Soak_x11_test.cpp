// The built program under sustained load: steady copies from another
// program, a burst of clipboard changes far faster than the poll, and a
// SIGKILL in the middle of that burst. Prints its figures; runs for minutes,
// so it is left out of the default test run (label "soak").
#include "app/SingleInstance.h"
#include "tests/x11program/ProgramFixture.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace tarnwick::test {
namespace {

// Asks the program's GUI thread for something every 20 ms from a thread of
// its own and keeps the slowest answer. Introspection of the program's
// object is answered in that object's thread; a ping would be answered by
// the bus library's own thread and prove nothing.
class StallProbe {
public:
    explicit StallProbe(const QString& address)
        : m_thread([this, address] { run(address); })
    {
    }
    ~StallProbe() { finish(); }

    void finish()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    qint64 maxMilliseconds() const { return m_max; }
    int calls() const { return m_calls; }
    int failures() const { return m_failures; }

private:
    void run(const QString& address)
    {
        const QString name = QStringLiteral("soak-stall-probe");
        {
            QDBusConnection connection = QDBusConnection::connectToBus(address, name);
            const QDBusMessage message = QDBusMessage::createMethodCall(SingleInstance::busName, SingleInstance::objectPath,
                QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"));
            while (!m_stop) {
                QElapsedTimer timer;
                timer.start();
                const QDBusMessage reply = connection.call(message, QDBus::Block, 5000);
                const qint64 elapsed = timer.elapsed();
                ++m_calls;
                if (reply.type() != QDBusMessage::ReplyMessage)
                    ++m_failures;
                m_max = std::max<qint64>(m_max, elapsed);
                std::this_thread::sleep_for(std::chrono::milliseconds(std::max<qint64>(0, 20 - elapsed)));
            }
        }
        QDBusConnection::disconnectFromBus(name);
    }

    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_max{0};
    std::atomic<int> m_calls{0};
    std::atomic<int> m_failures{0};
    std::thread m_thread;
};

class SoakTest : public ProgramTest {
protected:
    void SetUp() override
    {
        // No such sound: captures stay silent.
        qputenv("soundEffectName", "none");
        ProgramTest::SetUp();
    }

    // Another program changing the clipboard `perSecond` times a second.
    QProcess* startBurst(const QString& prefix, int perSecond, int seconds)
    {
        auto& burst = helpers.emplace_back(std::make_unique<QProcess>());
        burst->start(X11Session::clientPath(),
            {QStringLiteral("burst"), prefix, QString::number(perSecond), QString::number(seconds)});
        return burst->waitForStarted(2000) ? burst.get() : nullptr;
    }

    // The numbers of the stored "<prefix>-N" items, oldest first.
    std::vector<long> storedNumbers(const QString& prefix)
    {
        std::vector<long> numbers;
        const QString output = sqlite(QStringLiteral("SELECT text FROM PasteItem WHERE text LIKE '%1-%' ORDER BY timestamp").arg(prefix));
        for (const QString& line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            numbers.push_back(line.mid(prefix.size() + 1).toLong());
        return numbers;
    }

    static QStringList missing(const QStringList& before, const QStringList& after)
    {
        QStringList lost;
        for (const QString& text : before)
            if (!after.contains(text))
                lost << text;
        return lost;
    }
};

TEST_F(SoakTest, RecordsEveryCopyOfAMinute)
{
    start();
    const int copies = 100;
    QStringList expected;
    QElapsedTimer clock;
    clock.start();
    for (int i = 1; i <= copies; ++i) {
        const QString text = QStringLiteral("steady copy %1").arg(i);
        ASSERT_TRUE(copy(text.toUtf8())) << "xclip failed";
        expected << text;
        waitUntil([&] { return clock.elapsed() >= i * 600; }, 2s);
    }
    waitForText(expected.last());
    const QStringList stored = storedTexts();
    const QStringList lost = missing(expected, stored);
    std::printf("[soak] steady: %d copies in %.1f s, %lld recorded, %lld missing\n", copies, clock.elapsed() / 1000.0,
        qint64(copies - lost.size()), qint64(lost.size()));
    EXPECT_TRUE(lost.isEmpty()) << lost.join(QLatin1String(", ")).toStdString();
    EXPECT_EQ(stop(), 0);
}

TEST_F(SoakTest, BurstKeepsTheInterfaceResponsiveAndLosesNothing)
{
    start();
    StallProbe probe(bus->address());
    QProcess* burst = startBurst(QStringLiteral("burst"), 200, 10);
    ASSERT_NE(burst, nullptr);
    waitUntil([] { return false; }, 5s);
    const QStringList midway = storedTexts();
    ASSERT_TRUE(waitUntil([&] { return burst->state() == QProcess::NotRunning; }, 20s));
    const long changes = burst->readAll().trimmed().toLong();
    waitUntil([] { return false; }, 1s);
    probe.finish();

    const std::vector<long> numbers = storedNumbers(QStringLiteral("burst"));
    const QStringList lost = missing(midway, storedTexts());
    std::printf("[soak] burst: %ld changes in 10 s, %zu recorded, %lld stored midway, %lld of them lost\n", changes,
        numbers.size(), qint64(midway.size()), qint64(lost.size()));
    std::printf("[soak] burst: GUI thread answered %d calls, slowest %lld ms, %d failed\n", probe.calls(),
        probe.maxMilliseconds(), probe.failures());

    EXPECT_GT(changes, 1000);
    // Each poll takes what the clipboard holds then: always a newer change.
    EXPECT_GE(numbers.size(), 20u);
    EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end(), std::less_equal<long>())) << "not newest on every poll";
    EXPECT_TRUE(lost.isEmpty()) << lost.join(QLatin1String(", ")).toStdString();
    EXPECT_LT(probe.maxMilliseconds(), 100);
    EXPECT_EQ(probe.failures(), 0);
    EXPECT_EQ(stop(), 0);
    EXPECT_EQ(sqlite(QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
}

TEST_F(SoakTest, KilledDuringABurstRestartsWithEverythingSaved)
{
    start();
    QProcess* burst = startBurst(QStringLiteral("killed"), 200, 10);
    ASSERT_NE(burst, nullptr);
    waitUntil([] { return false; }, 5s);
    const QStringList saved = storedTexts();
    program->kill();
    ASSERT_TRUE(program->waitForFinished(5000));
    burst->kill();
    burst->waitForFinished(2000);

    m_log.clear();
    start();
    ASSERT_TRUE(waitUntil([&] { return m_log.contains("Start monitoring pasteboard"); }, 20s)) << m_log.toStdString();
    EXPECT_EQ(sqlite(QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
    const QStringList lost = missing(saved, storedTexts());
    std::printf("[soak] kill: %lld items saved before SIGKILL, %lld lost after restart\n", qint64(saved.size()),
        qint64(lost.size()));
    EXPECT_FALSE(saved.isEmpty());
    EXPECT_TRUE(lost.isEmpty()) << lost.join(QLatin1String(", ")).toStdString();

    ASSERT_TRUE(copy("after restart"));
    EXPECT_TRUE(waitForText(QStringLiteral("after restart")));
    EXPECT_EQ(stop(), 0) << m_log.toStdString();
}

} // namespace
} // namespace tarnwick::test
