/*
 * Runs the same predicates in two ways, as SQL over an in-memory SQLite table and through
 * evaluate() over plain rows, and compares both with lists of expected row ids. The global rows
 * feed both sides: SetUp folds and inserts them, and evaluatedIds reads them directly. TestMapping
 * tells compileToSql which column serves a key path and turns values into what the column stores.
 * The remaining tests cover key paths without a column, the printed form of predicates and text
 * folding.
 */
#include "app/data/Predicate.h"

#include <QDateTime>
#include <QHash>
#include <QSet>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>

using namespace tarnwick;

namespace {

// The two limits are one day apart. Rows 1 and 2 sit exactly on them, rows 3 and 4 one millisecond
// outside and row 5 at noon between them, so a wrong boundary operator changes the result.
const QDateTime lo = QDateTime(QDate(2024, 5, 3), QTime(0, 0), Qt::UTC);
const QDateTime hi = lo.addDays(1);
const ObjectID list1(EntityKind::PasteList, 1);
const ObjectID list2(EntityKind::PasteList, 2);
// Pasted straight into a statement, the leading quote would end a string literal and the rest
// would run as SQL. As a bound value it is ordinary text, stored in row 6 and searched for below.
const QString injection = QStringLiteral("'; DROP TABLE item; --");

Value id(const ObjectID& o) { return QVariant::fromValue(o); }
Value s(const char* utf8) { return QString::fromUtf8(utf8); }
// Fixes the type to qint64, so integer cases stay apart from the ones that compare with a double
// such as 3.0.
Value n(qint64 v) { return v; }

// An empty Value means that the attribute is not set, which becomes NULL in the table.
struct Row {
    qint64 id;
    Value text, title, removedFromAll, useCount, timestamp, list;
};

// Row 3 spells its accent as a separate combining mark, unlike row 1. Row 5 holds the characters
// that have a meaning in LIKE patterns or SQL literals. Rows 8 and 9 sort differently by UTF-16
// unit and by code point, and row 10 has nothing set. Expected lists name these ids, so changing a
// row can affect many cases.
const QList<Row> rows = {
    {1, s("Café au lait"), s("Menu"), false, n(3), lo, id(list1)},
    {2, s("CAFE"), {}, true, n(0), hi, id(list2)},
    {3, s("cafe\u0301"), s("Ärger"), false, {}, lo.addMSecs(-1), {}},
    {4, {}, s("äpfel"), false, n(7), hi.addMSecs(1), id(list1)},
    {5, s("100% _done_ 'it''s' \"q\" back\\slash"), s("x_y"), false, n(1), lo.addSecs(12 * 3600), {}},
    {6, injection, {}, true, n(2), {}, id(list2)},
    {7, s("Straße"), s("MASSE"), false, {}, {}, {}},
    {8, s("\uFF5E"), {}, false, {}, {}, {}},
    {9, s("\U0001F600 smile"), {}, false, {}, {}, {}},
    {10, {}, {}, {}, {}, {}, {}},
};

// The keys are also what TestMapping accepts as unfolded columns, so an attribute added here needs
// a column in the table too.
QHash<QString, Value> attributes(const Row& r)
{
    return {{"text", r.text}, {"title", r.title}, {"removedFromAll", r.removedFromAll},
            {"useCount", r.useCount}, {"timestamp", r.timestamp}, {"list", r.list}};
}

class TestMapping : public SqlMapping {
public:
    // Picks the column that already holds the text folded in the requested way. A null string
    // means that there is none, which compileToSql has to report as an error.
    QString columnFor(const QString& keyPath, StringOptions folding) const override
    {
        const bool searchable = keyPath == "text" || keyPath == "title";
        // Both flags are tested before case alone, or a [cd] search would read the _c column,
        // where the accents are still present.
        if (folding.caseInsensitive && folding.diacriticInsensitive)
            return searchable ? keyPath + "_cd" : QString();
        if (folding.caseInsensitive)
            return searchable ? keyPath + "_c" : QString();
        if (folding.diacriticInsensitive)
            return QString();
        // Only the key names matter here, and they are the same for each row, so the first one
        // will do.
        return attributes(rows.first()).contains(keyPath) ? keyPath : QString();
    }
    // Stored values and bound values both pass through here, so they compare in the same units. An
    // object ID becomes its row number, so list1 is 1, a date becomes milliseconds, so lo is
    // 1714694400000, and a boolean becomes 0 or 1.
    QVariant bindValue(const QString&, const Value& value) const override
    {
        if (value.metaType() == QMetaType::fromType<ObjectID>())
            return value.value<ObjectID>().row();
        if (value.metaType().id() == QMetaType::QDateTime)
            return value.toDateTime().toMSecsSinceEpoch();
        if (value.metaType().id() == QMetaType::Bool)
            return qint64(value.toBool());
        return value;
    }
};

void bind(sqlite3_stmt* stmt, int index, const QVariant& v)
{
    // An unset value has to become NULL. The integer branch below would store 0 and turn "not set"
    // into a real value.
    if (!v.isValid() || v.isNull()) {
        sqlite3_bind_null(stmt, index);
        return;
    }
    switch (v.metaType().id()) {
    case QMetaType::Double:
        sqlite3_bind_double(stmt, index, v.toDouble());
        break;
    case QMetaType::QString: {
        const QString t = v.toString();
        // The length is in bytes, two for each UTF-16 unit. SQLITE_TRANSIENT makes SQLite take its
        // own copy, which it needs because t is gone before the statement runs.
        sqlite3_bind_text16(stmt, index, t.utf16(), int(t.size() * 2), SQLITE_TRANSIENT);
        break;
    }
    default:
        // Anything else is bound as an integer, so dates, booleans and object IDs have to go
        // through bindValue first.
        sqlite3_bind_int64(stmt, index, v.toLongLong());
        break;
    }
}

// Gives each test a new in-memory database filled with rows.
class PredicateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
        m_db.reset(raw);
        ASSERT_EQ(sqlite3_exec(m_db.get(),
                               "CREATE TABLE item(id INTEGER PRIMARY KEY, text TEXT, title TEXT,"
                               " text_c TEXT, text_cd TEXT, title_c TEXT, title_cd TEXT,"
                               " removedFromAll INTEGER, useCount INTEGER, timestamp INTEGER, list INTEGER)",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        const StringOptions c{true, false}, cd{true, true};
        TestMapping mapping;
        for (const Row& r : rows) {
            // An unset text stays NULL in the folded columns. Folding it to an empty string would
            // make it look set to searches that read those columns.
            auto fold = [](const Value& v, StringOptions o) { return v.isNull() ? Value() : Value(foldText(v.toString(), o)); };
            // The INSERT names no columns, so these eleven values must stay in the order of the
            // CREATE TABLE statement above.
            const QList<QVariant> values = {r.id, r.text, r.title, fold(r.text, c), fold(r.text, cd), fold(r.title, c),
                                            fold(r.title, cd), mapping.bindValue({}, r.removedFromAll), r.useCount,
                                            mapping.bindValue({}, r.timestamp), mapping.bindValue({}, r.list)};
            // An INSERT returns no rows, so the list is empty; run() itself reports failures in
            // preparing or stepping.
            ASSERT_EQ(run("INSERT INTO item VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", values).size(), 0);
        }
    }

    // Ids selected by a WHERE clause, in id order.
    QList<qint64> run(const QString& sql, const QList<QVariant>& bindings)
    {
        QList<qint64> ids;
        sqlite3_stmt* stmt = nullptr;
        const QByteArray utf8 = sql.toUtf8();
        // SQLite compiles only the first statement and points tail at what follows. The check for
        // an empty tail therefore proves that the fragment did not smuggle in a second statement.
        const char* tail = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(m_db.get(), utf8.constData(), int(utf8.size()), &stmt, &tail), SQLITE_OK)
            << sqlite3_errmsg(m_db.get()) << " in " << sql.toStdString();
        if (!stmt)
            return ids;
        EXPECT_STREQ(tail, "") << "more than one statement";
        // A mismatch would leave a placeholder unbound, and SQLite would quietly treat it as NULL.
        EXPECT_EQ(sqlite3_bind_parameter_count(stmt), bindings.size());
        for (int i = 0; i < bindings.size(); ++i)
            bind(stmt, i + 1, bindings[i]);
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
            ids.append(sqlite3_column_int64(stmt, 0));
        EXPECT_EQ(rc, SQLITE_DONE) << sqlite3_errmsg(m_db.get());
        // The statement has to be finalized before the database goes, because sqlite3_close
        // refuses to close while one is open.
        sqlite3_finalize(stmt);
        return ids;
    }

    QList<qint64> select(const SqlFragment& f)
    {
        // Sorting by id makes the result directly comparable with the expected lists, which are
        // written in that order.
        return run("SELECT id FROM item WHERE " + f.sql + " ORDER BY id", f.bindings);
    }

    struct Close {
        void operator()(sqlite3* db) const { sqlite3_close(db); }
    };
    std::unique_ptr<sqlite3, Close> m_db;
    TestMapping m_mapping;
};

// The in-memory counterpart of select(). It walks rows in id order, so its result compares without
// sorting, and an unknown key path yields an unset value.
QList<qint64> evaluatedIds(const Predicate& p)
{
    QList<qint64> ids;
    for (const Row& r : rows) {
        const auto values = attributes(r);
        if (evaluate(p, [&](const QString& keyPath) { return values.value(keyPath); }))
            ids.append(r.id);
    }
    return ids;
}

QList<qint64> allIdsExcept(const QSet<qint64>& excluded)
{
    QList<qint64> ids;
    for (const Row& r : rows) {
        if (!excluded.contains(r.id))
            ids.append(r.id);
    }
    return ids;
}

// The first flag ignores case and the second ignores accents. Searching for "cafe" with c finds
// only row 2, because "café" keeps its accent; with cd it also finds rows 1 and 3.
const StringOptions exact{}, c{true, false}, cd{true, true};

Predicate eq(const char* keyPath, const Value& v) { return Predicate::equal(keyPath, v); }
Predicate cmp(const char* keyPath, CompareOp op, const Value& v) { return Predicate::compare(keyPath, op, v); }
// Text searches never match an empty needle, nor one that folds away entirely: U+0301 alone finds
// row 3 exactly, but nothing with cd.
Predicate has(const char* keyPath, const char* text, StringOptions o = {}) { return Predicate::contains(keyPath, QString::fromUtf8(text), o); }
// Characters such as % and _ stand for themselves, so the prefix "100%" finds row 5 and is not a
// pattern.
Predicate starts(const char* keyPath, const char* text, StringOptions o = {}) { return Predicate::beginsWith(keyPath, QString::fromUtf8(text), o); }

} // namespace

// Each predicate has to give the written list on both routes. Comparing the two routes only with
// each other would miss a mistake they share.
TEST_F(PredicateTest, SqlAndMemoryGiveTheExpectedRows)
{
    using Op = CompareOp;
    // Ordering follows code points. For text >= U+FF00 both row 8 (U+FF5E) and row 9 (U+1F600) are
    // expected; comparing UTF-16 units would lose row 9, whose first unit is 0xD83D.
    struct Case {
        const char* name;
        Predicate predicate;
        QList<qint64> expected;
    };
    const QList<qint64> everything = allIdsExcept({});
    // An unset value fails a comparison, but negating that comparison lets it in. So text !=
    // "CAFE" skips rows 4 and 10, while NOT (text == "CAFE") returns every row but 2. Comparing
    // with nil asks whether the value is set, for == and != only: an ordering against nil matches
    // nothing. Without parts, "and" is true and "or" is false. Object IDs can be equal or not but
    // have no order, and a null ID counts as unset.
    const Case cases[] = {
        {"true", Predicate::alwaysTrue(), everything},
        {"false", Predicate::alwaysFalse(), {}},
        {"empty and", Predicate::all({}), everything},
        {"empty or", Predicate::any({}), {}},
        {"not empty or", Predicate::negate(Predicate::any({})), everything},
        {"single part and", Predicate::all({eq("text", s("CAFE"))}), {2}},

        {"== is case-sensitive", eq("text", s("CAFE")), {2}},
        {"== other case", eq("text", s("cafe")), {}},
        {"== nil asks is not set", eq("text", {}), {4, 10}},
        {"!= nil asks is set", cmp("text", Op::NotEqual, {}), {1, 2, 3, 5, 6, 7, 8, 9}},
        {"!= skips unset", cmp("text", Op::NotEqual, s("CAFE")), {1, 3, 5, 6, 7, 8, 9}},
        {"not == includes unset", Predicate::negate(eq("text", s("CAFE"))), allIdsExcept({2})},
        {"< nil matches nothing", cmp("useCount", Op::LessOrEqual, {}), {}},

        {"[c] keeps accents", has("text", "cafe", c), {2}},
        {"[cd] drops accents", has("text", "cafe", cd), {1, 2, 3}},
        {"[cd] accented needle", has("text", "CAFÉ", cd), {1, 2, 3}},
        {"[c] accented needle matches decomposed text", has("text", "CAFÉ", c), {1, 3}},
        {"exact contains", has("text", "afé"), {1}},
        {"exact contains a lone mark", has("text", "\u0301"), {3}},
        {"[cd] umlaut vs a", has("title", "a", cd), {3, 4, 7}},
        {"[c] umlaut is not a", has("title", "a", c), {7}},
        {"[c] umlaut any case", has("title", "ä", c), {3, 4}},
        {"exact umlaut", has("title", "ä"), {4}},
        {"[c] sharp s", has("text", "strasse", c), {7}},
        {"[c] sharp s needle", has("title", "maße", c), {7}},
        {"percent", has("text", "%"), {5}},
        {"underscore", has("text", "_"), {5}},
        {"single quote", has("text", "'"), {5, 6}},
        {"double quote", has("text", "\""), {5}},
        {"backslash", has("text", "\\"), {5}},
        {"injection is literal", Predicate::contains("text", injection), {6}},
        {"injection is literal [cd]", Predicate::contains("text", injection, cd), {6}},
        {"empty needle", has("text", ""), {}},
        {"empty needle [cd]", has("text", "", cd), {}},
        {"needle folding to nothing", has("text", "\u0301", cd), {}},
        {"not contains includes unset", Predicate::negate(has("text", "a")), {2, 4, 6, 8, 9, 10}},

        {"beginswith", starts("text", "Caf"), {1}},
        {"beginswith [cd]", starts("text", "cafe", cd), {1, 2, 3}},
        {"beginswith is not contains", starts("text", "au"), {}},
        {"beginswith empty", starts("text", ""), {}},
        {"beginswith percent", starts("text", "100%"), {5}},
        {"beginswith [c] umlaut", starts("title", "ä", c), {3, 4}},

        {"bool false", eq("removedFromAll", false), {1, 3, 4, 5, 7, 8, 9}},
        {"bool against integer", eq("removedFromAll", n(0)), {1, 3, 4, 5, 7, 8, 9}},
        {"bool != skips unset", cmp("removedFromAll", Op::NotEqual, true), {1, 3, 4, 5, 7, 8, 9}},
        {"not bool includes unset", Predicate::negate(eq("removedFromAll", true)), {1, 3, 4, 5, 7, 8, 9, 10}},
        {"integer >=", cmp("useCount", Op::GreaterOrEqual, n(3)), {1, 4}},
        {"integer <", cmp("useCount", Op::Less, n(3)), {2, 5, 6}},
        {"integer == double", eq("useCount", 3.0), {1}},
        {"integer > double", cmp("useCount", Op::Greater, 2.5), {1, 4}},

        {"date range inclusive", Predicate::all({cmp("timestamp", Op::GreaterOrEqual, lo), cmp("timestamp", Op::LessOrEqual, hi)}), {1, 2, 5}},
        {"date range exclusive", Predicate::all({cmp("timestamp", Op::Greater, lo), cmp("timestamp", Op::Less, hi)}), {5}},
        {"date open range", cmp("timestamp", Op::GreaterOrEqual, lo), {1, 2, 4, 5}},
        {"date equal", eq("timestamp", lo), {1}},
        {"date before", cmp("timestamp", Op::Less, lo), {3}},
        {"date unset", eq("timestamp", {}), {6, 7, 8, 9, 10}},

        {"relationship", eq("list", id(list1)), {1, 4}},
        {"relationship unset", eq("list", {}), {3, 5, 7, 8, 9, 10}},
        {"null id is unset", eq("list", id(ObjectID())), {3, 5, 7, 8, 9, 10}},
        {"relationship !=", cmp("list", Op::NotEqual, id(list1)), {2, 6}},
        {"relationship has no order", cmp("list", Op::GreaterOrEqual, id(list1)), {}},
        {"not relationship", Predicate::negate(eq("list", id(list1))), allIdsExcept({1, 4})},
        {"relationship in", Predicate::in("list", {id(list1), id(list2)}), {1, 2, 4, 6}},

        {"in texts", Predicate::in("text", {s("CAFE"), s("Straße")}), {2, 7}},
        {"in nothing", Predicate::in("text", {}), {}},
        {"in with nil", Predicate::in("text", {Value(), s("CAFE")}), {2, 4, 10}},
        {"in integers", Predicate::in("useCount", {n(0), n(7)}), {2, 4}},

        {"code-point order above U+FFFF", cmp("text", Op::GreaterOrEqual, s("\uFF00")), {8, 9}},
        {"ordering is case-sensitive", cmp("text", Op::Less, s("a")), {1, 2, 5, 6, 7}},

        {"search in visible items",
         Predicate::all({Predicate::any({has("text", "cafe", cd), has("title", "a", cd)}), eq("removedFromAll", false)}),
         {1, 3, 4, 7}},
        {"or of ands", Predicate::any({Predicate::all({eq("list", id(list2)), eq("removedFromAll", true)}), eq("useCount", n(7))}),
         {2, 4, 6}},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SqlFragment f = compileToSql(c.predicate, m_mapping);
        ASSERT_TRUE(f.error.isEmpty()) << f.error.toStdString();
        // The SQL may contain no quote at all, which shows that texts travel as bindings and are
        // not written into the statement.
        EXPECT_FALSE(f.sql.contains('\'') || f.sql.contains('"')) << "a literal in " << f.sql.toStdString();
        EXPECT_EQ(select(f), c.expected) << f.sql.toStdString();
        EXPECT_EQ(evaluatedIds(c.predicate), c.expected);
    }
    // The table still has its ten rows after the injection cases.
    EXPECT_EQ(run("SELECT id FROM item", {}).size(), rows.size());
}

TEST_F(PredicateTest, KeyPathWithoutColumnIsAnErrorAndSelectsNothing)
{
    // The error has to come even where the answer looks settled without the column, as with an
    // empty IN list or an empty needle. In the second case, treating the unknown part as false
    // would let the negation make it true and select row 2.
    const Predicate cases[] = {
        Predicate::equal("nope", n(1)),
        Predicate::all({eq("text", s("CAFE")), Predicate::negate(has("missing", "x"))}),
        Predicate::in("nope", {}),
        has("nope", ""),
        has("title", "x", StringOptions{false, true}), // no diacritic-only column
        has("useCount", "1", c),
    };
    for (const Predicate& p : cases) {
        SCOPED_TRACE(p.description().toStdString());
        const SqlFragment f = compileToSql(p, m_mapping);
        EXPECT_FALSE(f.error.isEmpty());
        // The fragment must still be valid SQL after an error, since run() expects it to compile,
        // and it must select nothing, so that a caller who overlooks the error gets no rows.
        EXPECT_TRUE(select(f).isEmpty());
    }
}

TEST(Predicate, Description)
{
    // Parentheses appear around a group nested in another and after NOT, but not around the
    // outermost one. Quotes, backslashes and line breaks in a text are escaped, so a description
    // stays on one line.
    const struct {
        Predicate predicate;
        const char* expected;
    } cases[] = {
        {Predicate::any({has("text", "a", cd), has("title", "a", cd)}), R"(text CONTAINS[cd] "a" OR title CONTAINS[cd] "a")"},
        {eq("removedFromAll", false), "removedFromAll == NO"},
        {Predicate::all({}), "TRUEPREDICATE"},
        {Predicate::any({}), "FALSEPREDICATE"},
        {Predicate::all({eq("list", id(list1)), Predicate::any({has("text", "é", c), starts("title", "x")}),
                         cmp("timestamp", CompareOp::GreaterOrEqual, lo)}),
         R"(list == <PasteList 1> AND (text CONTAINS[c] "é" OR title BEGINSWITH "x") AND timestamp >= 2024-05-03T00:00:00.000Z)"},
        {Predicate::negate(Predicate::any({eq("text", {}), cmp("useCount", CompareOp::NotEqual, n(3))})),
         "NOT (text == nil OR useCount != 3)"},
        {Predicate::in("appBundleID", {s("a"), s("b")}), R"(appBundleID IN {"a", "b"})"},
        {has("text", "say \"hi\" \\ now\n"), R"(text CONTAINS "say \"hi\" \\ now\n")"},
        {has("text", "x", StringOptions{false, true}), R"(text CONTAINS[d] "x")"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.predicate.description(), QString::fromUtf8(c.expected));
}

TEST(Predicate, FoldText)
{
    // Ignoring case is full case folding and not just lowercasing, since "ß" becomes "ss". It also
    // joins a letter with its combining mark, so both spellings of "é" compare equal. Without
    // options the text comes back unchanged, with the mark still separate, and ignoring only
    // accents keeps the capital in "Arger".
    const struct {
        const char* text;
        StringOptions options;
        const char* expected;
    } cases[] = {
        {"Ärger", c, "ärger"},
        {"Ärger", cd, "arger"},
        {"Ärger", StringOptions{false, true}, "Arger"},
        {"e\u0301", c, "é"},
        {"Straße", c, "strasse"},
        {"ÅNGSTRÖM ÿ", cd, "angstrom y"},
        {"e\u0301", exact, "e\u0301"},
        {"", cd, ""},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.text);
        EXPECT_EQ(foldText(QString::fromUtf8(t.text), t.options), QString::fromUtf8(t.expected));
    }
}
