/*
 * Turns values from memory and columns from SQLite into one tagged form, so that rows from either
 * source can be put in a single order. fromValue and fromColumn set the kind and the one payload
 * that goes with it; compareSortValues ranks by kind first and looks at payloads only when the
 * kinds agree. compareSortKeys applies that test position by position and turns the result round
 * for descending ones.
 */
#include "app/data/SortKey.h"

#include "app/data/ObjectID.h"
#include "app/data/SqliteConnection.h"

#include <QDateTime>

#include <sqlite3.h>

namespace tarnwick {

SortValue SortValue::fromValue(const Value& value)
{
    SortValue sort;
    if (value.isNull() || !value.isValid())
        return sort;
    // ObjectID's type id is registered at run time, so it cannot be a case label in the switch
    // below.
    if (value.metaType() == QMetaType::fromType<ObjectID>()) {
        sort.kind = Number;
        sort.integer = value.value<ObjectID>().row();
        return sort;
    }
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        sort.kind = Number;
        sort.integer = value.toBool() ? 1 : 0;
        return sort;
    case QMetaType::Double:
    case QMetaType::Float:
        sort.kind = Number;
        sort.isReal = true;
        sort.real = value.toDouble();
        return sort;
    case QMetaType::QDateTime:
        sort.kind = Number;
        sort.integer = value.toDateTime().toMSecsSinceEpoch();
        return sort;
    case QMetaType::QString:
        sort.kind = Text;
        sort.bytes = value.toString().toUtf8();
        return sort;
    case QMetaType::QByteArray:
        sort.kind = Blob;
        sort.bytes = value.toByteArray();
        return sort;
    default:
        sort.kind = Number;
        sort.integer = value.toLongLong();
        return sort;
    }
}

SortValue SortValue::fromColumn(const SqliteQuery& query, int column)
{
    SortValue sort;
    switch (query.columnType(column)) {
    case SQLITE_INTEGER:
        sort.kind = Number;
        sort.integer = query.intValue(column);
        break;
    case SQLITE_FLOAT:
        sort.kind = Number;
        sort.isReal = true;
        sort.real = query.doubleValue(column);
        break;
    case SQLITE_TEXT:
        sort.kind = Text;
        sort.bytes = query.textBytes(column);
        break;
    case SQLITE_BLOB:
        sort.kind = Blob;
        sort.bytes = query.blobValue(column);
        break;
    default:
        break;
    }
    return sort;
}

int compareSortValues(const SortValue& a, const SortValue& b)
{
    // The enum order is the ranking: the number 99 (Number) comes before the text "1" (Text).
    if (a.kind != b.kind)
        return a.kind < b.kind ? -1 : 1;
    switch (a.kind) {
    case SortValue::Null:
        return 0;
    case SortValue::Number:
        // One real operand moves both to double, so 2 against 2.5 gives -1. Two integers skip
        // this, because double cannot hold every large qint64 exactly.
        if (a.isReal || b.isReal) {
            const double x = a.isReal ? a.real : double(a.integer);
            const double y = b.isReal ? b.real : double(b.integer);
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        return a.integer < b.integer ? -1 : (a.integer > b.integer ? 1 : 0);
    case SortValue::Text:
    case SortValue::Blob: {
        const int c = a.bytes.compare(b.bytes);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    }
    return 0;
}

int compareSortKeys(const SortKey& a, const SortKey& b, const std::vector<bool>& ascending)
{
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const int c = compareSortValues(a[i], b[i]);
        // The first difference decides. With ascending {false, true}, (5, 1) against (3, 2) gives
        // 1, negated to -1, so 5 comes first.
        if (c != 0)
            return ascending[i] ? c : -c;
    }
    return 0;
}

} // namespace tarnwick
