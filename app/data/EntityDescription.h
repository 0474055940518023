#pragma once

#include "app/data/ObjectID.h"
#include "app/data/Predicate.h"

#include <QList>
#include <QString>

namespace tarnwick {

enum class AttributeType { Boolean, Integer16, Integer32, Integer64, Double, String, Date, Binary };

// What happens to the other side when an object is deleted.
enum class DeleteRule {
    Nullify, // the related objects stay; their side of the relationship is cleared
    Cascade, // the related objects are deleted too
    Deny,    // (unused here) the delete fails while related objects exist
    NoAction,
};

struct AttributeDescription {
    QString name;
    AttributeType type = AttributeType::String;
    bool optional = true;
    Value defaultValue; // for new objects; null for optional attributes
    // Binary values that may be large (pictures, raw pasteboard data): sync
    // sends them as files rather than inline.
    bool allowsExternalBinaryDataStorage = false;
};

struct RelationshipDescription {
    QString name;
    EntityKind destination = EntityKind::PasteItem;
    bool toMany = false;
    QString inverseName;
    DeleteRule deleteRule = DeleteRule::Nullify;
    // A to-one relationship stored in this entity's row (the other side, to-one
    // or to-many, is found by looking the row up). Exactly one side of each pair holds it.
    bool storedHere = false;
};

// The model of one entity: attributes and relationships as sync maps them to
// records. Entity names equal the class names.
class EntityDescription {
public:
    static const EntityDescription& forKind(EntityKind kind);
    // Every entity, in the order PasteItem, PasteList, PasteStats, PasteItemData, Application, ExcludeRule.
    static const QList<const EntityDescription*>& all();

    EntityKind kind() const { return m_kind; }
    const QString& name() const { return m_name; }
    const QList<AttributeDescription>& attributes() const { return m_attributes; }
    const QList<RelationshipDescription>& relationships() const { return m_relationships; }

    const AttributeDescription* attribute(const QString& name) const;
    const RelationshipDescription* relationship(const QString& name) const;
    int attributeIndex(const QString& name) const;    // -1 when unknown
    int relationshipIndex(const QString& name) const; // -1 when unknown
    const RelationshipDescription* inverseOf(const RelationshipDescription& relationship) const;

    EntityDescription(EntityKind kind, QString name, QList<AttributeDescription> attributes,
                      QList<RelationshipDescription> relationships);

private:
    EntityKind m_kind;
    QString m_name;
    QList<AttributeDescription> m_attributes;
    QList<RelationshipDescription> m_relationships;
};

} // namespace tarnwick
