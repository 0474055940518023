#include "app/data/PasteItemSearchIndex.h"

#include "app/data/EntitySqlMapping.h"
#include "app/data/PasteItem.h"
#include "app/data/SqliteConnection.h"

#include <QDateTime>

#include <algorithm>
#include <cstring>

namespace tarnwick {

namespace {

enum class Column { TextCD, TextC, TitleCD, TitleC, RemovedFromAll, Timestamp, List, AppBundleID, BaseType, SecondaryType };

struct Resolved {
    bool ok = false;
    Column column = Column::TextCD;
};

Resolved textColumn(const QString& keyPath, StringOptions options)
{
    const bool text = keyPath == QLatin1String("text");
    if (!text && keyPath != QLatin1String("title"))
        return {};
    if (options.caseInsensitive && options.diacriticInsensitive)
        return {true, text ? Column::TextCD : Column::TitleCD};
    if (options.caseInsensitive && !options.diacriticInsensitive)
        return {true, text ? Column::TextC : Column::TitleC};
    return {};
}

Resolved scalarColumn(const QString& keyPath)
{
    if (keyPath == QLatin1String("removedFromAll"))
        return {true, Column::RemovedFromAll};
    if (keyPath == QLatin1String("timestamp"))
        return {true, Column::Timestamp};
    if (keyPath == QLatin1String("list"))
        return {true, Column::List};
    if (keyPath == QLatin1String("appBundleID"))
        return {true, Column::AppBundleID};
    if (keyPath == QLatin1String("baseUniformType"))
        return {true, Column::BaseType};
    if (keyPath == QLatin1String("secondaryUniformType"))
        return {true, Column::SecondaryType};
    return {};
}

bool isString(Column column)
{
    return column == Column::AppBundleID || column == Column::BaseType || column == Column::SecondaryType;
}

// Whether a value can be compared with a column here exactly as SQL and
// in-memory evaluation compare it.
bool valueFits(Column column, const Value& value)
{
    if (value.isNull())
        return true;
    switch (column) {
    case Column::RemovedFromAll:
        return value.metaType().id() == QMetaType::Bool;
    case Column::Timestamp:
        return value.metaType().id() == QMetaType::QDateTime && value.toDateTime().isValid();
    case Column::List:
        return value.metaType() == QMetaType::fromType<ObjectID>() && value.value<ObjectID>().entity() == EntityKind::PasteList;
    default:
        return isString(column) && value.metaType().id() == QMetaType::QString;
    }
}

bool supportedPredicate(const Predicate& predicate)
{
    switch (predicate.kind()) {
    case Predicate::Kind::True:
    case Predicate::Kind::False:
        return true;
    case Predicate::Kind::And:
    case Predicate::Kind::Or:
    case Predicate::Kind::Not:
        for (const Predicate& part : predicate.parts()) {
            if (!supportedPredicate(part))
                return false;
        }
        return true;
    case Predicate::Kind::Contains:
    case Predicate::Kind::BeginsWith:
        return textColumn(predicate.keyPath(), predicate.options()).ok;
    case Predicate::Kind::Compare: {
        const Resolved resolved = scalarColumn(predicate.keyPath());
        if (!resolved.ok || !valueFits(resolved.column, predicate.value()))
            return false;
        // Order comparisons only where both sides order numbers.
        const bool equality = predicate.op() == CompareOp::Equal || predicate.op() == CompareOp::NotEqual;
        return equality || resolved.column == Column::Timestamp;
    }
    case Predicate::Kind::In: {
        const Resolved resolved = scalarColumn(predicate.keyPath());
        if (!resolved.ok || resolved.column == Column::Timestamp)
            return false;
        for (const Value& value : predicate.values()) {
            if (!valueFits(resolved.column, value))
                return false;
        }
        return true;
    }
    }
    return false;
}

enum class Tri : quint8 { False, True, Unknown };

} // namespace

struct PasteItemSearchIndex::Entry {
    qint64 id = 0;
    qint64 timestamp = 0;
    qint64 list = 0; // 0: none
    bool hasTimestamp = false;
    bool removedFromAll = false;
    QByteArray textCD, textC, titleCD, titleC; // null: not set
    QByteArray appBundleID, baseType, secondaryType;

    const QByteArray& text(Column column) const
    {
        switch (column) {
        case Column::TextCD:
            return textCD;
        case Column::TextC:
            return textC;
        case Column::TitleCD:
            return titleCD;
        case Column::TitleC:
            return titleC;
        case Column::AppBundleID:
            return appBundleID;
        case Column::BaseType:
            return baseType;
        default:
            return secondaryType;
        }
    }
};

namespace {

bool before(const PasteItemSearchIndex::Entry* a, const PasteItemSearchIndex::Entry* b)
{
    if (a->hasTimestamp != b->hasTimestamp)
        return !a->hasTimestamp;
    if (a->timestamp != b->timestamp)
        return a->timestamp < b->timestamp;
    return a->id < b->id;
}

// Rough frequency of a byte in folded text (higher: more common).
int commonness(unsigned char byte)
{
    static const char* const frequent = " etaoinsrhldcumfpgwybvkxjqz";
    if (byte >= 'a' && byte <= 'z')
        return 200 - int(std::strchr(frequent, byte) - frequent) * 4;
    if (byte == ' ')
        return 255;
    if (byte >= '0' && byte <= '9')
        return 60;
    if (byte >= 0x80 && byte <= 0xBF)
        return 90; // continuation bytes of accented letters
    if (byte == 0xC3 || byte == 0xC5)
        return 110;
    return 40;
}

int rareOffsetOf(const QByteArray& needle)
{
    int best = 0;
    for (int i = 1; i < needle.size(); ++i) {
        if (commonness(uchar(needle[i])) < commonness(uchar(needle[best])))
            best = i;
    }
    return best;
}

bool containsBytes(const QByteArray& haystack, const QByteArray& needle, int rareOffset)
{
    const qsizetype length = needle.size();
    if (length == 0)
        return true;
    if (haystack.size() < length)
        return false;
    const char* const begin = haystack.constData();
    const char rare = needle[rareOffset];
    // Candidates are found with memchr on the rare byte, then compared whole.
    const char* from = begin + rareOffset;
    const char* const last = begin + (haystack.size() - length) + rareOffset; // rare byte of the last start
    while (from <= last) {
        const void* hit = std::memchr(from, rare, size_t(last - from + 1));
        if (!hit)
            return false;
        const char* start = static_cast<const char*>(hit) - rareOffset;
        if (std::memcmp(start, needle.constData(), size_t(length)) == 0)
            return true;
        from = static_cast<const char*>(hit) + 1;
    }
    return false;
}

// A predicate prepared for scanning: needles folded and encoded once.
struct Node {
    Predicate::Kind kind = Predicate::Kind::True;
    Column column = Column::TextCD;
    CompareOp op = CompareOp::Equal;
    bool nullValue = false;
    qint64 number = 0;
    QByteArray bytes;
    int rareOffset = 0; // the needle byte least likely in text, searched for first
    std::vector<QByteArray> strings;
    std::vector<qint64> numbers;
    std::vector<Node> parts;
};

Node prepare(const Predicate& predicate)
{
    Node node;
    node.kind = predicate.kind();
    switch (predicate.kind()) {
    case Predicate::Kind::True:
    case Predicate::Kind::False:
        break;
    case Predicate::Kind::And:
    case Predicate::Kind::Or:
    case Predicate::Kind::Not:
        for (const Predicate& part : predicate.parts())
            node.parts.push_back(prepare(part));
        break;
    case Predicate::Kind::Contains:
    case Predicate::Kind::BeginsWith:
        node.column = textColumn(predicate.keyPath(), predicate.options()).column;
        node.bytes = foldText(predicate.text(), predicate.options()).toUtf8();
        node.rareOffset = rareOffsetOf(node.bytes);
        break;
    case Predicate::Kind::Compare: {
        node.column = scalarColumn(predicate.keyPath()).column;
        node.op = predicate.op();
        const Value& value = predicate.value();
        node.nullValue = value.isNull();
        if (node.nullValue)
            break;
        if (node.column == Column::RemovedFromAll)
            node.number = value.toBool() ? 1 : 0;
        else if (node.column == Column::Timestamp)
            node.number = value.toDateTime().toMSecsSinceEpoch();
        else if (node.column == Column::List)
            node.number = value.value<ObjectID>().row();
        else
            node.bytes = value.toString().toUtf8();
        break;
    }
    case Predicate::Kind::In:
        node.column = scalarColumn(predicate.keyPath()).column;
        for (const Value& value : predicate.values()) {
            if (value.isNull())
                continue;
            if (node.column == Column::RemovedFromAll)
                node.numbers.push_back(value.toBool() ? 1 : 0);
            else if (node.column == Column::List)
                node.numbers.push_back(value.value<ObjectID>().row());
            else
                node.strings.push_back(value.toString().toUtf8());
        }
        break;
    }
    return node;
}

Tri compareNumbers(qint64 a, qint64 b, CompareOp op)
{
    bool result = false;
    switch (op) {
    case CompareOp::Equal:
        result = a == b;
        break;
    case CompareOp::NotEqual:
        result = a != b;
        break;
    case CompareOp::Less:
        result = a < b;
        break;
    case CompareOp::LessOrEqual:
        result = a <= b;
        break;
    case CompareOp::Greater:
        result = a > b;
        break;
    case CompareOp::GreaterOrEqual:
        result = a >= b;
        break;
    }
    return result ? Tri::True : Tri::False;
}

// Reads a scalar column: false when it is not set.
bool numberOf(const PasteItemSearchIndex::Entry& entry, Column column, qint64* value)
{
    switch (column) {
    case Column::RemovedFromAll:
        *value = entry.removedFromAll ? 1 : 0;
        return true;
    case Column::Timestamp:
        *value = entry.timestamp;
        return entry.hasTimestamp;
    case Column::List:
        *value = entry.list;
        return entry.list != 0;
    default:
        return false;
    }
}

Tri evaluateNode(const Node& node, const PasteItemSearchIndex::Entry& entry)
{
    switch (node.kind) {
    case Predicate::Kind::True:
        return Tri::True;
    case Predicate::Kind::False:
        return Tri::False;
    case Predicate::Kind::And: {
        Tri result = Tri::True;
        for (const Node& part : node.parts) {
            const Tri value = evaluateNode(part, entry);
            if (value == Tri::False)
                return Tri::False;
            if (value == Tri::Unknown)
                result = Tri::Unknown;
        }
        return result;
    }
    case Predicate::Kind::Or: {
        Tri result = Tri::False;
        for (const Node& part : node.parts) {
            const Tri value = evaluateNode(part, entry);
            if (value == Tri::True)
                return Tri::True;
            if (value == Tri::Unknown)
                result = Tri::Unknown;
        }
        return result;
    }
    case Predicate::Kind::Not: {
        const Tri value = node.parts.empty() ? Tri::True : evaluateNode(node.parts.front(), entry);
        return value == Tri::Unknown ? Tri::Unknown : (value == Tri::True ? Tri::False : Tri::True);
    }
    case Predicate::Kind::Contains:
    case Predicate::Kind::BeginsWith: {
        const QByteArray& haystack = entry.text(node.column);
        if (haystack.isNull())
            return Tri::Unknown;
        if (node.kind == Predicate::Kind::Contains)
            return containsBytes(haystack, node.bytes, node.rareOffset) ? Tri::True : Tri::False;
        return haystack.startsWith(node.bytes) ? Tri::True : Tri::False;
    }
    case Predicate::Kind::Compare: {
        if (isString(node.column)) {
            const QByteArray& value = entry.text(node.column);
            if (node.nullValue) {
                if (node.op == CompareOp::Equal)
                    return value.isNull() ? Tri::True : Tri::False;
                if (node.op == CompareOp::NotEqual)
                    return value.isNull() ? Tri::False : Tri::True;
                return Tri::Unknown;
            }
            if (value.isNull())
                return Tri::Unknown;
            const bool equal = value == node.bytes;
            return (node.op == CompareOp::Equal) == equal ? Tri::True : Tri::False;
        }
        qint64 value = 0;
        const bool set = numberOf(entry, node.column, &value);
        if (node.nullValue) {
            if (node.op == CompareOp::Equal)
                return set ? Tri::False : Tri::True;
            if (node.op == CompareOp::NotEqual)
                return set ? Tri::True : Tri::False;
            return Tri::Unknown;
        }
        if (!set)
            return Tri::Unknown;
        return compareNumbers(value, node.number, node.op);
    }
    case Predicate::Kind::In: {
        if (isString(node.column)) {
            const QByteArray& value = entry.text(node.column);
            if (value.isNull())
                return Tri::Unknown;
            for (const QByteArray& candidate : node.strings) {
                if (candidate == value)
                    return Tri::True;
            }
            return Tri::False;
        }
        qint64 value = 0;
        if (!numberOf(entry, node.column, &value))
            return Tri::Unknown;
        for (qint64 candidate : node.numbers) {
            if (candidate == value)
                return Tri::True;
        }
        return Tri::False;
    }
    }
    return Tri::Unknown;
}

} // namespace

PasteItemSearchIndex::PasteItemSearchIndex() = default;
PasteItemSearchIndex::~PasteItemSearchIndex() = default;

bool PasteItemSearchIndex::supports(const FetchRequest& request)
{
    if (request.entity != EntityKind::PasteItem)
        return false;
    if (request.sortDescriptors.size() > 1
        || (request.sortDescriptors.size() == 1 && request.sortDescriptors.first().keyPath != QLatin1String("timestamp")))
        return false;
    return supportedPredicate(request.predicate);
}

void PasteItemSearchIndex::place(Entry* entry)
{
    const auto at = std::lower_bound(m_ordered.begin(), m_ordered.end(), entry, before);
    m_ordered.insert(at, entry);
}

void PasteItemSearchIndex::unplace(Entry* entry)
{
    const auto at = std::lower_bound(m_ordered.begin(), m_ordered.end(), entry, before);
    if (at != m_ordered.end() && *at == entry)
        m_ordered.erase(at);
}

bool PasteItemSearchIndex::build(SqliteConnection& connection)
{
    {
        std::unique_lock lock(m_lock);
        if (m_ready || m_building)
            return m_ready;
        m_building = true;
        m_backlog.clear();
    }
    std::unordered_map<qint64, std::unique_ptr<Entry>> byId;
    std::vector<Entry*> ordered;
    QSet<QByteArray> strings;
    qint64 snapshot = 0;
    bool ok = true;
    {
        SqliteReadTransaction read(connection);
        SqliteQuery sequence(connection, QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = 'HistoryTransaction'"));
        if (sequence.next())
            snapshot = sequence.intValue(0);
        SqliteQuery rows(connection, QStringLiteral(
                                         "SELECT id, \"timestamp\", \"removedFromAll\", \"list\", \"appBundleID\", \"baseUniformType\", "
                                         "\"secondaryUniformType\", \"textFoldCD\", \"textFoldC\", \"titleFoldCD\", \"titleFoldC\" "
                                         "FROM \"PasteItem\""));
        auto shared = [&strings](QByteArray bytes) {
            if (bytes.isNull())
                return bytes;
            const auto found = strings.constFind(bytes);
            if (found != strings.constEnd())
                return *found;
            strings.insert(bytes);
            return bytes;
        };
        while (rows.next()) {
            if (m_cancel.load(std::memory_order_relaxed)) {
                ok = false;
                break;
            }
            auto entry = std::make_unique<Entry>();
            entry->id = rows.intValue(0);
            entry->hasTimestamp = !rows.isNull(1);
            entry->timestamp = rows.intValue(1);
            entry->removedFromAll = rows.intValue(2) != 0;
            entry->list = rows.isNull(3) ? 0 : rows.intValue(3);
            entry->appBundleID = shared(rows.textBytes(4));
            entry->baseType = shared(rows.textBytes(5));
            entry->secondaryType = shared(rows.textBytes(6));
            entry->textCD = rows.textBytes(7);
            entry->textC = rows.textBytes(8);
            if (entry->textC == entry->textCD)
                entry->textC = entry->textCD;
            entry->titleCD = rows.textBytes(9);
            entry->titleC = rows.textBytes(10);
            if (entry->titleC == entry->titleCD)
                entry->titleC = entry->titleCD;
            ordered.push_back(entry.get());
            byId.emplace(entry->id, std::move(entry));
        }
        ok = rows.ok();
    }
    std::sort(ordered.begin(), ordered.end(), before);

    std::unique_lock lock(m_lock);
    m_building = false;
    if (!ok) {
        m_backlog.clear();
        return false;
    }
    m_byId = std::move(byId);
    m_ordered = std::move(ordered);
    m_strings = std::move(strings);
    for (const auto& [transaction, changes] : m_backlog) {
        if (transaction > snapshot)
            applyLocked(changes);
    }
    m_backlog.clear();
    m_ready = true;
    return true;
}

void PasteItemSearchIndex::apply(qint64 transaction, const std::vector<Change>& changes)
{
    if (changes.empty())
        return;
    std::unique_lock lock(m_lock);
    if (m_building) {
        m_backlog.emplace_back(transaction, changes);
        return;
    }
    if (m_ready)
        applyLocked(changes);
}

void PasteItemSearchIndex::applyLocked(const std::vector<Change>& changes)
{
    const EntityTable& table = EntityTable::forKind(EntityKind::PasteItem);
    for (const Change& change : changes) {
        auto found = m_byId.find(change.id);
        if (change.deleted) {
            if (found != m_byId.end()) {
                unplace(found->second.get());
                m_byId.erase(found);
            }
            continue;
        }
        Entry* entry = nullptr;
        if (found == m_byId.end()) {
            if (!change.inserted)
                continue;
            auto created = std::make_unique<Entry>();
            created->id = change.id;
            entry = created.get();
            m_byId.emplace(change.id, std::move(created));
        } else {
            entry = found->second.get();
            unplace(entry);
        }
        for (const auto& [field, value] : change.fields) {
            const QString key = table.isRelationshipField(field) ? table.relationshipOfField(field).name
                                                                 : table.entity().attributes()[field].name;
            if (key == QLatin1String("timestamp")) {
                entry->hasTimestamp = !value.isNull();
                entry->timestamp = value.isNull() ? 0 : value.toDateTime().toMSecsSinceEpoch();
            } else if (key == QLatin1String("removedFromAll")) {
                entry->removedFromAll = value.toBool();
            } else if (key == QLatin1String("list")) {
                entry->list = value.isNull() ? 0 : value.value<ObjectID>().row();
            } else if (key == QLatin1String("appBundleID")) {
                entry->appBundleID = value.isNull() ? QByteArray() : value.toString().toUtf8();
            } else if (key == QLatin1String("baseUniformType")) {
                entry->baseType = value.isNull() ? QByteArray() : value.toString().toUtf8();
            } else if (key == QLatin1String("secondaryUniformType")) {
                entry->secondaryType = value.isNull() ? QByteArray() : value.toString().toUtf8();
            } else if (key == QLatin1String("text") || key == QLatin1String("title")) {
                QByteArray cd, c;
                if (!value.isNull()) {
                    cd = foldText(value.toString(), StringOptions{true, true}).toUtf8();
                    c = foldText(value.toString(), StringOptions{true, false}).toUtf8();
                    if (c == cd)
                        c = cd;
                }
                if (key == QLatin1String("text")) {
                    entry->textCD = cd;
                    entry->textC = c;
                } else {
                    entry->titleCD = cd;
                    entry->titleC = c;
                }
            }
        }
        place(entry);
    }
}

std::vector<PasteItemSearchIndex::Hit> PasteItemSearchIndex::run(const FetchRequest& request) const
{
    const Node root = prepare(request.predicate);
    std::vector<Hit> hits;
    std::shared_lock lock(m_lock);
    for (const Entry* entry : m_ordered) {
        if (evaluateNode(root, *entry) == Tri::True)
            hits.push_back(Hit{entry->id, entry->hasTimestamp, entry->timestamp});
    }
    lock.unlock();
    if (request.sortDescriptors.isEmpty()) {
        std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.id < b.id; });
    } else if (!request.sortDescriptors.first().ascending) {
        std::reverse(hits.begin(), hits.end());
    }
    return hits;
}

} // namespace tarnwick
