#pragma once

#include <QByteArray>
#include <QString>

namespace tarnwick {

// Reads a whole file named by outside content (a copied file's path) with a
// size limit, and only when it is a regular file: a FIFO, a device, a socket
// or a directory is refused without being read, and opening never waits.
// Blocking file-system calls: use it off the GUI thread.
class BoundedFileReader {
public:
    static constexpr qint64 kDefaultLimit = 64 * 1024 * 1024;

    enum class Error {
        None,
        NotFound,
        NotRegularFile, // directory, FIFO, device, socket
        SymbolicLink, // only with Symlinks::Refuse
        TooLarge,
        Unreadable, // permissions, I/O errors
    };
    enum class Symlinks { Follow, Refuse };

    struct Result {
        QByteArray data;
        Error error = Error::None;
        QString errorText; // for the log
        bool ok() const { return error == Error::None; }
    };

    // limit <= 0 means kDefaultLimit. A symbolic link is followed only to a
    // regular file.
    static Result read(const QString& path, qint64 limit = kDefaultLimit, Symlinks symlinks = Symlinks::Follow);
};

} // namespace tarnwick
