/*
 * Finds regular files whose last access lies more than a day back, then removes them and logs the
 * result. The walk runs through open folder descriptors and only gathers paths and sizes; removal
 * starts once the whole tree has been listed. The background variants wrap the same work in a task
 * on a small private thread pool and hand back a future for its end.
 */
#include "app/TemporaryFolderCleaning.h"

#include "app/ByteCountFormatter.h"
#include "platform/Clock.h"
#include "platform/Logger.h"
#include "platform/TemporaryDirectory.h"

#include <QFile>
#include <QThreadPool>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick {

namespace {

// One day in nanoseconds, the unit in which access times are compared.
constexpr qint64 kAgeLimitNs = 86400LL * 1000 * 1000 * 1000;

const Logger& log()
{
    static const Logger logger(QStringLiteral("AppDelegate"));
    return logger;
}

QString errorText(int error)
{
    // This form of strerror_r returns the text and may leave the buffer unused, so the returned
    // pointer is what gets read.
    char buffer[256];
    return QString::fromLocal8Bit(::strerror_r(error, buffer, sizeof buffer));
}

struct StaleFile {
    QString path;
    qint64 size = 0;
};

// Depth-first, names in byte order, through an open folder so that no
// symlink is followed even when one is swapped in during the walk.
// Takes ownership of dirFd.
void collectStaleFiles(int dirFd, const QString& dirPath, qint64 nowNs, std::vector<StaleFile>& stale)
{
    // From here the stream owns the descriptor, and closedir() closes both; only when this call
    // fails must dirFd be closed by hand.
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return;
    }
    std::vector<QByteArray> names;
    while (dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.') // also skips "." and ".."
            names.emplace_back(entry->d_name);
    }
    std::sort(names.begin(), names.end());

    for (const QByteArray& name : names) {
        const QString path = dirPath + QLatin1Char('/') + QFile::decodeName(name);
        struct stat st;
        // A symlink is reported as itself, so it is neither a folder nor a regular file and drops
        // out below.
        if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            log().error("Error while enumerating files %{public}s: %{public}s", {path, errorText(errno)});
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            const int fd = ::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            // A subfolder that cannot be opened is passed over without a log line, and the walk
            // goes on.
            if (fd >= 0)
                collectStaleFiles(fd, path, nowNs, stale);
            continue;
        }
        if (!S_ISREG(st.st_mode))
            continue;
        const qint64 accessNs = qint64(st.st_atim.tv_sec) * 1000000000LL + st.st_atim.tv_nsec;
        // Strictly greater: a file read exactly 24 hours ago stays, as does one with an access
        // time in the future.
        if (nowNs - accessNs > kAgeLimitNs)
            stale.push_back({path, qint64(st.st_size)});
    }
    ::closedir(dir);
}

// A pool of our own, so that idle priority never reaches threads others share.
// It waits for running cleanings when the process exits.
QThreadPool& backgroundPool()
{
    struct Pool {
        Pool()
        {
            // The log outlives the pool only if it exists first.
            Logger::recentEntries();
            pool.setThreadPriority(QThread::IdlePriority);
            // A third cleaning started while two are running waits in the queue.
            pool.setMaxThreadCount(2);
        }
        QThreadPool pool;
    };
    static Pool p;
    return p.pool;
}

} // namespace

void cleanTemporaryFolder()
{
    const QString folder = TemporaryDirectory::path();
    if (!folder.isEmpty())
        cleanTemporaryFolder(folder);
}

void cleanTemporaryFolder(const QString& folder, std::optional<QDateTime> now)
{
    const int rootFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (rootFd < 0)
        return;
    const qint64 nowNs = (now ? *now : Clock::current().now()).toMSecsSinceEpoch() * 1000000LL;

    std::vector<StaleFile> stale;
    collectStaleFiles(rootFd, folder, nowNs, stale);

    qint64 totalBytes = 0;
    for (const StaleFile& file : stale) {
        totalBytes += file.size;
        if (::unlink(QFile::encodeName(file.path).constData()) == 0)
            log().info("Remove file at %{public}s", {file.path});
        else
            log().error("Error removing file %{public}s: %{public}s", {file.path, errorText(errno)});
    }
    log().debug("Clean tmp folder, %ld files removed, %{public}s bytes freed",
        {qint64(stale.size()), ByteCountFormatter::string(totalBytes)});
}

std::future<void> cleanTemporaryFolderInBackground()
{
    // The empty folder stands for the program's own one, which is then looked up on the worker
    // thread.
    return cleanTemporaryFolderInBackground(QString());
}

std::future<void> cleanTemporaryFolderInBackground(const QString& folder)
{
    // A packaged_task can only be moved; sharing it makes the lambda below copyable, as a
    // std::function requires, and keeps the task alive until it has run.
    auto task = std::make_shared<std::packaged_task<void()>>([folder] {
        if (folder.isEmpty())
            cleanTemporaryFolder();
        else
            cleanTemporaryFolder(folder);
    });
    // Unlike a future from std::async, this one does not block when dropped.
    std::future<void> done = task->get_future();
    backgroundPool().start([task] { (*task)(); });
    return done;
}

} // namespace tarnwick
