#pragma once

#include "app/data/Predicate.h"

#include <QByteArray>

#include <vector>

namespace tarnwick {

class SqliteQuery;

// One sort value, ordered the way SQLite orders it: NULL, then numbers
// (integers and reals together), then text by its UTF-8 bytes, then blobs.
struct SortValue {
    enum Class : quint8 { Null, Number, Text, Blob };
    Class kind = Null;
    bool isReal = false;
    qint64 integer = 0;
    double real = 0;
    QByteArray bytes;

    // As the SQL mapping binds it: dates as msecs, bools as 0/1, ids as rows.
    static SortValue fromValue(const Value& value);
    static SortValue fromColumn(const SqliteQuery& query, int column);
};

int compareSortValues(const SortValue& a, const SortValue& b);

// A row's sort values, the object id last; `ascending` has one entry per value.
using SortKey = std::vector<SortValue>;
int compareSortKeys(const SortKey& a, const SortKey& b, const std::vector<bool>& ascending);

} // namespace tarnwick
