/*
 * Checks where the private temporary folder is put and what happens when something already sits at
 * that path. The fixture points XDG_RUNTIME_DIR and TMPDIR into a throwaway folder, and the tests
 * look at what TemporaryDirectory::path() returns and leaves on disk. After changing the
 * environment or the target, a test that has already asked for the path calls resetForTesting so
 * that the choice is made anew.
 */
#include "platform/TemporaryDirectory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using tarnwick::TemporaryDirectory;

namespace {

// True only for a real folder of the effective user with permission bits of exactly 0700. lstat
// looks at the entry itself, so a symlink to such a folder fails, as does a missing path; 0750 and
// 0500 fail as well.
bool isPrivateFolder(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode)
        && st.st_uid == ::geteuid() && (st.st_mode & 0777) == 0700;
}

// Has to return void because ASSERT_TRUE returns from the function it is in. A failure therefore
// ends this helper, not the calling test.
void writeFile(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write("x");
}

class TemporaryDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_base.isValid());
        m_savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        m_savedTmp = qgetenv("TMPDIR");
        QDir().mkpath(runtime());
        // mkpath follows the umask, while a runtime folder is meant to be open to its owner only.
        QFile::setPermissions(runtime(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QDir().mkpath(tmp());
        qputenv("XDG_RUNTIME_DIR", runtime().toUtf8());
        qputenv("TMPDIR", tmp().toUtf8());
        TemporaryDirectory::resetForTesting();
    }
    void TearDown() override
    {
        // The environment comes back before the reset, so a later choice of path cannot land below
        // `m_base`, which is deleted with the fixture.
        restore("XDG_RUNTIME_DIR", m_savedRuntime);
        restore("TMPDIR", m_savedTmp);
        TemporaryDirectory::resetForTesting();
    }

    static void restore(const char* name, const QByteArray& value)
    {
        // A null value means the variable was not set at all. Putting back an empty string instead
        // would leave a different environment behind.
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }

    QString runtime() const { return m_base.path() + QStringLiteral("/runtime"); }
    QString tmp() const { return m_base.path() + QStringLiteral("/tmp"); }
    QString outside() const { return m_base.path() + QStringLiteral("/outside"); }
    QString runtimeTarget() const { return runtime() + QStringLiteral("/tarnwick"); }
    // The system temporary folder is shared between users, so the name there carries the user id;
    // the runtime folder belongs to one user and needs none.
    QString tmpTarget() const { return tmp() + QStringLiteral("/tarnwick-") + QString::number(::geteuid()); }

    QTemporaryDir m_base;
    QByteArray m_savedRuntime;
    QByteArray m_savedTmp;
};

} // namespace

TEST_F(TemporaryDirectoryTest, LivesInTheRuntimeFolderElseInTheSystemTemporaryFolder)
{
    struct Case {
        const char* name;
        std::function<void()> setRuntime;
        bool inRuntime;
    };
    // The runtime folder is used only when the variable holds an absolute path to a folder that
    // exists; otherwise the folder goes below TMPDIR.
    const Case cases[] = {
        {"runtime folder set", [] {}, true},
        {"runtime folder unset", [] { qunsetenv("XDG_RUNTIME_DIR"); }, false},
        {"runtime folder empty", [] { qputenv("XDG_RUNTIME_DIR", ""); }, false},
        {"runtime folder relative", [] { qputenv("XDG_RUNTIME_DIR", "runtime"); }, false},
        {"runtime folder missing", [this] { qputenv("XDG_RUNTIME_DIR", (m_base.path() + QStringLiteral("/gone")).toUtf8()); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An earlier case may have unset or changed the variable, so each starts again from a
        // valid one.
        qputenv("XDG_RUNTIME_DIR", runtime().toUtf8());
        c.setRuntime();
        TemporaryDirectory::resetForTesting();
        const QString path = TemporaryDirectory::path();
        EXPECT_EQ(path, c.inRuntime ? runtimeTarget() : tmpTarget());
        EXPECT_TRUE(isPrivateFolder(path));
    }
}

TEST_F(TemporaryDirectoryTest, ReplacesWhatIsNotAPrivateFolderOfOurs)
{
    struct Case {
        const char* name;
        std::function<void(const QString& target)> prepare;
        // Whether a file named `planted` directly in the target must still be there after path()
        // has run.
        bool keepsContent;
    };
    const Case cases[] = {
        {"symlink to another folder", [this](const QString& t) { ASSERT_TRUE(QFile::link(outside(), t)); }, false},
        {"dangling symlink", [this](const QString& t) { ASSERT_TRUE(QFile::link(outside() + QStringLiteral("/none"), t)); }, false},
        {"regular file", [](const QString& t) { writeFile(t); }, false},
        {"folder open to everyone",
            [this](const QString& t) {
                QDir().mkpath(t);
                writeFile(t + QStringLiteral("/planted"));
                // What a stranger could leave: a link out, which the removal must not follow.
                ASSERT_TRUE(QFile::link(outside(), t + QStringLiteral("/out")));
                ::chmod(QFile::encodeName(t).constData(), 0777);
            },
            false},
        {"folder readable by the group",
            [](const QString& t) {
                QDir().mkpath(t + QStringLiteral("/sub"));
                writeFile(t + QStringLiteral("/sub/planted"));
                ::chmod(QFile::encodeName(t).constData(), 0750);
            },
            false},
        {"folder narrower than ours",
            [](const QString& t) {
                // The file comes before the chmod, since 0500 would keep an ordinary user from
                // creating it. Nobody else could write to such a folder, so it is widened to 0700
                // and keeps its content.
                QDir().mkpath(t);
                writeFile(t + QStringLiteral("/planted"));
                ::chmod(QFile::encodeName(t).constData(), 0500);
            },
            true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rebuilds both folders so that nothing from the previous case is left at the target and
        // `keep` is there to be lost.
        QDir(outside()).removeRecursively();
        QDir().mkpath(outside());
        writeFile(outside() + QStringLiteral("/keep"));
        QDir(runtime()).removeRecursively();
        QDir().mkpath(runtime());
        c.prepare(runtimeTarget());
        TemporaryDirectory::resetForTesting();

        const QString path = TemporaryDirectory::path();
        EXPECT_EQ(path, runtimeTarget());
        EXPECT_TRUE(isPrivateFolder(path));
        EXPECT_EQ(QFileInfo::exists(path + QStringLiteral("/planted")), c.keepsContent);
        // Shows that replacing the target removes links themselves and leaves what they point to
        // alone.
        EXPECT_TRUE(QFileInfo::exists(outside() + QStringLiteral("/keep")));
        ::chmod(QFile::encodeName(path).constData(), 0700);
    }
}

TEST_F(TemporaryDirectoryTest, MakesAFreshFolderBesideOneOwnedBySomeoneElse)
{
    // Only a privileged process may give a folder to another user.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs to hand a folder to another user";
    QDir().mkpath(runtimeTarget());
    ASSERT_EQ(::chown(QFile::encodeName(runtimeTarget()).constData(), 65534, 65534), 0);
    ::chmod(QFile::encodeName(runtimeTarget()).constData(), 0700);
    writeFile(runtimeTarget() + QStringLiteral("/theirs"));

    // The right mode is not enough when the owner is wrong: the other folder stays with its file,
    // and a new one with a longer name is made beside it.
    const QString path = TemporaryDirectory::path();
    EXPECT_TRUE(path.startsWith(runtimeTarget() + QStringLiteral("-"))) << path.toStdString();
    EXPECT_TRUE(isPrivateFolder(path));
    EXPECT_TRUE(QFileInfo::exists(runtimeTarget() + QStringLiteral("/theirs")));
}

TEST_F(TemporaryDirectoryTest, ComesBackWhenSomeoneClearedIt)
{
    const QString first = TemporaryDirectory::path();
    ASSERT_TRUE(QDir(first).removeRecursively());
    // There is no reset in between, so this call has to notice that the folder is gone and make it
    // again, not just repeat the path.
    EXPECT_EQ(TemporaryDirectory::path(), first);
    EXPECT_TRUE(isPrivateFolder(first));
}
