// Time from a copy made by another application to the stored row in the
// built program's database, with the clipboard polled every 0.1 s. The copy
// starts when the X server has made the other application the clipboard's
// owner; it ends when a fresh read of the database finds its row. Prints
// figures; never fails on them.
#include "bench/ProgramBench.h"
#include "tests/x11/X11Session.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

using namespace tarnwick;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr int copies = 40;
constexpr auto storeTimeout = 5s;

// Finds a copy's row as soon as the program commits it: woken by every write
// into the database's folder (a commit lands in the -wal file), and at the
// latest every millisecond, it looks for the row in a read transaction of
// its own, so each look sees the latest commit.
class StoredRowWatch {
public:
    explicit StoredRowWatch(const QString& databasePath)
    {
        const QByteArray path = QFile::encodeName(databasePath);
        if (sqlite3_open_v2(path.constData(), &m_db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK
            || sqlite3_prepare_v2(m_db, "SELECT 1 FROM PasteItem WHERE text = ?1 LIMIT 1", -1, &m_query, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "cannot read the database: %s\n", sqlite3_errmsg(m_db));
            return;
        }
        sqlite3_busy_timeout(m_db, 100);
        m_inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_inotify >= 0)
            inotify_add_watch(m_inotify, QFile::encodeName(QFileInfo(databasePath).path()).constData(), IN_MODIFY | IN_CREATE);
    }
    ~StoredRowWatch()
    {
        sqlite3_finalize(m_query);
        sqlite3_close(m_db);
        if (m_inotify >= 0)
            ::close(m_inotify);
    }
    StoredRowWatch(const StoredRowWatch&) = delete;
    StoredRowWatch& operator=(const StoredRowWatch&) = delete;

    bool valid() const { return m_query != nullptr; }

    // The start of the first look that found `text`; nothing after the time-out.
    std::optional<Clock::time_point> waitFor(const QByteArray& text, Clock::duration timeout)
    {
        sqlite3_bind_text(m_query, 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        const Clock::time_point deadline = Clock::now() + timeout;
        // A write wakes us a little before its commit is visible: look again soon after.
        int quickLooks = 0;
        for (;;) {
            const Clock::time_point look = Clock::now();
            const bool found = sqlite3_step(m_query) == SQLITE_ROW;
            sqlite3_reset(m_query);
            if (found)
                return look;
            if (look > deadline)
                return std::nullopt;
            const timespec wait{0, quickLooks > 0 ? 100'000 : 1'000'000};
            pollfd fd{m_inotify, POLLIN, 0};
            if (m_inotify >= 0 && ppoll(&fd, 1, &wait, nullptr) > 0) {
                char events[4096];
                while (::read(m_inotify, events, sizeof events) > 0) {
                }
                quickLooks = 20;
            } else if (m_inotify < 0) {
                nanosleep(&wait, nullptr);
            } else if (quickLooks > 0) {
                --quickLooks;
            }
        }
    }

private:
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_query = nullptr;
    int m_inotify = -1;
};

// Another application that copies one text per line it is given.
class CopyingApplication {
public:
    CopyingApplication()
    {
        m_process.start(X11Session::clientPath(), {QStringLiteral("copies")});
        m_process.waitForStarted(2000);
    }
    ~CopyingApplication()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(2000)) {
            m_process.kill();
            m_process.waitForFinished(1000);
        }
    }

    // When the server made it the clipboard's owner with `text`.
    std::optional<Clock::time_point> copy(const QByteArray& text)
    {
        m_process.write(text + '\n');
        m_process.waitForBytesWritten(1000);
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(2000))
                return std::nullopt;
        }
        const QByteArray line = m_process.readLine().trimmed();
        if (!line.startsWith("owned "))
            return std::nullopt;
        // Its clock is CLOCK_MONOTONIC, which steady_clock reads too.
        return Clock::time_point(std::chrono::nanoseconds(line.mid(6).toLongLong()));
    }

private:
    QProcess m_process;
};

// Keeps reading the program's log so its pipe never fills; returns after `duration`.
void idle(QProcess& program, QByteArray& log, Clock::duration duration)
{
    const Clock::time_point end = Clock::now() + duration;
    for (Clock::time_point now = Clock::now(); now < end; now = Clock::now()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now) + 1ms;
        if (program.state() != QProcess::Running || !program.waitForReadyRead(int(left.count())))
            std::this_thread::sleep_until(std::min(end, Clock::now() + left));
        log += program.readAll();
    }
}

double milliseconds(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

} // namespace

int main(int argc, char** argv)
{
    bench::ProgramBench bench(argc, argv, QStringLiteral("bench-copy-latency"));
    if (const std::optional<int> exitCode = bench.setUp())
        return *exitCode;
    QProcessEnvironment environment = bench.programEnvironment();
    const QString data = bench.root() + QStringLiteral("/data");
    QDir().mkpath(data);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), data);
    // Named like the setting.
    environment.insert(QStringLiteral("monitorPasteboardInterval"), QStringLiteral("0.1"));

    QProcess program;
    if (bench::ProgramBench::startProgram(program, environment) < 0)
        return 1;
    QByteArray log;
    int status = 0;
    {
        StoredRowWatch store(data + QStringLiteral("/tarnwick/Documents/Tarnwick.sqlite"));
        CopyingApplication application;
        std::mt19937 random(std::random_device{}());
        std::uniform_int_distribution<int> pause(150, 400);
        std::vector<double> latencies;
        int missed = 0;
        // Copy 0 warms the capture path and is not counted.
        for (int i = 0; store.valid() && i <= copies; ++i) {
            idle(program, log, std::chrono::milliseconds(pause(random)));
            const QByteArray text = QByteArrayLiteral("latency copy ") + QByteArray::number(i);
            const std::optional<Clock::time_point> copied = application.copy(text);
            if (!copied) {
                std::fprintf(stderr, "the copying application did not take the clipboard\n");
                status = 1;
                break;
            }
            const std::optional<Clock::time_point> stored = store.waitFor(text, storeTimeout);
            if (i == 0)
                continue;
            if (stored)
                latencies.push_back(milliseconds(*stored - *copied));
            else
                ++missed;
        }
        if (!store.valid())
            status = 1;
        std::sort(latencies.begin(), latencies.end());
        const auto nearestRank = [&](double fraction) {
            const size_t rank = size_t(std::ceil(fraction * double(latencies.size())));
            return latencies[std::clamp<size_t>(rank, 1, latencies.size()) - 1];
        };
        if (!latencies.empty()) {
            const size_t n = latencies.size();
            const double median = n % 2 ? latencies[n / 2] : (latencies[n / 2 - 1] + latencies[n / 2]) / 2;
            std::printf("copy to stored row, poll 0.1 s: median %.1f ms, p90 %.1f ms, max %.1f ms (min %.1f), count %zu"
                        " (target median < 60 ms)\n",
                        median, nearestRank(0.9), latencies.back(), latencies.front(), n);
        }
        if (missed > 0)
            std::printf("(%d copies not stored within %lld s)\n", missed, (long long)std::chrono::seconds(storeTimeout).count());
    }
    bench::ProgramBench::stopProgram(program);
    log += program.readAll();
    if (status != 0)
        std::fprintf(stderr, "program log:\n%s\n", log.constData());
    std::fflush(stdout);
    return status;
}
