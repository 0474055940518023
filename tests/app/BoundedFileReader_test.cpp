/*
 * Runs BoundedFileReader::read against real entries in a temporary directory and checks the error,
 * the data and the error text that come back. The fixture's helpers create an entry and return its
 * path, so a table row can make the link it needs in place. One table covers which kinds of path
 * are read or refused under the default limit, and the second test varies the limit itself.
 */
#include "app/BoundedFileReader.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using tarnwick::BoundedFileReader;
using Error = BoundedFileReader::Error;
using Symlinks = BoundedFileReader::Symlinks;

namespace {

class BoundedFileReaderTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString path(const char* name) const { return m_dir.filePath(QLatin1String(name)); }
    // The local QFile closes on return, so the bytes are written out before a test hands the path
    // to the reader.
    QString write(const char* name, const QByteArray& data) const
    {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
        return file.fileName();
    }
    // symlink() does not check its target, which makes the dangling link possible, but it fails if
    // the name is taken, so two links to one file need different names.
    QString link(const char* name, const QString& target) const
    {
        EXPECT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path(name)).constData()), 0);
        return path(name);
    }

    QTemporaryDir m_dir;
};

TEST_F(BoundedFileReaderTest, ReadsRegularFilesAndRefusesTheRest)
{
    const QByteArray content = "hello\0world" + QByteArray(10000, 'x');
    const QString file = write("file.txt", content);
    const QString empty = write("empty", QByteArray());
    const QString fifo = path("fifo");
    // Nothing opens the writing end, so an ordinary blocking open for reading would hang the test
    // here instead of failing it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Has to stay alive until the loop is done, because a QLocalServer removes its socket file
    // when it closes.
    QLocalServer server;
    ASSERT_TRUE(server.listen(path("socket")));
    QDir(m_dir.path()).mkdir(QStringLiteral("folder"));

    struct Case {
        const char* name;
        QString path;
        Symlinks symlinks;
        Error error;
        QByteArray data;
    };
    const Case cases[] = {
        {"regular file", file, Symlinks::Follow, Error::None, content},
        {"empty file", empty, Symlinks::Follow, Error::None, {}},
        {"FIFO, which must not block", fifo, Symlinks::Follow, Error::NotRegularFile, {}},
        {"FIFO with links refused", fifo, Symlinks::Refuse, Error::NotRegularFile, {}},
        {"socket", server.fullServerName(), Symlinks::Follow, Error::NotRegularFile, {}},
        {"device", QStringLiteral("/dev/zero"), Symlinks::Follow, Error::NotRegularFile, {}},
        {"directory", path("folder"), Symlinks::Follow, Error::NotRegularFile, {}},
        {"missing file", path("missing"), Symlinks::Follow, Error::NotFound, {}},
        {"missing folder", path("missing/file"), Symlinks::Follow, Error::NotFound, {}},
        {"a path through a file", file + QStringLiteral("/x"), Symlinks::Follow, Error::NotFound, {}},
        {"empty path", QString(), Symlinks::Follow, Error::NotFound, {}},
        {"link to a file", link("to-file", file), Symlinks::Follow, Error::None, content},
        {"link to a file, links refused", link("to-file-2", file), Symlinks::Refuse, Error::SymbolicLink, {}},
        {"link to a FIFO", link("to-fifo", fifo), Symlinks::Follow, Error::NotRegularFile, {}},
        {"link to a device", link("to-zero", QStringLiteral("/dev/zero")), Symlinks::Follow, Error::NotRegularFile, {}},
        {"dangling link", link("dangling", path("nowhere")), Symlinks::Follow, Error::NotFound, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BoundedFileReader::Result r = BoundedFileReader::read(c.path, BoundedFileReader::kDefaultLimit, c.symlinks);
        EXPECT_EQ(r.error, c.error) << r.errorText.toStdString();
        EXPECT_EQ(r.ok(), c.error == Error::None);
        EXPECT_EQ(r.data, c.data);
        // An error text has to come with a failure and must be absent on success.
        EXPECT_EQ(r.errorText.isEmpty(), r.ok());
    }
}

TEST_F(BoundedFileReaderTest, SizeLimit)
{
    // The limit is inclusive: 1000 bytes pass a limit of 1000 and fail one of 999.
    const QString file = write("file", QByteArray(1000, 'a'));
    EXPECT_TRUE(BoundedFileReader::read(file, 1000).ok());
    EXPECT_EQ(BoundedFileReader::read(file, 999).error, Error::TooLarge);
    EXPECT_TRUE(BoundedFileReader::read(file, 0).ok()) << "no limit given: the default";

    // Files whose stated size is wrong are bounded by what is read.
    const BoundedFileReader::Result proc = BoundedFileReader::read(QStringLiteral("/proc/self/status"));
    // Procfs states a size of 0 for this file, so a reader that relied on the size would return
    // nothing. The text is also longer than 10 bytes, which the last check needs.
    ASSERT_TRUE(proc.ok()) << proc.errorText.toStdString();
    EXPECT_TRUE(proc.data.contains("Name:"));
    EXPECT_EQ(BoundedFileReader::read(QStringLiteral("/proc/self/status"), 10).error, Error::TooLarge);
}

} // namespace
