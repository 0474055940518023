#pragma once

#include "app/data/ObjectID.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

namespace tarnwick {

// An attribute value: a null QVariant means "not set". Other types: bool,
// qint64, double, QString, QDateTime, QByteArray, ObjectID (a to-one relationship).
using Value = QVariant;

enum class CompareOp { Equal, NotEqual, Less, LessOrEqual, Greater, GreaterOrEqual };

struct StringOptions {
    bool caseInsensitive = false;      // [c]
    bool diacriticInsensitive = false; // [d]
};

// A small predicate tree over one entity's key paths ("text", "list",
// "app.bundleID"). It compiles to SQL with bound parameters only and can be
// evaluated in memory; both give the same answer, with two-valued logic: a
// test on an attribute that is not set is false (also under Not), except
// equality with a null value, which asks "is not set".
//  - Not negates that two-valued answer: NOT (text CONTAINS "a") holds for an
//    object without text.
//  - "Not set" is a null QVariant, a null ObjectID or an invalid date.
//  - Texts order by code point and compare exactly; dates as instants; bool
//    and numbers numerically; ObjectIDs only as equal or unequal (<, >= ... are
//    false). Compare a key path only with values of its own type.
//  - Contains and BeginsWith test text attributes; a needle that is empty,
//    also after folding, matches nothing.
//  - In is the OR of equalities with its values (a null value matches "not set").
class Predicate {
public:
    enum class Kind { True, False, Compare, Contains, BeginsWith, In, And, Or, Not };

    Predicate(); // True

    static Predicate alwaysTrue();
    static Predicate alwaysFalse();
    static Predicate compare(const QString& keyPath, CompareOp op, const Value& value);
    static Predicate equal(const QString& keyPath, const Value& value) { return compare(keyPath, CompareOp::Equal, value); }
    static Predicate contains(const QString& keyPath, const QString& text, StringOptions options = {});
    static Predicate beginsWith(const QString& keyPath, const QString& text, StringOptions options = {});
    static Predicate in(const QString& keyPath, const QList<Value>& values);
    static Predicate all(const QList<Predicate>& parts); // no parts: matches everything
    static Predicate any(const QList<Predicate>& parts); // no parts: matches nothing
    static Predicate negate(const Predicate& part);

    Kind kind() const;
    const QString& keyPath() const;
    CompareOp op() const;
    const Value& value() const;           // Compare
    const QString& text() const;          // Contains, BeginsWith
    StringOptions options() const;        // Contains, BeginsWith
    const QList<Value>& values() const;   // In
    const QList<Predicate>& parts() const; // And, Or, Not (one part)

    // Format text in the style of the platform's predicate language, for logs
    // and tests: "text CONTAINS[cd] \"a\" OR title CONTAINS[cd] \"a\"".
    // It holds search texts: log it as a private argument.
    QString description() const;

private:
    struct Node;
    std::shared_ptr<const Node> m_node;
};

// Folds text for comparisons: case folding and/or removal of diacritics
// (canonical decomposition, combining marks dropped, recomposed).
QString foldText(const QString& text, StringOptions options);

// What in-memory evaluation reads: the value at a key path of one object
// (null when not set or when a relationship on the way is empty).
using KeyPathReader = std::function<Value(const QString& keyPath)>;
bool evaluate(const Predicate& predicate, const KeyPathReader& read);

// How key paths of an entity map to SQL. columnFor gives an SQL expression
// for the key path's value, or, with folding requested, for a column that
// already holds the folded text, foldText(value, folding) (empty string when
// the key path is unknown or has no such column). Columns must compare with
// SQLite's default BINARY collation, which is code-point order for UTF-8.
class SqlMapping {
public:
    virtual ~SqlMapping() = default;
    virtual QString columnFor(const QString& keyPath, StringOptions folding) const = 0;
    // How a value is bound for that key path (dates as msecs since epoch, ObjectID as its row).
    // A null result means the value cannot be stored there: it then equals nothing.
    virtual QVariant bindValue(const QString& keyPath, const Value& value) const = 0;
};

struct SqlFragment {
    QString sql;              // a boolean expression, never NULL
    QList<QVariant> bindings; // in order of the '?' placeholders: bindValue's results and QString needles
    QString error;            // set when a key path is unknown: the query must not run
};
SqlFragment compileToSql(const Predicate& predicate, const SqlMapping& mapping);

} // namespace tarnwick
