// Start-up of the built program to capture-ready, with an empty store and
// with 100,000 stored items, then its resident memory and idle CPU. The
// program runs on an X server and session bus of this benchmark's own, with
// its data in a throw-away HOME. Prints figures; never fails on them.
#include "app/data/PasteItem.h"
#include "app/data/PasteItemData.h"
#include "app/data/PersistenceController.h"
#include "bench/ProgramBench.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace tarnwick;

namespace {

// With long texts, one item in a hundred holds a 20 KB text and one in a
// thousand 500 KB, as pasted logs and documents do in a real history.
void fillStore(const QString& folder, int items, bool withLongTexts = false)
{
    PersistenceController controller(folder);
    if (controller.loadPersistentStoresAndWait().isError()) {
        std::fprintf(stderr, "cannot create the store\n");
        std::exit(1);
    }
    auto context = controller.newContext();
    // Items are a minute apart and the last one lies one minute before now; 100,000 items reach
    // back about 69 days.
    const qint64 start = QDateTime::currentMSecsSinceEpoch() - qint64(items) * 60'000;
    for (int i = 0; i < items; ++i) {
        // The product is an int: 99,999 × 7,919 is about 792 million, and it would overflow from
        // about 271,000 items on.
        QString text = QStringLiteral("Stored item %1: the quick brown fox jumps over the lazy dog %2").arg(i).arg(i * 7919);
        // Item 500 gets the 500 KB text and item 50 the 20 KB one; the two cases never meet, as
        // 500 % 100 is 0. Only whole copies are used: the text of item 50 has 66 characters, so
        // 303 copies make 19,998.
        if (withLongTexts && i % 1000 == 500)
            text = text.repeated(500'000 / int(text.size()));
        else if (withLongTexts && i % 100 == 50)
            text = text.repeated(20'000 / int(text.size()));
        PasteItem* item = PasteItem::create(*context);
        item->setText(text);
        // Made from the index and not from the text, which keeps it unique without hashing.
        item->setChecksum(QStringLiteral("checksum-%1").arg(i));
        item->setTimestamp(QDateTime::fromMSecsSinceEpoch(start + qint64(i) * 60'000, Qt::UTC));
        item->setBaseUniformType(QStringLiteral("public.text"));
        PasteItemData* data = PasteItemData::create(*context);
        data->savePasteboardData({{QStringLiteral("public.utf8-plain-text"), text.toUtf8()}});
        item->setItemData(data);
        // Writes 2,000 items at a time and goes on in a fresh context, so the objects of finished
        // batches need not stay in memory. `item` and `data` belong to the old context and are not
        // used past this point.
        if (i % 2000 == 1999) {
            context->save();
            context = controller.newContext();
        }
    }
    context->save();
}

qint64 clockTicks(pid_t pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = file.readAll();
    // Fields after the command name, which may hold spaces: utime and stime are 14 and 15.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    // The list starts at field 3, the process state, so field 14 is at index 11 and field 15 at
    // index 12. A missing field counts as 0.
    return fields.value(11).toLongLong() + fields.value(12).toLongLong();
}

// In megabytes; -1 stands for a value that could not be read.
struct Resident {
    double total = -1; // VmRSS
    double anonymous = -1;
    double file = -1; // the mapped database and libraries among them
};

Resident residentMB(pid_t pid)
{
    Resident resident;
    QFile file(QStringLiteral("/proc/%1/status").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return resident;
    // Takes the first word after the colon, which the kernel gives in kB: "VmRSS: 71680 kB"
    // becomes 70.0.
    const auto value = [](const QByteArray& line) { return line.mid(line.indexOf(':') + 1).trimmed().split(' ').value(0).toDouble() / 1024.0; };
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            resident.total = value(line);
        else if (line.startsWith("RssAnon:"))
            resident.anonymous = value(line);
        else if (line.startsWith("RssFile:"))
            resident.file = value(line);
    }
    return resident;
}

// CPU time of all threads in nanoseconds; finer than the clock ticks of /proc/<pid>/stat.
qint64 scheduledNanoseconds(pid_t pid)
{
    qint64 total = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    // A thread may end between the listing and the read; its file then fails to open and it adds
    // nothing. The sum therefore covers only threads alive at the time of the call.
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(tasks.filePath(task) + QStringLiteral("/schedstat"));
        if (file.open(QIODevice::ReadOnly))
            total += file.readAll().split(' ').value(0).toLongLong();
    }
    return total;
}

// Without an idle measurement only startupMs is filled in; the memory figures stay at -1 and the
// percentages at 0.
struct Sample {
    double startupMs = 0;
    Resident rss;
    double idleCpuPercent = 0; // utime+stime
    double idleSchedPercent = 0; // schedstat
};

// One start to capture-ready; with `measureIdle`, memory and idle CPU too.
Sample runOnce(const QProcessEnvironment& env, bool measureIdle)
{
    Sample sample;
    QProcess program;
    sample.startupMs = bench::ProgramBench::startProgram(program, env);
    // A negative time means the start failed, and the whole benchmark ends, since a median over
    // missing runs would mean nothing.
    if (sample.startupMs < 0)
        std::exit(1);
    const pid_t pid = pid_t(program.processId());
    if (measureIdle) {
        // Lets the work that follows start-up settle, so that it counts neither as resident memory
        // at rest nor as idle CPU.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        sample.rss = residentMB(pid);
        const qint64 before = clockTicks(pid);
        const qint64 beforeNs = scheduledNanoseconds(pid);
        QElapsedTimer idle;
        idle.start();
        std::this_thread::sleep_for(std::chrono::seconds(10));
        const qint64 ticks = clockTicks(pid) - before;
        const qint64 ns = scheduledNanoseconds(pid) - beforeNs;
        // Divides by the time really elapsed, not the nominal 10 seconds: 2,000,000 ns are 2 ms,
        // which in 10,000 ms make 0.02 %.
        sample.idleSchedPercent = 100.0 * double(ns) / 1e6 / double(idle.elapsed());
        // Ticks over ticks per second give CPU seconds; at 100 ticks a second, one tick in 10
        // seconds is 0.1 %.
        sample.idleCpuPercent = 100.0 * double(ticks) / double(sysconf(_SC_CLK_TCK)) / (double(idle.elapsed()) / 1000.0);
    }
    bench::ProgramBench::stopProgram(program);
    return sample;
}

void measure(const char* name, const QProcessEnvironment& env, double startupTarget, double rssTarget)
{
    runOnce(env, false); // warms the file cache
    std::vector<double> startups;
    // An odd number of starts, so after sorting the middle element, index 3, is the median itself.
    for (int i = 0; i < 7; ++i)
        startups.push_back(runOnce(env, false).startupMs);
    std::sort(startups.begin(), startups.end());
    // A start of its own, whose start-up time is left out of the median.
    const Sample idle = runOnce(env, true);
    std::printf("%-24s start-up median %6.1f ms (min %.1f, max %.1f; target < %.0f ms)\n", name, startups[startups.size() / 2],
                startups.front(), startups.back(), startupTarget);
    // An rssTarget of 0 prints no target. The temporary byte array lives until printf returns; a
    // pointer to its text taken in an earlier statement would dangle.
    std::printf("%-24s resident memory %6.1f MB (anonymous %.1f, file-backed %.1f)%s\n", name, idle.rss.total,
                idle.rss.anonymous, idle.rss.file,
                rssTarget > 0 ? QStringLiteral(" (target < %1 MB)").arg(rssTarget).toUtf8().constData() : "");
    std::printf("%-24s idle CPU over 10 s %.4f %% of a core by schedstat, %.2f %% by utime+stime (one tick is 0.1 %%;"
                " target < 0.02 %%)\n",
                name, idle.idleSchedPercent, idle.idleCpuPercent);
    // Shows each store's figures as soon as they are ready, even when the output goes to a pipe.
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    bench::ProgramBench bench(argc, argv, QStringLiteral("bench-startup"));
    // A value here is an exit code and ends the program; an empty optional means the set-up is
    // done.
    if (const std::optional<int> exitCode = bench.setUp())
        return *exitCode;
    QProcessEnvironment env = bench.programEnvironment();
    const QString empty = bench.root() + QStringLiteral("/empty");
    const QString full = bench.root() + QStringLiteral("/full");
    QDir().mkpath(empty);
    QElapsedTimer filling;
    filling.start();
    // The items go into the tarnwick folder below the directory later passed as XDG_DATA_HOME.
    // fillStore destroys its controller on return, so this process no longer has the store open
    // when the program starts on it.
    fillStore(full + QStringLiteral("/tarnwick"), 100'000);
    std::printf("(100,000 items stored in %.1f s, database %.1f MB)\n", filling.elapsed() / 1000.0,
                double(QFileInfo(full + QStringLiteral("/tarnwick/Documents/Tarnwick.sqlite")).size()) / 1048576.0);

    const QString mixed = bench.root() + QStringLiteral("/mixed");
    fillStore(mixed + QStringLiteral("/tarnwick"), 100'000, true);
    std::printf("(100,000 items with 1,000 long texts: database %.1f MB)\n",
                double(QFileInfo(mixed + QStringLiteral("/tarnwick/Documents/Tarnwick.sqlite")).size()) / 1048576.0);

    // Each insert replaces the previous data folder. The nine starts inside one measure call share
    // a folder, so whatever the first start writes there is present for the others.
    env.insert(QStringLiteral("XDG_DATA_HOME"), empty);
    measure("empty store", env, 150, 0);
    env.insert(QStringLiteral("XDG_DATA_HOME"), full);
    measure("100,000 stored items", env, 250, 70);
    env.insert(QStringLiteral("XDG_DATA_HOME"), mixed);
    measure("100,000 with long texts", env, 250, 70);
    return 0;
}
