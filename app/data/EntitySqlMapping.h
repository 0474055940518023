#pragma once

#include "app/data/EntityDescription.h"
#include "app/data/Predicate.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

namespace tarnwick {

class SqliteQuery;

// How one entity is laid out in its table. Field indexes are those of
// ManagedObject: attributes in model order, then relationships (only those
// stored here have a column). The table is aliased "t" in every query.
class EntityTable {
public:
    static const EntityTable& forKind(EntityKind kind);

    const EntityDescription& entity() const { return *m_entity; }
    const QString& table() const { return m_table; } // quoted
    int fieldCount() const { return m_fieldCount; }
    int attributeCount() const { return int(m_entity->attributes().size()); }
    // Quoted column of a field; empty for relationships stored on the other side.
    const QString& column(int field) const { return m_columns[size_t(field)]; }
    // Fields with a column, in the order of selectList().
    const std::vector<int>& storedFields() const { return m_storedFields; }
    // "t."a", t."b", ..." for storedFields().
    const QString& selectList() const { return m_selectList; }
    int fieldIndex(const QString& key) const; // attribute or relationship; -1 when unknown
    bool isRelationshipField(int field) const { return field >= attributeCount(); }
    const RelationshipDescription& relationshipOfField(int field) const;

    // Reads column `column` of the query as the value of a field.
    Value readField(const SqliteQuery& query, int column, int field) const;
    // Normalises a value for a field (canonical QVariant type; null for "not set").
    Value normalise(int field, const Value& value) const;
    Value defaultValue(int field) const;

    // Folded copies kept next to text and title (PasteItem only).
    struct FoldedColumn {
        int sourceField;
        StringOptions options;
        QString column; // quoted
    };
    const QList<FoldedColumn>& foldedColumns() const { return m_folded; }

    QStringList createStatements() const; // table and indexes

private:
    explicit EntityTable(const EntityDescription& entity);

    const EntityDescription* m_entity;
    QString m_table;
    int m_fieldCount = 0;
    std::vector<QString> m_columns;
    std::vector<int> m_storedFields;
    QString m_selectList;
    QList<FoldedColumn> m_folded;
};

// Key paths of one entity as SQL over the table alias "t": attributes,
// to-one relationships (their row id), one to-one step ("app.bundleID",
// "list.name") through a subquery, "listName" of an item, and the folded
// copies of text and title for case- and diacritic-insensitive tests.
class EntitySqlMapping final : public SqlMapping {
public:
    static const EntitySqlMapping& forKind(EntityKind kind);

    QString columnFor(const QString& keyPath, StringOptions folding) const override;
    QVariant bindValue(const QString& keyPath, const Value& value) const override;

private:
    explicit EntitySqlMapping(const EntityTable& table) : m_table(table) {}
    QString keyOf(const EntityTable& table, const QString& key, const QString& alias, const QString& outer) const;

    const EntityTable& m_table;
};

} // namespace tarnwick
