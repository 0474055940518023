/*
 * Reads a regular file whole, up to a byte limit, and reports failures as a Result with an error
 * code and a text. The path is examined before it is opened, and the open descriptor is examined
 * again, because the name may lead to another file by then. The read loop does not rely on the
 * reported size but counts the bytes itself. A failure returns a fresh Result, so no partial data
 * reaches the caller.
 */
#include "app/BoundedFileReader.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick {

namespace {

using Result = BoundedFileReader::Result;
using Error = BoundedFileReader::Error;

Result failure(Error error, const QString& text)
{
    Result r;
    r.error = error;
    r.errorText = text;
    return r;
}

Result fromErrno(int code)
{
    const QString text = QString::fromLocal8Bit(std::strerror(code));
    switch (code) {
    case ENOENT:
    case ENOTDIR:
        return failure(Error::NotFound, text);
    // open() with O_NOFOLLOW reports a link with this code, so a link put in place after lstat()
    // gives the same error as one that lstat() found.
    case ELOOP:
        return failure(Error::SymbolicLink, text);
    default:
        return failure(Error::Unreadable, text);
    }
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) { }
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor number twice, and by the second time it could belong
    // to another open file.
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

BoundedFileReader::Result BoundedFileReader::read(const QString& path, qint64 limit, Symlinks symlinks)
{
    if (limit <= 0)
        limit = kDefaultLimit;
    if (path.isEmpty())
        return failure(Error::NotFound, QStringLiteral("empty path"));
    const QByteArray name = QFile::encodeName(path);

    // Look before opening: opening some devices has effects of its own.
    struct stat info {};
    const int statResult = symlinks == Symlinks::Refuse ? ::lstat(name.constData(), &info) : ::stat(name.constData(), &info);
    if (statResult != 0)
        return fromErrno(errno);
    // Only lstat() can report a link; stat() has already followed it.
    if (S_ISLNK(info.st_mode))
        return failure(Error::SymbolicLink, QStringLiteral("symbolic link"));
    if (!S_ISREG(info.st_mode))
        return failure(Error::NotRegularFile, QStringLiteral("not a regular file"));
    if (info.st_size > limit)
        return failure(Error::TooLarge, QStringLiteral("larger than %1 bytes").arg(limit));

    // The name may have been replaced since: O_NONBLOCK keeps a FIFO from
    // blocking the open, and the descriptor itself is checked again.
    int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    if (symlinks == Symlinks::Refuse)
        flags |= O_NOFOLLOW;
    int fd;
    do {
        fd = ::open(name.constData(), flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return fromErrno(errno);
    const FileDescriptor file(fd);
    if (::fstat(file.get(), &info) != 0)
        return fromErrno(errno);
    if (!S_ISREG(info.st_mode))
        return failure(Error::NotRegularFile, QStringLiteral("not a regular file"));
    if (info.st_size > limit)
        return failure(Error::TooLarge, QStringLiteral("larger than %1 bytes").arg(limit));

    // The size may be wrong (a growing file, files under /proc): read to
    // the end, but never more than one byte past the limit.
    Result result;
    QByteArray& data = result.data;
    // The spare byte leaves room for the read() that returns 0, so a file of exactly st_size bytes
    // never makes the buffer grow.
    data.resize(qsizetype(std::max<qint64>(info.st_size, 0)) + 1);
    qint64 total = 0;
    while (true) {
        if (total == data.size()) {
            if (total > limit)
                break;
            // total is at most limit here, so the new size is larger than total and read() is
            // never asked for zero bytes, which would look like the end of the file. With st_size
            // 0 and limit 10 the buffer goes from 1 to 11 bytes, and an 11th byte proves the file
            // too large.
            data.resize(qsizetype(std::min<qint64>(std::max<qint64>(total * 2, 4096), limit + 1)));
        }
        const ssize_t n = ::read(file.get(), data.data() + total, size_t(data.size() - total));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fromErrno(errno);
        }
        if (n == 0)
            break;
        total += n;
    }
    if (total > limit)
        return failure(Error::TooLarge, QStringLiteral("larger than %1 bytes").arg(limit));
    data.truncate(qsizetype(total));
    return result;
}

} // namespace tarnwick
