/*
 * Turns the entity model into SQLite tables, converts values between columns and fields, and
 * translates predicate key paths into SQL expressions. EntityTable fixes the numbering of fields
 * and columns for one entity, and EntitySqlMapping builds on it for key paths and bound values.
 * Both are created once per entity and shared, with each mapping holding a reference to its table.
 * Reading, normalising and binding have to agree on one stored form per type, such as UTC
 * milliseconds for dates, or a saved value would no longer compare equal to the one in memory.
 */
#include "app/data/EntitySqlMapping.h"

#include "app/data/SqliteConnection.h"

#include <QDateTime>

#include <sqlite3.h>

namespace tarnwick {

namespace {

// Double quotes make SQLite take the name as an identifier even if it is a keyword. The name
// itself is not escaped, so it must not contain a double quote.
QString quoted(const QString& name)
{
    return QLatin1Char('"') + name + QLatin1Char('"');
}

// Dates share INTEGER with the whole numbers because they are stored as milliseconds since the
// epoch, which also makes them sort and compare in time order. Booleans are stored as 0 or 1.
QString sqlType(AttributeType type)
{
    switch (type) {
    case AttributeType::Boolean:
    case AttributeType::Integer16:
    case AttributeType::Integer32:
    case AttributeType::Integer64:
    case AttributeType::Date:
        return QStringLiteral("INTEGER");
    case AttributeType::Double:
        return QStringLiteral("REAL");
    case AttributeType::String:
        return QStringLiteral("TEXT");
    case AttributeType::Binary:
        return QStringLiteral("BLOB");
    }
    return QStringLiteral("BLOB");
}

QString sqlLiteral(const Value& value)
{
    // Defaults come from the model, never from outside input.
    if (value.metaType().id() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    // Anything but a boolean is written as a whole number. This suits the model, whose required
    // attributes have only boolean and integer defaults; a required text attribute would need its
    // own quoted form here.
    return QString::number(value.toLongLong());
}

} // namespace

// Numbers the fields with attributes first and relationships after them. PasteItem has 18
// attributes, fields 0 to 17, so "list", "app" and "itemData" become 18, 19 and 20.
EntityTable::EntityTable(const EntityDescription& entity) : m_entity(&entity), m_table(quoted(entity.name()))
{
    const int attributes = int(entity.attributes().size());
    m_fieldCount = attributes + int(entity.relationships().size());
    m_columns.resize(size_t(m_fieldCount));
    for (int i = 0; i < attributes; ++i)
        m_columns[size_t(i)] = quoted(entity.attributes()[i].name);
    // A relationship without a column still takes up a field number, and its entry stays an empty
    // string. Other methods test for that emptiness to tell that the link is stored on the other
    // side.
    for (int r = 0; r < entity.relationships().size(); ++r) {
        const RelationshipDescription& relationship = entity.relationships()[r];
        if (!relationship.toMany && relationship.storedHere)
            m_columns[size_t(attributes + r)] = quoted(relationship.name);
    }
    // The stored fields and the select list grow in the same step, so the nth selected column
    // belongs to the nth entry of m_storedFields. In Application, fields 9 and 10 ("items" and
    // "excludeRule") are skipped in both.
    QStringList select;
    for (int field = 0; field < m_fieldCount; ++field) {
        if (!m_columns[size_t(field)].isEmpty()) {
            m_storedFields.push_back(field);
            select << QStringLiteral("t.") + m_columns[size_t(field)];
        }
    }
    m_selectList = select.join(QStringLiteral(", "));
    // CD columns ignore case and diacritics, C columns ignore case only. They belong to no field,
    // so they are missing from the select list and are never read back into an object.
    if (entity.kind() == EntityKind::PasteItem) {
        const int text = entity.attributeIndex(QStringLiteral("text"));
        const int title = entity.attributeIndex(QStringLiteral("title"));
        m_folded = {
            {text, StringOptions{true, true}, quoted(QStringLiteral("textFoldCD"))},
            {text, StringOptions{true, false}, quoted(QStringLiteral("textFoldC"))},
            {title, StringOptions{true, true}, quoted(QStringLiteral("titleFoldCD"))},
            {title, StringOptions{true, false}, quoted(QStringLiteral("titleFoldC"))},
        };
    }
}

// The vector is not changed after it is built, so the addresses of its tables stay stable;
// EntitySqlMapping relies on this when it keeps a reference. An unknown kind gets the first table.
const EntityTable& EntityTable::forKind(EntityKind kind)
{
    static const std::vector<EntityTable> tables = [] {
        std::vector<EntityTable> all;
        for (const EntityDescription* entity : EntityDescription::all())
            all.push_back(EntityTable(*entity));
        return all;
    }();
    for (const EntityTable& table : tables) {
        if (table.entity().kind() == kind)
            return table;
    }
    return tables.front();
}

// Attributes are searched before relationships, so an attribute would win if both had the same
// name.
int EntityTable::fieldIndex(const QString& key) const
{
    const int attribute = m_entity->attributeIndex(key);
    if (attribute >= 0)
        return attribute;
    const int relationship = m_entity->relationshipIndex(key);
    return relationship < 0 ? -1 : attributeCount() + relationship;
}

// The field must be a relationship field of this entity, as no range check is made. For PasteItem,
// field 19 gives 19 - 18 = 1, which is "app".
const RelationshipDescription& EntityTable::relationshipOfField(int field) const
{
    return m_entity->relationships()[field - attributeCount()];
}

// The column is the position in the query's result, while the field decides how it is interpreted;
// the two differ when other columns are selected first. SQL NULL becomes an empty Value whatever
// the type.
Value EntityTable::readField(const SqliteQuery& query, int column, int field) const
{
    if (query.isNull(column))
        return Value();
    // The row stores only the number of the linked row, so the entity half of the id comes from
    // the relationship's destination.
    if (isRelationshipField(field))
        return QVariant::fromValue(ObjectID(relationshipOfField(field).destination, query.intValue(column)));
    switch (m_entity->attributes()[field].type) {
    case AttributeType::Boolean:
        return query.intValue(column) != 0;
    case AttributeType::Integer16:
    case AttributeType::Integer32:
    case AttributeType::Integer64:
        return query.intValue(column);
    case AttributeType::Double:
        return query.doubleValue(column);
    case AttributeType::String:
        return query.textValue(column);
    case AttributeType::Date:
        return QDateTime::fromMSecsSinceEpoch(query.intValue(column), Qt::UTC);
    case AttributeType::Binary:
        return query.blobValue(column);
    }
    return Value();
}

// Relationships have no default, so the result for them is an empty Value, meaning no link.
Value EntityTable::defaultValue(int field) const
{
    if (isRelationshipField(field))
        return Value();
    return m_entity->attributes()[field].defaultValue;
}

// Brings a value to the same type that readField() returns for the field, so that values set in
// memory and values read from the store can be compared directly. What counts as "not set" becomes
// null for an optional attribute and the default for a required one, whose column is NOT NULL.
Value EntityTable::normalise(int field, const Value& value) const
{
    if (isRelationshipField(field)) {
        const ObjectID id = value.value<ObjectID>();
        // An id of another entity is dropped, because the column keeps only the row number and it
        // would later be read as a row of the destination entity.
        if (id.isNull() || id.entity() != relationshipOfField(field).destination)
            return Value();
        return QVariant::fromValue(id);
    }
    const AttributeDescription& attribute = m_entity->attributes()[field];
    if (value.isNull() || !value.isValid())
        return attribute.optional ? Value() : attribute.defaultValue;
    switch (attribute.type) {
    case AttributeType::Boolean:
        return value.toBool();
    case AttributeType::Integer16:
        // The value is cut to 16 bits but kept as a qint64, the type readField() gives for
        // integers of any width. Values outside the range wrap: 40000 becomes -25536.
        return qint64(qint16(value.toLongLong()));
    case AttributeType::Integer32:
        return qint64(qint32(value.toLongLong()));
    case AttributeType::Integer64:
        return value.toLongLong();
    case AttributeType::Double:
        return value.toDouble();
    case AttributeType::String: {
        const QString text = value.toString();
        // In Qt 6 a QVariant that holds a null QString is not itself null, so the check above does
        // not catch it. An empty but non-null string is a real value and is kept.
        return text.isNull() ? (attribute.optional ? Value() : attribute.defaultValue) : Value(text);
    }
    case AttributeType::Date: {
        const QDateTime date = value.toDateTime();
        // Input that does not convert to a valid date is treated as not set.
        if (!date.isValid())
            return attribute.optional ? Value() : attribute.defaultValue;
        // Stored to the millisecond, kept in UTC: the value reads back equal after a save.
        return QDateTime::fromMSecsSinceEpoch(date.toMSecsSinceEpoch(), Qt::UTC);
    }
    case AttributeType::Binary: {
        const QByteArray bytes = value.toByteArray();
        // As with strings, a null array means not set, while an empty non-null one is kept as a
        // value.
        return bytes.isNull() ? (attribute.optional ? Value() : attribute.defaultValue) : Value(bytes);
    }
    }
    return value;
}

// Returns the CREATE TABLE statement first and the index statements after it, and they must be run
// in that order. The order of columns differs from the order of fields, which is harmless because
// the select list names each column.
QStringList EntityTable::createStatements() const
{
    QStringList columns{QStringLiteral("id INTEGER PRIMARY KEY")};
    const auto attributes = m_entity->attributes();
    // Small columns first and blobs last, so scans rarely touch overflow pages.
    auto addAttribute = [&](int i) {
        const AttributeDescription& a = attributes[i];
        QString column = quoted(a.name) + QLatin1Char(' ') + sqlType(a.type);
        // The SQL default also fills the column when an insert leaves it out, matching the default
        // used in memory.
        if (!a.optional)
            column += QStringLiteral(" NOT NULL DEFAULT ") + sqlLiteral(a.defaultValue);
        columns << column;
    };
    for (int i = 0; i < attributes.size(); ++i) {
        if (attributes[i].type != AttributeType::Binary && attributes[i].type != AttributeType::String)
            addAttribute(i);
    }
    for (int r = 0; r < m_entity->relationships().size(); ++r) {
        const RelationshipDescription& relationship = m_entity->relationships()[r];
        if (relationship.toMany || !relationship.storedHere)
            continue;
        // The deferred constraint is checked at commit, so one transaction may write an item
        // before the list it points to. Where foreign keys are enforced, deleting the target row
        // sets this column to NULL.
        columns << quoted(relationship.name) + QStringLiteral(" INTEGER REFERENCES ")
                       + quoted(entityName(relationship.destination))
                       + QStringLiteral("(id) ON DELETE SET NULL DEFERRABLE INITIALLY DEFERRED");
    }
    // The folded copies are nullable, since text and title are optional. They come before the
    // original strings to keep them near the front of the row.
    for (const FoldedColumn& folded : m_folded)
        columns << folded.column + QStringLiteral(" TEXT");
    for (int i = 0; i < attributes.size(); ++i) {
        if (attributes[i].type == AttributeType::String)
            addAttribute(i);
    }
    for (int i = 0; i < attributes.size(); ++i) {
        if (attributes[i].type == AttributeType::Binary)
            addAttribute(i);
    }

    const QString name = m_entity->name();
    QStringList statements{QStringLiteral("CREATE TABLE ") + m_table + QLatin1Char('(') + columns.join(QStringLiteral(", ")) + QLatin1Char(')')};
    // The suffix is a plain name and becomes part of the index name, as in "PasteItem_checksum",
    // while the column text must already be quoted.
    auto index = [&](const QString& suffix, const QString& columnsText) {
        statements << QStringLiteral("CREATE INDEX ") + quoted(name + QLatin1Char('_') + suffix) + QStringLiteral(" ON ")
                          + m_table + QLatin1Char('(') + columnsText + QLatin1Char(')');
    };
    index(QStringLiteral("recordID"), QStringLiteral("\"recordID\""));
    index(QStringLiteral("synced"), QStringLiteral("\"synced\""));
    // Relationships stored on the other side are resolved by searching this column for a row id;
    // without the index each such lookup would scan the whole table.
    for (const RelationshipDescription& relationship : m_entity->relationships()) {
        if (!relationship.toMany && relationship.storedHere)
            index(relationship.name, quoted(relationship.name));
    }
    switch (m_entity->kind()) {
    case EntityKind::PasteItem:
        index(QStringLiteral("checksum"), QStringLiteral("\"checksum\""));
        index(QStringLiteral("timestamp"), QStringLiteral("\"timestamp\""));
        // With the flag as the leading column, a query that fixes removedFromAll and sorts by
        // timestamp can read rows from the index already in order.
        index(QStringLiteral("removedFromAll_timestamp"), QStringLiteral("\"removedFromAll\", \"timestamp\""));
        index(QStringLiteral("updateDate"), QStringLiteral("\"updateDate\""));
        break;
    case EntityKind::PasteList:
        index(QStringLiteral("listType"), QStringLiteral("\"listType\""));
        index(QStringLiteral("name"), QStringLiteral("\"name\""));
        break;
    case EntityKind::Application:
        index(QStringLiteral("bundleID"), QStringLiteral("\"bundleID\""));
        break;
    default:
        break;
    }
    return statements;
}

// Each mapping refers to the shared EntityTable of its kind, which EntityTable::forKind() builds
// on demand, so the order of first use does not matter.
const EntitySqlMapping& EntitySqlMapping::forKind(EntityKind kind)
{
    static const std::vector<EntitySqlMapping> mappings = [] {
        std::vector<EntitySqlMapping> all;
        for (const EntityDescription* entity : EntityDescription::all())
            all.push_back(EntitySqlMapping(EntityTable::forKind(entity->kind())));
        return all;
    }();
    for (const EntitySqlMapping& mapping : mappings) {
        if (mapping.m_table.entity().kind() == kind)
            return mapping;
    }
    return mappings.front();
}

// The value of one key of `table` (attribute or to-one relationship) for the
// row aliased `alias`; empty when unknown.
QString EntitySqlMapping::keyOf(const EntityTable& table, const QString& key, const QString& alias, const QString& outer) const
{
    const int field = table.fieldIndex(key);
    if (field < 0)
        return QString();
    if (!table.isRelationshipField(field))
        return alias + QLatin1Char('.') + table.column(field);
    const RelationshipDescription& relationship = table.relationshipOfField(field);
    // A to-many relationship has no single value to compare or sort by, so it counts as unmapped.
    if (relationship.toMany)
        return QString();
    if (!table.column(field).isEmpty())
        return alias + QLatin1Char('.') + table.column(field);
    // Stored on the other side: the row there that points at this one.
    const QString inner = outer;
    // For "excludeRule" of an application aliased t this gives (SELECT x.id FROM "ExcludeRule" x
    // WHERE x."app" = t.id ORDER BY x.id LIMIT 1). Ordering by id makes the choice stable if
    // several rows point at the same one, and the result is NULL if none does.
    return QStringLiteral("(SELECT ") + inner + QStringLiteral(".id FROM ") + quoted(entityName(relationship.destination))
           + QLatin1Char(' ') + inner + QStringLiteral(" WHERE ") + inner + QLatin1Char('.') + quoted(relationship.inverseName)
           + QStringLiteral(" = ") + alias + QStringLiteral(".id ORDER BY ") + inner + QStringLiteral(".id LIMIT 1)");
}

// Translates a key path into an SQL expression over the row aliased t. An empty string means the
// path has no SQL form, which covers unknown keys, to-many relationships and paths of more than
// one step.
QString EntitySqlMapping::columnFor(const QString& keyPath, StringOptions folding) const
{
    const bool folded = folding.caseInsensitive || folding.diacriticInsensitive;
    if (folded) {
        const int field = m_table.entity().attributeIndex(keyPath);
        for (const EntityTable::FoldedColumn& column : m_table.foldedColumns()) {
            // Both options must match exactly. There is no column that ignores diacritics only,
            // and a folded test on any key but text or title also ends with an empty result.
            if (column.sourceField == field && column.options.caseInsensitive == folding.caseInsensitive
                && column.options.diacriticInsensitive == folding.diacriticInsensitive)
                return QStringLiteral("t.") + column.column;
        }
        return QString();
    }
    const QString t = QStringLiteral("t");
    // "listName" is not a model attribute but a shorthand for items. COALESCE turns a missing list
    // or name into an empty string, whereas "list.name" gives NULL in that case.
    if (m_table.entity().kind() == EntityKind::PasteItem && keyPath == QLatin1String("listName"))
        return QStringLiteral("COALESCE((SELECT x.\"name\" FROM \"PasteList\" x WHERE x.id = t.\"list\"), '')");
    const qsizetype dot = keyPath.indexOf(QLatin1Char('.'));
    if (dot < 0)
        return keyOf(m_table, keyPath, t, QStringLiteral("x"));
    const QString head = keyPath.left(dot);
    const QString tail = keyPath.mid(dot + 1);
    if (tail.contains(QLatin1Char('.')))
        return QString();
    // The part before the dot has to be a to-one relationship, as an attribute leads to no further
    // row.
    const int field = m_table.fieldIndex(head);
    if (field < 0 || !m_table.isRelationshipField(field))
        return QString();
    const RelationshipDescription& relationship = m_table.relationshipOfField(field);
    if (relationship.toMany)
        return QString();
    const EntityTable& target = EntityTable::forKind(relationship.destination);
    // The target row is aliased x, so a nested subquery needs the separate alias y. That happens
    // for "app.excludeRule", where the tail is itself stored on the other side and becomes a
    // lookup of y."app" = x.id.
    const QString value = keyOf(target, tail, QStringLiteral("x"), QStringLiteral("y"));
    if (value.isEmpty())
        return QString();
    // The join runs in the direction the link is stored: by the target's id if the column is in
    // this table, otherwise by the target's column that points back here.
    QString where;
    if (!m_table.column(field).isEmpty())
        where = QStringLiteral("x.id = t.") + m_table.column(field);
    else
        where = QStringLiteral("x.") + quoted(relationship.inverseName) + QStringLiteral(" = t.id");
    // For "app.bundleID" the result is (SELECT x."bundleID" FROM "Application" x WHERE x.id =
    // t."app" ORDER BY x.id LIMIT 1), which is NULL for an item without an application.
    return QStringLiteral("(SELECT ") + value + QStringLiteral(" FROM ") + target.table() + QStringLiteral(" x WHERE ")
           + where + QStringLiteral(" ORDER BY x.id LIMIT 1)");
}

// Converts a value to the form its column stores, the reverse of readField(). A date one second
// after the epoch is bound as 1000, and true as 1.
QVariant EntitySqlMapping::bindValue(const QString& /*keyPath*/, const Value& value) const
{
    if (value.isNull())
        return QVariant();
    // Only the row number is bound, since link columns do not store the entity. The type is tested
    // outside the switch because a custom type's id is not a constant that a case label could use.
    if (value.metaType() == QMetaType::fromType<ObjectID>())
        return value.value<ObjectID>().row();
    switch (value.metaType().id()) {
    case QMetaType::QDateTime:
        return value.toDateTime().toMSecsSinceEpoch();
    case QMetaType::Bool:
        return qint64(value.toBool() ? 1 : 0);
    default:
        return value;
    }
}

} // namespace tarnwick
