/*
 * Checks the settings store from typed values down to the JSON file: type round trips, registered
 * fallbacks, conversions on read, observers, threads, damaged files and interrupted writes. Many
 * tests write through one store and open a second one on the same folder and suite, so what they
 * compare has passed through the disk. Two tests read the file itself while it is being rewritten,
 * once by a thread of this process and once by a child process that gets killed.
 */
#include "platform/Logger.h"
#include "platform/UserDefaults.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <limits>
#include <thread>
#include <unistd.h>

using tarnwick::UserDefaults;

namespace {

// A file that cannot be opened reads as empty, so a caller cannot tell a missing file from an
// empty one.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The bytes are flushed when `file` goes out of scope, so a store may be opened on the path as
// soon as this returns.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// `m_defaults` is declared after `m_dir`, so the store is destroyed before its folder is deleted.
class UserDefaultsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_defaults = open();
        ASSERT_NE(m_defaults, nullptr);
    }

    // Gives a separate store on the same file as `m_defaults`, which knows only what has reached
    // the disk. The `settings` folder does not exist at first, so the open in SetUp also has to
    // create it.
    std::unique_ptr<UserDefaults> open(QString* error = nullptr)
    {
        return UserDefaults::openInFolder(folder(), QStringLiteral("suite"), error);
    }
    QString folder() const { return m_dir.path() + QStringLiteral("/settings"); }
    QString file() const { return folder() + QStringLiteral("/suite.json"); }

    QTemporaryDir m_dir;
    std::unique_ptr<UserDefaults> m_defaults;
};

TEST_F(UserDefaultsTest, ValuesKeepTheirTypeAcrossAReload)
{
    // The types must survive inside containers too: 2.0 and 1.0 must not come back as integers,
    // nor `true` as 1. The explicit length keeps the zero byte, which would otherwise end the
    // array.
    const QVariantMap nested {
        {QStringLiteral("keyCode"), qint64(9)},
        {QStringLiteral("ratio"), 2.0},
        {QStringLiteral("bytes"), QByteArray("\x00\xff", 2)},
        {QStringLiteral("list"), QVariantList {true, qint64(1), 1.0, QStringLiteral("1")}},
    };
    const struct {
        const char* key;
        QVariant value;
        // Differs from `value` where types are merged: int becomes qint64, 0.5f becomes the double
        // 0.5 and a string list becomes a QVariantList. Dictionaries whose key is $data or $dict
        // must come back as the dictionaries they were, not be taken for an encoded value.
        QVariant stored; // what reads back, in its stored type
    } cases[] = {
        {"true", true, true},
        {"false", false, false},
        {"int", 5, qint64(5)},
        {"zero", qint64(0), qint64(0)},
        {"int max", std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max()},
        {"int min", std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::min()},
        {"double whole", 1.0, 1.0},
        {"double", 0.1, 0.1},
        {"float", 0.5f, 0.5},
        {"empty string", QString(), QString()},
        {"digits as text", QStringLiteral("42"), QStringLiteral("42")},
        {"text", QStringLiteral("Grüße, \"quoted\"\n日本"), QStringLiteral("Grüße, \"quoted\"\n日本")},
        {"data", QByteArray("\x00\x01 binary\xfe", 10), QByteArray("\x00\x01 binary\xfe", 10)},
        {"empty data", QByteArray(""), QByteArray("")},
        {"dictionary", nested, nested},
        {"empty dictionary", QVariantMap(), QVariantMap()},
        {"dictionary like data", QVariantMap {{QStringLiteral("$data"), QStringLiteral("AAE=")}},
            QVariantMap {{QStringLiteral("$data"), QStringLiteral("AAE=")}}},
        {"dictionary like a wrapper", QVariantMap {{QStringLiteral("$dict"), QVariantMap {{QStringLiteral("$data"), qint64(1)}}}},
            QVariantMap {{QStringLiteral("$dict"), QVariantMap {{QStringLiteral("$data"), qint64(1)}}}}},
        {"string list", QStringList {QStringLiteral("a"), QStringLiteral("b")}, QVariantList {QStringLiteral("a"), QStringLiteral("b")}},
        {"empty array", QVariantList(), QVariantList()},
    };
    for (const auto& c : cases)
        ASSERT_TRUE(m_defaults->setObject(c.value, QString::fromUtf8(c.key))) << c.key;

    const auto reloaded = open();
    ASSERT_NE(reloaded, nullptr);
    // The writing store must give the same types as the reopened one, so a value takes its stored
    // type when it is set and not only when it is loaded.
    for (const UserDefaults* d : {m_defaults.get(), reloaded.get()}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.key);
            const QVariant v = d->objectForKey(QString::fromUtf8(c.key));
            // QVariant's == converts between number types, so an integer 1 equals a double 1.0;
            // the type needs its own check.
            EXPECT_EQ(v.typeId(), c.stored.typeId());
            EXPECT_EQ(v, c.stored);
        }
    }
    EXPECT_EQ(reloaded->persistentValues(), m_defaults->persistentValues());
}

TEST_F(UserDefaultsTest, RefusesValuesItCannotStore)
{
    // JSON has no NaN or infinity, the largest quint64 does not fit into qint64, and a date is not
    // among the stored types. One bad value inside a dictionary refuses the whole dictionary.
    const struct {
        const char* name;
        QVariant value;
    } cases[] = {
        {"nan", std::nan("")},
        {"infinity", std::numeric_limits<double>::infinity()},
        {"beyond 64 bits", std::numeric_limits<quint64>::max()},
        {"other type", QDateTime::currentDateTimeUtc()},
        {"nested bad value", QVariantMap {{QStringLiteral("x"), std::nan("")}}},
    };
    // The key holds 7 beforehand, so a refused write can be seen to leave the old value in place,
    // in memory and on disk.
    m_defaults->setInteger(7, QStringLiteral("key"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(m_defaults->setObject(c.value, QStringLiteral("key")));
        EXPECT_EQ(m_defaults->objectForKey(QStringLiteral("key")), QVariant(qint64(7)));
    }
    EXPECT_EQ(open()->integerForKey(QStringLiteral("key")), 7);
}

TEST_F(UserDefaultsTest, RegisteredDefaultsStayInMemoryBelowStoredValues)
{
    // A registered value answers reads but is not stored, so persistentValues stays empty while
    // `days` reads 30.
    m_defaults->registerDefaults({{QStringLiteral("days"), 30}, {QStringLiteral("name"), QStringLiteral("Frog")}});
    EXPECT_EQ(m_defaults->integerForKey(QStringLiteral("days")), 30);
    EXPECT_TRUE(m_defaults->persistentValues().isEmpty());

    m_defaults->setInteger(7, QStringLiteral("days"));
    EXPECT_EQ(m_defaults->integerForKey(QStringLiteral("days")), 7);
    // The merged dictionary holds registered values as well as stored ones.
    EXPECT_EQ(m_defaults->dictionaryRepresentation().value(QStringLiteral("name")), QVariant(QStringLiteral("Frog")));

    // The second store has registered nothing, so it finds the stored 7 but no `name`.
    auto reloaded = open();
    EXPECT_EQ(reloaded->integerForKey(QStringLiteral("days")), 7);
    EXPECT_FALSE(reloaded->objectForKey(QStringLiteral("name")).isValid());

    // Removing the stored 7 uncovers the registered 30 again, while a reopened store has nothing
    // left for the key.
    EXPECT_TRUE(m_defaults->removeObject(QStringLiteral("days")));
    EXPECT_EQ(m_defaults->integerForKey(QStringLiteral("days")), 30);
    EXPECT_FALSE(open()->objectForKey(QStringLiteral("days")).isValid());
}

TEST_F(UserDefaultsTest, TypedReadsConvertBetweenTypes)
{
    const auto none = std::optional<QString>();
    // Each row is one stored value read as every scalar type. Integers drop the fraction toward
    // zero, so -2.75 gives -2, and clamp to the 64-bit range, so 1e300 gives the maximum. A number
    // is true when it is not zero: 0.5 is true although it reads as integer 0.
    const struct {
        QVariant stored; // invalid: nothing stored
        // Text is true if it begins with a yes or true letter, as in "y", "T" or " true", or with
        // a nonzero whole number, as in "+12" or "00012". A sign is accepted before digits but not
        // before a letter, so "+Y" is false, and ".5" is false although it reads as 0.5.
        bool asBool;
        // Text gives the number at its start and the rest is ignored: "  -7abc" gives -7, and
        // "0x100000" stops at the x and gives 0. "1e3" is 1 here but 1000 as a double, because
        // only the double read understands exponents.
        qint64 asInteger;
        double asDouble;
        // Booleans read as "1" and "0", and a whole double loses its fraction, so 1.0 gives "1".
        // Text comes back unchanged, spaces included. Dictionaries, arrays and bytes have no text
        // form.
        std::optional<QString> asString;
    } cases[] = {
        {QVariant(), false, 0, 0.0, none},
        {true, true, 1, 1.0, QStringLiteral("1")},
        {false, false, 0, 0.0, QStringLiteral("0")},
        {qint64(1048576), true, 1048576, 1048576.0, QStringLiteral("1048576")},
        {qint64(-3), true, -3, -3.0, QStringLiteral("-3")},
        {qint64(0), false, 0, 0.0, QStringLiteral("0")},
        {0.5, true, 0, 0.5, QStringLiteral("0.5")},
        {2.75, true, 2, 2.75, QStringLiteral("2.75")},
        {-2.75, true, -2, -2.75, QStringLiteral("-2.75")},
        {1.0, true, 1, 1.0, QStringLiteral("1")},
        {1e300, true, std::numeric_limits<qint64>::max(), 1e300, QStringLiteral("1e+300")},
        {QStringLiteral("0x100000"), false, 0, 0.0, QStringLiteral("0x100000")},
        {QStringLiteral("+12"), true, 12, 12.0, QStringLiteral("+12")},
        {QStringLiteral("  -7abc"), true, -7, -7.0, QStringLiteral("  -7abc")},
        {QStringLiteral("00012"), true, 12, 12.0, QStringLiteral("00012")},
        {QStringLiteral("-0"), false, 0, -0.0, QStringLiteral("-0")},
        {QStringLiteral("0"), false, 0, 0.0, QStringLiteral("0")},
        {QStringLiteral("1.9"), true, 1, 1.9, QStringLiteral("1.9")},
        {QStringLiteral(".5"), false, 0, 0.5, QStringLiteral(".5")},
        {QStringLiteral("1e3"), true, 1, 1000.0, QStringLiteral("1e3")},
        {QStringLiteral("2e"), true, 2, 2.0, QStringLiteral("2e")},
        {QStringLiteral("Yes"), true, 0, 0.0, QStringLiteral("Yes")},
        {QStringLiteral("y"), true, 0, 0.0, QStringLiteral("y")},
        {QStringLiteral(" true"), true, 0, 0.0, QStringLiteral(" true")},
        {QStringLiteral("T"), true, 0, 0.0, QStringLiteral("T")},
        {QStringLiteral("no"), false, 0, 0.0, QStringLiteral("no")},
        {QStringLiteral("false"), false, 0, 0.0, QStringLiteral("false")},
        {QStringLiteral("+Y"), false, 0, 0.0, QStringLiteral("+Y")},
        {QStringLiteral(""), false, 0, 0.0, QStringLiteral("")},
        {QStringLiteral("99999999999999999999"), true, std::numeric_limits<qint64>::max(), 1e20, QStringLiteral("99999999999999999999")},
        {QStringLiteral("-99999999999999999999"), true, std::numeric_limits<qint64>::min(), -1e20, QStringLiteral("-99999999999999999999")},
        {QVariantMap {{QStringLiteral("a"), qint64(1)}}, false, 0, 0.0, none},
        {QVariantList {qint64(1)}, false, 0, 0.0, none},
        {QByteArray("1"), false, 0, 0.0, none},
    };
    const QString key = QStringLiteral("key");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.toString().toStdString() + " (" + (c.stored.typeName() ? c.stored.typeName() : "none") + ")");
        // The same key is used throughout, so each row must replace both the value and the type of
        // the one before. The row with an invalid value comes first, while the key is still unset.
        m_defaults->setObject(c.stored, key);
        EXPECT_EQ(m_defaults->boolForKey(key), c.asBool);
        EXPECT_EQ(m_defaults->integerForKey(key), c.asInteger);
        EXPECT_DOUBLE_EQ(m_defaults->doubleForKey(key), c.asDouble);
        EXPECT_FLOAT_EQ(m_defaults->floatForKey(key), float(c.asDouble));
        EXPECT_EQ(m_defaults->stringForKey(key), c.asString);
    }
}

TEST_F(UserDefaultsTest, ContainerReadsNeedTheirOwnType)
{
    const QVariantMap map {{QStringLiteral("a"), qint64(1)}};
    m_defaults->setDictionary(map, QStringLiteral("map"));
    m_defaults->setString(QStringLiteral("text"), QStringLiteral("text"));
    m_defaults->setData(QByteArray("xy"), QStringLiteral("data"));
    m_defaults->setArray({qint64(1)}, QStringLiteral("array"));

    EXPECT_EQ(m_defaults->dictionaryForKey(QStringLiteral("map")), map);
    EXPECT_EQ(m_defaults->dataForKey(QStringLiteral("data")), QByteArray("xy"));
    EXPECT_EQ(m_defaults->arrayForKey(QStringLiteral("array")), QVariantList {qint64(1)});
    // Container reads do not convert. A wrong type and a missing key give the same empty result.
    for (const char* key : {"text", "array", "data", "missing"})
        EXPECT_FALSE(m_defaults->dictionaryForKey(QString::fromLatin1(key))) << key;
    EXPECT_FALSE(m_defaults->dataForKey(QStringLiteral("text")));
    EXPECT_FALSE(m_defaults->arrayForKey(QStringLiteral("map")));
}

TEST_F(UserDefaultsTest, ObserversHearOnlyTheirKeyOnTheWritersThread)
{
    QObject context;
    int calls = 0;
    std::thread::id callbackThread;
    qint64 seen = -1;
    // The callback is called directly by whichever thread changes the key, even though `context`
    // lives in the test's thread. Code in a callback must therefore be fit to run on any writing
    // thread.
    m_defaults->observe(QStringLiteral("watched"), &context, [&] {
        ++calls;
        callbackThread = std::this_thread::get_id();
        // Reading back from inside the callback must not deadlock.
        seen = m_defaults->integerForKey(QStringLiteral("watched"));
    });

    m_defaults->setInteger(1, QStringLiteral("other"));
    EXPECT_EQ(calls, 0);

    std::thread::id writer;
    // Joining orders the thread's work before the checks, so plain variables are enough. No event
    // loop runs in between, which shows that the call was not queued.
    std::thread([&] {
        writer = std::this_thread::get_id();
        m_defaults->setInteger(5, QStringLiteral("watched"));
    }).join();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(callbackThread, writer);
    EXPECT_EQ(seen, 5);

    // A removal notifies like a write. The callback then reads 0, as no default is registered for
    // the key.
    m_defaults->removeObject(QStringLiteral("watched"));
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(seen, 0);

    auto shortLived = std::make_unique<QObject>();
    int lateCalls = 0;
    m_defaults->observe(QStringLiteral("watched"), shortLived.get(), [&] { ++lateCalls; });
    // Destroying the context ends its observation, so the next write reaches only the first
    // observer and `calls` goes from 2 to 3.
    shortLived.reset();
    m_defaults->setInteger(6, QStringLiteral("watched"));
    EXPECT_EQ(lateCalls, 0);
    EXPECT_EQ(calls, 3);
}

TEST_F(UserDefaultsTest, ConcurrentWritersAllLand)
{
    constexpr int threads = 4;
    constexpr int writes = 20;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // `t` is captured by value because the loop goes on changing it while the thread runs. The
        // thread number is part of each key, so no two threads write the same one.
        workers.emplace_back([this, t] {
            for (int i = 0; i < writes; ++i) {
                m_defaults->setInteger(i, QStringLiteral("t%1-%2").arg(t).arg(i));
                // The result is dropped; the call is there to make reads overlap with the writes
                // of other threads.
                m_defaults->dictionaryRepresentation();
            }
        });
    }
    for (auto& w : workers)
        w.join();
    // Counts what is in the file, not in memory: 4 threads with 20 keys each must leave 80
    // entries, so no write may save a state that lacks another thread's keys.
    const auto reloaded = open();
    EXPECT_EQ(reloaded->persistentValues().size(), threads * writes);
    EXPECT_EQ(reloaded->integerForKey(QStringLiteral("t3-19")), 19);
}

TEST_F(UserDefaultsTest, DamagedFileIsKeptAsideAndReported)
{
    // Valid JSON is not enough: a top level that is no object counts as damage, and so do an empty
    // file and a good object with text after it.
    const QByteArray contents[] = {
        "not json at all",
        "{\"cut\": 1",
        "[1, 2]",
        "\"text\"",
        "",
        "{\"a\": 1} trailing",
    };
    for (const QByteArray& bad : contents) {
        SCOPED_TRACE(bad.toStdString());
        // The store goes first, so that the damaged bytes are met by a fresh open. Copies kept
        // from the previous case are deleted because exactly one is expected below.
        m_defaults.reset();
        QDir dir(folder());
        for (const QString& name : dir.entryList({QStringLiteral("suite.json.corrupt-*")}, QDir::Files))
            dir.remove(name);
        writeFile(file(), bad);
        // Log entries outlive a case, so without this a report from an earlier round could be
        // taken for this one.
        tarnwick::Logger::clearRecentEntries();

        QString error;
        // Damage does not make opening fail: the caller gets a working, empty store.
        m_defaults = open(&error);
        ASSERT_NE(m_defaults, nullptr) << error.toStdString();
        EXPECT_TRUE(m_defaults->persistentValues().isEmpty());

        const QStringList aside = dir.entryList({QStringLiteral("suite.json.corrupt-*")}, QDir::Files);
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(readFile(dir.filePath(aside.first())), bad);
        EXPECT_TRUE(UserDefaults::decode(readFile(file())).has_value()) << "a fresh file replaces it";

        // The entry has to be an error and name the copy, so that whoever reads the log can find
        // the old settings.
        bool reported = false;
        for (const auto& entry : tarnwick::Logger::recentEntries())
            reported |= entry.category == QStringLiteral("UserDefaults") && entry.level == tarnwick::LogLevel::Error
                && entry.message.contains(aside.first());
        EXPECT_TRUE(reported);

        // The recovered store must also be able to save, and the next open must accept its file.
        ASSERT_TRUE(m_defaults->setBool(true, QStringLiteral("ok")));
        EXPECT_TRUE(open()->boolForKey(QStringLiteral("ok")));
    }
}

TEST_F(UserDefaultsTest, DamageDoesNotOverwriteAnEarlierCopyKeptAside)
{
    m_defaults.reset();
    writeFile(file(), "first");
    // The returned store is dropped at once; only what opening does to the files matters here.
    ASSERT_NE(open(), nullptr);
    writeFile(file(), "second");
    ASSERT_NE(open(), nullptr); // within the same second: a second name is needed
    QStringList kept;
    QDir dir(folder());
    for (const QString& name : dir.entryList({QStringLiteral("suite.json.corrupt-*")}, QDir::Files))
        kept << QString::fromUtf8(readFile(dir.filePath(name)));
    // The names of the copies need not sort by age, so the texts are sorted before they are
    // compared.
    kept.sort();
    EXPECT_EQ(kept, (QStringList {QStringLiteral("first"), QStringLiteral("second")}));
}

TEST(UserDefaults, OpenFailsWhereItCannotWrite)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A plain file, below which no folder can be made.
    const QString blocker = dir.filePath(QStringLiteral("a-file"));
    writeFile(blocker, "x");
    // Puts a folder where the settings file would have to go.
    QDir().mkpath(dir.filePath(QStringLiteral("holder/suite.json")));
    QDir().mkpath(dir.filePath(QStringLiteral("read-only")));
    QFile::setPermissions(dir.filePath(QStringLiteral("read-only")), QFileDevice::ReadOwner | QFileDevice::ExeOwner);

    // The /proc rows fail for root as well, since no ordinary files or folders can be created
    // there. The last rows have a usable folder and must fail because of the suite name alone.
    const struct {
        const char* name;
        QString folder;
        QString suite;
        bool skipAsRoot; // root writes into read-only folders anyway
    } cases[] = {
        {"folder below a file", blocker + QStringLiteral("/settings"), QStringLiteral("suite"), false},
        {"folder is a file", blocker, QStringLiteral("suite"), false},
        {"folder that refuses files", QStringLiteral("/proc/self/fdinfo"), QStringLiteral("suite"), false},
        {"folder that cannot be made", QStringLiteral("/proc/self/settings"), QStringLiteral("suite"), false},
        {"read-only folder", dir.filePath(QStringLiteral("read-only")), QStringLiteral("suite"), true},
        {"settings file is a folder", dir.filePath(QStringLiteral("holder")), QStringLiteral("suite"), false},
        {"empty suite name", dir.path(), QString(), false},
        {"suite name with a slash", dir.path(), QStringLiteral("../escape"), false},
        {"suite name dot-dot", dir.path(), QStringLiteral(".."), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.skipAsRoot && geteuid() == 0)
            continue;
        QString error;
        // A failed open has to give both a null store and a message, since the caller has nothing
        // else to show.
        EXPECT_EQ(UserDefaults::openInFolder(c.folder, c.suite, &error), nullptr);
        EXPECT_FALSE(error.isEmpty());
    }
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("escape.json"))));
}

TEST(UserDefaults, SuitesLiveInTheConfigFolder)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/tarnwick");
    // Ends the test before it writes anything if the config location is not below the test root,
    // where it could touch a user's real settings.
    ASSERT_TRUE(folder.startsWith(qEnvironmentVariable("TARNWICK_TEST_ROOT")));

    auto suite = UserDefaults::open(QStringLiteral("some.suite"));
    ASSERT_NE(suite, nullptr);
    EXPECT_EQ(suite->filePath(), folder + QStringLiteral("/some.suite.json"));

    UserDefaults* standard = UserDefaults::standard();
    ASSERT_NE(standard, nullptr);
    // There is one shared standard store: repeated calls return the same pointer, and the caller
    // does not own it.
    EXPECT_EQ(standard, UserDefaults::standard());
    EXPECT_EQ(standard->filePath(), folder + QStringLiteral("/app.tarnwick.Tarnwick.json"));

    ASSERT_TRUE(suite->setBool(true, QStringLiteral("flag")));
    // Each suite has its own file, so the flag is absent from the standard store but present in a
    // second store opened on the same suite.
    EXPECT_FALSE(standard->boolForKey(QStringLiteral("flag")));
    EXPECT_TRUE(UserDefaults::open(QStringLiteral("some.suite"))->boolForKey(QStringLiteral("flag")));
    // The mask holds the read and write bits of group and others, and not one of them may be set
    // on the folder.
    const auto open = QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ReadGroup | QFileDevice::WriteGroup;
    EXPECT_EQ((QFileInfo(folder).permissions() & open).toInt(), 0) << "the settings folder is private";
}

// A reader of the file (another process, or this one after a crash) must
// only ever see a whole earlier state, never a truncated or half-written one.
TEST_F(UserDefaultsTest, ReadersNeverSeeAPartialFile)
{
    // Written before the reader starts, so a whole payload is there from its first read on. The
    // size gives a write that is not atomic more time to be caught halfway.
    ASSERT_TRUE(m_defaults->setString(QString(64 * 1024, QLatin1Char('-')), QStringLiteral("payload")));
    std::atomic<bool> done = false;
    std::atomic<int> reads = 0;
    std::atomic<int> partial = 0;
    std::thread reader([&] {
        while (!done) {
            QFile f(file());
            ++reads;
            if (!f.open(QIODevice::ReadOnly)) {
                ++partial; // a replaced file never goes missing
                continue;
            }
            const QByteArray bytes = f.readAll();
            const auto values = UserDefaults::decode(bytes);
            // Undecodable bytes leave the payload empty, and a decoded payload of the wrong length
            // counts too, so a damaged read adds one to `partial` either way.
            const QString payload = values ? values->value(QStringLiteral("payload")).toString() : QString();
            if (!values || payload.size() != 64 * 1024)
                ++partial;
        }
    });
    // The letter changes with each write but the length does not, so the reader can check the
    // length without knowing which state it got.
    for (int i = 0; i < 100; ++i)
        m_defaults->setString(QString(64 * 1024, QChar(char16_t(u'a' + i % 26))), QStringLiteral("payload"));
    done = true;
    reader.join();
    // Without at least one read, a count of zero partial ones would prove nothing.
    EXPECT_GT(reads, 0);
    EXPECT_EQ(partial, 0);
}

// The writer child stores one consistent state per write and prints each
// counter once its write is on disk. Killed at any point, the file must parse
// and hold a whole state at least as new as the last one printed.
TEST_F(UserDefaultsTest, SurvivesAKillInTheMiddleOfAWrite)
{
    // Leaves the child as the only process with a store on the file.
    m_defaults.reset();
    qint64 lastPrinted = 0;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        QProcess child;
        child.start(QStringLiteral(TARNWICK_SETTINGS_WRITER), {folder(), QStringLiteral("suite")});
        ASSERT_TRUE(child.waitForStarted());
        // Let it write a few states, varying how far into the next write the kill lands.
        int lines = 0;
        // Waits for at least 2, 3 or 4 lines depending on the round. It may take more, because the
        // inner loop empties whatever has already arrived.
        while (lines < 2 + round % 3) {
            ASSERT_TRUE(child.waitForReadyRead(30000)) << child.readAllStandardError().toStdString();
            while (child.canReadLine()) {
                lastPrinted = child.readLine().trimmed().toLongLong();
                ++lines;
            }
        }
        ::kill(pid_t(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished(30000));
        // Lines printed just before the kill can still be in the pipe. They are read once the
        // child is gone, as otherwise the upper bound below could fail for a correct file.
        while (child.canReadLine())
            lastPrinted = std::max(lastPrinted, child.readLine().trimmed().toLongLong());

        const auto values = UserDefaults::decode(readFile(file()));
        ASSERT_TRUE(values.has_value()) << "the file no longer parses";
        const QVariantMap state = values->value(QStringLiteral("state")).toMap();
        const qint64 counter = state.value(QStringLiteral("counter")).toLongLong();
        const QString payload = state.value(QStringLiteral("payload")).toString();
        // The kill can fall after a write reached the disk but before its line was printed. With 7
        // as the last line, the file may hold 7 or 8, but not 6, which would be a lost write.
        EXPECT_GE(counter, lastPrinted);
        EXPECT_LE(counter, lastPrinted + 1);
        // The letter follows from the counter, so 7 needs a payload of only "h". A payload from
        // another write or a cut one would not match.
        EXPECT_EQ(payload, QString(256 * 1024, QChar(char16_t(u'a' + counter % 26))));
        const qint64 stored = values->value(QStringLiteral("counter")).toLongLong();
        // The counter outside `state` may be one behind the one inside it, but never ahead.
        EXPECT_TRUE(stored == counter || stored == counter - 1);
    }
    // The child opens the same suite in each round, so a copy kept aside would mean that a file
    // left by a kill was taken for damaged.
    EXPECT_TRUE(QDir(folder()).entryList({QStringLiteral("*.corrupt-*")}, QDir::Files).isEmpty());
}

} // namespace
