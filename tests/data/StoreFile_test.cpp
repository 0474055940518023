/*
 * Checks how the store treats its database file on disk: unusable files must be refused with a
 * specific error and stay byte for byte the same, while a missing or empty file must become a
 * working store. Each test prepares the file first, through makeClosedStore, raw SQLite calls or
 * plain writes, and then opens a PersistenceController on the folder above it. Several tests spell
 * out Documents/Tarnwick.sqlite themselves, so that path has to match the one the controller uses.
 * The last test is compiled when TARNWICK_STORE_CRASH_CHILD is defined; it kills a saving child
 * process repeatedly and compares the store with the saves the child printed.
 */
#include "StoreFixture.h"

#include "app/data/SqliteStore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include <sqlite3.h>
#include <unistd.h>

namespace tarnwick::testing {
namespace {

// A file that cannot be opened gives an empty array, which differs from every real digest because
// SHA-256 always yields 32 bytes.
QByteArray digestOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// sqlite3_open creates a missing file, which the case of another program's database relies on. The
// ASSERT macros need a void function and leave only this one, so a caller carries on after a
// failure here.
void runSql(const QString& path, const char* sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

// Gives the first row of the check, which is "ok" for a sound database and otherwise the first
// problem found. If the statement cannot be prepared or yields no row, the result stays empty and
// so differs from "ok" as well.
QString integrityOf(const QString& path)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return QStringLiteral("cannot open");
    sqlite3_stmt* statement = nullptr;
    QString result;
    // The text belongs to the statement, so it is copied into a QString before the finalize call
    // releases it.
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
        result = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return result;
}

// Makes a store with some items and closes it, so its file stands alone.
QString makeClosedStore(const QString& folder, int items)
{
    // The context is declared after the controller and is therefore destroyed first; both are gone
    // by the time the caller touches the file.
    PersistenceController controller(folder);
    // EXPECT is used because ASSERT cannot return from a function that has a result.
    EXPECT_FALSE(controller.loadPersistentStoresAndWait().isError());
    auto context = controller.newContext();
    for (int i = 0; i < items; ++i) {
        PasteItem* item = PasteItem::create(*context);
        // Repeating makes the texts long: "item 0 " has 7 characters and becomes 350, so the cases
        // with 200 items have far more than one 4096-byte block to cut from.
        item->setText(QStringLiteral("item %1 ").arg(i).repeated(50));
        item->setChecksum(QString::number(i));
    }
    EXPECT_TRUE(context->save().ok());
    return controller.databasePath();
}

// One way to spoil a file. The function gets a path whose folder exists but whose file does not,
// and must leave a file there; the digest is taken only afterwards.
struct BadFile {
    const char* name;
    std::function<void(const QString& path)> make;
    StoreError::Code expected;
};

TEST(StoreFileTest, UnusableFilesAreReportedAndLeftUntouched)
{
    const BadFile cases[] = {
        {"text file",
         [](const QString& path) {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write(QByteArray("these are my notes, not a database\n").repeated(300));
         },
         StoreError::Code::NotADatabase},
        {"cut inside the header",
         [](const QString& path) {
             // The path ends in /Documents/Tarnwick.sqlite, so "/.." leads from Documents back to
             // the folder a controller expects, and the store lands exactly on this path.
             makeClosedStore(QFileInfo(path).absolutePath() + "/..", 50);
             // A SQLite header is 100 bytes long, so 60 bytes keep the signature at the start but
             // not the whole header.
             ASSERT_TRUE(QFile::resize(path, 60));
         },
         StoreError::Code::Truncated},
        {"cut to half its pages",
         [](const QString& path) {
             makeClosedStore(QFileInfo(path).absolutePath() + "/..", 200);
             // Integer division rounds down to whole blocks: 100000 bytes become 50000, then 12
             // blocks, then 49152. The file ends cleanly on a block boundary, so an odd size
             // cannot give the cut away.
             ASSERT_TRUE(QFile::resize(path, QFileInfo(path).size() / 2 / 4096 * 4096));
         },
         StoreError::Code::Truncated},
        {"cut inside a page",
         [](const QString& path) {
             makeClosedStore(QFileInfo(path).absolutePath() + "/..", 200);
             // Less than one 4096-byte block is removed, so the last one stays in part.
             ASSERT_TRUE(QFile::resize(path, QFileInfo(path).size() - 1000));
         },
         StoreError::Code::Truncated},
        {"newer schema",
         [](const QString& path) {
             makeClosedStore(QFileInfo(path).absolutePath() + "/..", 3);
             // SQLite keeps user_version for the application's own use. The case holds as long as
             // 99 is above the version the store itself supports.
             runSql(path, "PRAGMA user_version = 99");
         },
         StoreError::Code::NewerVersion},
        {"another program's database",
         [](const QString& path) { runSql(path, "CREATE TABLE accounts(name TEXT, secret TEXT); INSERT INTO accounts VALUES('a', 'b')"); },
         StoreError::Code::NotADatabase},
    };
    for (const BadFile& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString path = folder.path() + QStringLiteral("/Documents/Tarnwick.sqlite");
        // Neither QFile nor SQLite creates missing parent folders.
        QDir().mkpath(QFileInfo(path).absolutePath());
        c.make(path);
        // A failed ASSERT inside a case's function returns from that function only, so the file is
        // checked again here.
        ASSERT_TRUE(QFileInfo::exists(path));
        const QByteArray before = digestOf(path);
        const qint64 sizeBefore = QFileInfo(path).size();

        PersistenceController controller(folder.path());
        const StoreError error = controller.loadPersistentStoresAndWait();
        EXPECT_TRUE(error.isError());
        EXPECT_EQ(error.code(), c.expected) << error.message().toStdString();
        EXPECT_FALSE(controller.isLoaded());
        auto context = controller.newContext();
        // Fails only if both calls succeed. Nothing was changed in this context, so a successful
        // save alone would prove little; the fetch has to be refused then.
        EXPECT_FALSE(context->save().ok() && context->fetch(PasteItem::fetchRequest()).ok());
        EXPECT_EQ(QFileInfo(path).size(), sizeBefore);
        EXPECT_EQ(digestOf(path), before);
        // An empty -wal file is tolerated. One with content would mean that changes were written
        // beside the main file, where the digest does not see them.
        EXPECT_FALSE(QFileInfo::exists(path + "-wal") && QFileInfo(path + "-wal").size() > 0);
    }
}

TEST(StoreFileTest, LoadCompletesOnceOnTheGuiThreadWithTheError)
{
    QTemporaryDir folder;
    const QString path = folder.path() + QStringLiteral("/Documents/Tarnwick.sqlite");
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
        // The block ends the life of the QFile, which flushes and closes it before the controller
        // opens the same path.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("garbage garbage garbage garbage garbage garbage garbage garbage garbage garbage garbage garbage");
    }
    PersistenceController controller(folder.path());
    int calls = 0;
    StoreError seen;
    QThread* thread = nullptr;
    controller.loadPersistentStores([&](const StoreError& error) {
        ++calls;
        seen = error;
        thread = QThread::currentThread();
    });
    EXPECT_EQ(calls, 0); // posted, never called from inside the request
    EXPECT_TRUE(waitFor([&] { return calls > 0; }));
    // waitFor stops at the first call, so pending events are run once more to let a wrong second
    // call show up in the count.
    drainEvents();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen.code(), StoreError::Code::NotADatabase);
    EXPECT_EQ(thread, QCoreApplication::instance()->thread());
}

TEST(StoreFileTest, UnreadableFileIsReported)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "file permissions do not bind root";
    QTemporaryDir folder;
    const QString path = makeClosedStore(folder.path(), 2);
    // With no permission bits set, opening fails for the file's owner too.
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::Permissions()));
    PersistenceController controller(folder.path());
    EXPECT_EQ(controller.loadPersistentStoresAndWait().code(), StoreError::Code::CannotOpen);
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

TEST(StoreFileTest, NewAndEmptyFilesBecomeAStoreThatPersists)
{
    for (bool emptyFileFirst : {false, true}) {
        SCOPED_TRACE(emptyFileFirst ? "empty file" : "no file");
        QTemporaryDir folder;
        if (emptyFileFirst) {
            QDir().mkpath(folder.path() + "/Documents");
            QFile file(folder.path() + "/Documents/Tarnwick.sqlite");
            // Opening for writing creates a file of zero bytes, which is closed again at the end
            // of this branch.
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        ObjectID id;
        {
            PersistenceController controller(folder.path());
            ASSERT_FALSE(controller.loadPersistentStoresAndWait().isError());
            auto context = controller.newContext();
            PasteItem* item = PasteItem::create(*context);
            item->setText(QStringLiteral("kept"));
            // The id is read before the save and used with the second controller, so saving must
            // not change it.
            id = item->objectID();
            ASSERT_TRUE(context->save().ok());
        }
        // The first controller and its context are gone, so the text can only come from the file.
        PersistenceController again(folder.path());
        ASSERT_FALSE(again.loadPersistentStoresAndWait().isError());
        auto context = again.newContext();
        PasteItem* item = context->existingObject<PasteItem>(id);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->text(), QStringLiteral("kept"));
        EXPECT_EQ(integrityOf(again.databasePath()), QStringLiteral("ok"));
    }
}

#ifdef TARNWICK_STORE_CRASH_CHILD
TEST(StoreFileTest, KilledWhileSavingLosesNothingCommitted)
{
    // All rounds share one folder. The child continues from the stored count, so each later start
    // also has to open what the previous kill left behind.
    QTemporaryDir folder;
    qint64 acknowledged = 0;
    // The fixed seed repeats the same delays on every run, though the point a kill reaches in the
    // child still varies.
    QRandomGenerator random(20261221);
    for (int round = 0; round < 12; ++round) {
        QProcess child;
        child.setProgram(QStringLiteral(TARNWICK_STORE_CRASH_CHILD));
        child.setArguments({folder.path()});
        child.start();
        ASSERT_TRUE(child.waitForStarted());
        // Early rounds may land in the schema set-up; later ones mid-save,
        // once the child has saved at least once (a slow start under load
        // must not turn every round into a start-up kill).
        if (round >= 2)
            child.waitForReadyRead(10000);
        // The upper bound is excluded, so the delays are 1 to 14 ms at first and 20 to 119 ms
        // later.
        QThread::msleep(round < 2 ? random.bounded(1, 15) : random.bounded(20, 120));
        child.kill(); // SIGKILL
        ASSERT_TRUE(child.waitForFinished());
        const QByteArray output = child.readAllStandardOutput();
        // Output "1\n2\n" splits into "1", "2" and an empty piece, which is skipped. The highest
        // number over all rounds is kept.
        for (const QByteArray& line : output.split('\n')) {
            if (!line.isEmpty())
                acknowledged = qMax(acknowledged, line.toLongLong());
        }
        // The child's loop has no regular end; it returns only when a step fails, and its exit
        // code tells which one.
        if (child.exitStatus() == QProcess::NormalExit)
            FAIL() << "the child stopped by itself with code " << child.exitCode();
    }
    // Without one acknowledged save, the loop over the items below would check nothing and pass.
    ASSERT_GT(acknowledged, 0);

    PersistenceController controller(folder.path());
    ASSERT_FALSE(controller.loadPersistentStoresAndWait().isError());
    EXPECT_EQ(integrityOf(controller.databasePath()), QStringLiteral("ok"));
    auto context = controller.newContext();
    PasteStats* stats = PasteStats::findPasteStats(*context);
    ASSERT_NE(stats, nullptr);
    // The store may be ahead of the output, because a kill can fall between the return of a save
    // and the print.
    EXPECT_GE(stats->totalItemCount(), acknowledged);
    for (qint64 n = 1; n <= acknowledged; ++n) {
        PasteItem* item = PasteItem::fetchPasteItem(QStringLiteral("c%1").arg(n), *context);
        ASSERT_NE(item, nullptr) << "save " << n << " was acknowledged and is lost";
        ASSERT_NE(item->itemData(), nullptr);
        // Mirrors the size formula in the child: save 9 stores 2 * 1500 = 3000 bytes, and save 7
        // stores none.
        EXPECT_EQ(item->itemData()->getPasteItemDataArray().first().data.size(), int(n % 7) * 1500);
    }
    // Item and count are written by the same save, so 42 items beside a count of 41 would reveal a
    // save that was applied in part.
    EXPECT_EQ(context->count(PasteItem::fetchRequest()).value(), stats->totalItemCount());
}
#endif

} // namespace
} // namespace tarnwick::testing
