#include "platform/TemporaryDirectory.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick {

namespace {

std::mutex g_mutex;
QString g_path;

QByteArray nativePath(const QString& path) { return QFile::encodeName(path); }

bool isPrivateFolder(const QByteArray& path)
{
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 0777) == 0700;
}

// Removes `name` inside the folder `parentFd`, descending into folders without
// ever following a symlink, even one swapped in while we walk.
bool removeTree(int parentFd, const char* name)
{
    const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return ::unlinkat(parentFd, name, 0) == 0 || errno == ENOENT;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    bool ok = true;
    while (dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        ok = removeTree(fd, entry->d_name) && ok;
    }
    ::closedir(dir);
    return ::unlinkat(parentFd, name, AT_REMOVEDIR) == 0 && ok;
}

// Clears the way for a fresh folder at `path`; false when what is there is
// not ours to remove.
bool removeExisting(const QByteArray& path, const struct stat& st)
{
    if (S_ISDIR(st.st_mode)) {
        if (st.st_uid != ::geteuid())
            return false;
        return removeTree(AT_FDCWD, path.constData());
    }
    return ::unlink(path.constData()) == 0 || errno == ENOENT;
}

// `path` as a folder of ours with mode 0700, made or mended; empty when that
// cannot be done in place.
QString makePrivateFolderAt(const QString& path)
{
    const QByteArray native = nativePath(path);
    for (int attempt = 0; attempt < 3; ++attempt) {
        struct stat st;
        if (::lstat(native.constData(), &st) == 0) {
            if (S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()) {
                if ((st.st_mode & 0777) == 0700)
                    return path;
                // Narrower than 0700: nobody else could reach it, so widening to ours is safe.
                if ((st.st_mode & 077) == 0 && ::chmod(native.constData(), 0700) == 0 && isPrivateFolder(native))
                    return path;
            }
            if (!removeExisting(native, st))
                return {};
        } else if (errno != ENOENT) {
            return {};
        }
        if (::mkdir(native.constData(), 0700) == 0) {
            // umask may have taken bits away; lstat again in case of a race.
            ::chmod(native.constData(), 0700);
            if (isPrivateFolder(native))
                return path;
        } else if (errno != EEXIST) {
            return {};
        }
    }
    return {};
}

QString makeFreshFolderNextTo(const QString& path)
{
    QByteArray templ = nativePath(path + QStringLiteral("-XXXXXX"));
    if (!::mkdtemp(templ.data()))
        return {};
    return QFile::decodeName(templ);
}

QString privateFolder(const QString& path)
{
    QString made = makePrivateFolderAt(path);
    if (made.isEmpty())
        made = makeFreshFolderNextTo(path);
    return made;
}

QString createPath()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime)) {
        struct stat st;
        if (::stat(nativePath(runtime).constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
            const QString made = privateFolder(QDir::cleanPath(runtime) + QStringLiteral("/tarnwick"));
            if (!made.isEmpty())
                return made;
        }
    }
    return privateFolder(QDir::tempPath() + QStringLiteral("/tarnwick-") + QString::number(::geteuid()));
}

} // namespace

QString TemporaryDirectory::path()
{
    std::lock_guard lock(g_mutex);
    // Checked on every call: the system may clear temporary folders while we run.
    if (g_path.isEmpty() || !isPrivateFolder(nativePath(g_path)))
        g_path = createPath();
    return g_path;
}

void TemporaryDirectory::resetForTesting()
{
    std::lock_guard lock(g_mutex);
    g_path.clear();
}

} // namespace tarnwick
