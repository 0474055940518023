/*
 * Holds the fixed model of the stored entities: their attributes, defaults, and the relationships
 * that join them. The descriptions are built once, on the first call of all(), and then live until
 * the program ends, so callers may keep pointers and references to them. Lookups go by entity
 * kind, then by name to a position in a list. That position matters outside this class too,
 * because EntityTable uses it as the field number, so reordering attributes or relationships
 * renumbers fields.
 */
#include "app/data/EntityDescription.h"

namespace tarnwick {

namespace {

using A = AttributeDescription;
using R = RelationshipDescription;
using T = AttributeType;

// Puts the four shared sync attributes in front of the entity's own, so they have indexes 0 to 3
// in each entity and the entity's own start at 4. In PasteItem, "synced" is 0, "timestamp" is 4
// and "text" is 5.
QList<AttributeDescription> withSyncAttributes(QList<AttributeDescription> own)
{
    QList<AttributeDescription> all{
        A{QStringLiteral("synced"), T::Boolean, false, false},
        A{QStringLiteral("recordID"), T::String, true, {}},
        A{QStringLiteral("recordData"), T::Binary, true, {}},
        A{QStringLiteral("updateDate"), T::Date, true, {}},
    };
    all.append(own);
    return all;
}

// The descriptions are function-local statics because the returned list holds only their
// addresses, which must outlive this call. An entity left out of the returned list cannot be found
// by forKind() and gets no EntityTable.
QList<const EntityDescription*> buildModel()
{
    // Relationship pairs: exactly one side of each stores the link in its row.
    static const EntityDescription pasteItem(EntityKind::PasteItem, QStringLiteral("PasteItem"),
        withSyncAttributes({
            A{QStringLiteral("timestamp"), T::Date, true, {}},
            A{QStringLiteral("text"), T::String, true, {}},
            A{QStringLiteral("title"), T::String, true, {}},
            A{QStringLiteral("appBundleID"), T::String, true, {}},
            A{QStringLiteral("baseUniformType"), T::String, true, {}},
            A{QStringLiteral("secondaryUniformType"), T::String, true, {}},
            A{QStringLiteral("checksum"), T::String, true, {}},
            A{QStringLiteral("colorHex"), T::Integer32, false, qint64(0)},
            A{QStringLiteral("copyCount"), T::Integer64, false, qint64(1)},
            A{QStringLiteral("urlData"), T::Binary, true, {}},
            A{QStringLiteral("fileUrlData"), T::Binary, true, {}},
            A{QStringLiteral("rtfData"), T::Binary, true, {}, true},
            A{QStringLiteral("thumbnailImage"), T::Binary, true, {}, true},
            A{QStringLiteral("removedFromAll"), T::Boolean, false, false},
        }),
        {
            R{QStringLiteral("list"), EntityKind::PasteList, false, QStringLiteral("items"), DeleteRule::Nullify, true},
            R{QStringLiteral("app"), EntityKind::Application, false, QStringLiteral("items"), DeleteRule::Nullify, true},
            R{QStringLiteral("itemData"), EntityKind::PasteItemData, false, QStringLiteral("item"), DeleteRule::Cascade, true},
        });
    // "items" has no column in this table. Its members are the PasteItem rows whose "list" holds
    // this row's id, and deleting a list leaves those items in place without a list.
    static const EntityDescription pasteList(EntityKind::PasteList, QStringLiteral("PasteList"),
        withSyncAttributes({
            A{QStringLiteral("name"), T::String, true, {}},
            A{QStringLiteral("listType"), T::Integer16, false, qint64(0)},
            A{QStringLiteral("listStyle"), T::Integer16, false, qint64(0)},
            A{QStringLiteral("sortWeight"), T::Integer16, false, qint64(0)},
            A{QStringLiteral("filterRuleData"), T::Binary, true, {}},
        }),
        {
            R{QStringLiteral("items"), EntityKind::PasteItem, true, QStringLiteral("list"), DeleteRule::Nullify, false},
        });
    // The counters and flags are not optional, so each needs a non-null default: it is used for
    // new objects and also as the column's SQL default.
    static const EntityDescription pasteStats(EntityKind::PasteStats, QStringLiteral("PasteStats"),
        withSyncAttributes({
            A{QStringLiteral("totalCopyCount"), T::Integer64, false, qint64(0)},
            A{QStringLiteral("totalPasteCount"), T::Integer64, false, qint64(0)},
            A{QStringLiteral("totalItemCount"), T::Integer64, false, qint64(0)},
            A{QStringLiteral("firstLaunchDate"), T::Date, true, {}},
            A{QStringLiteral("defaultListCreated"), T::Boolean, false, false},
            A{QStringLiteral("defaultExcludeRulesCreated"), T::Boolean, false, false},
        }),
        {});
    // The link is stored in PasteItem's "itemData". The delete rules are lopsided on purpose of
    // ownership: deleting the item cascades to this data, while deleting the data only clears the
    // item's link.
    static const EntityDescription pasteItemData(EntityKind::PasteItemData, QStringLiteral("PasteItemData"),
        withSyncAttributes({
            A{QStringLiteral("pasteboardData"), T::Binary, true, {}, true},
        }),
        {
            R{QStringLiteral("item"), EntityKind::PasteItem, false, QStringLiteral("itemData"), DeleteRule::Nullify, false},
        });
    // Neither relationship is stored here, so both are resolved by looking up rows that point back
    // through their "app" column. Deleting an application cascades to its exclude rule but only
    // nullifies the link of its items.
    static const EntityDescription application(EntityKind::Application, QStringLiteral("Application"),
        withSyncAttributes({
            A{QStringLiteral("bundleID"), T::String, true, {}},
            A{QStringLiteral("name"), T::String, true, {}},
            A{QStringLiteral("path"), T::String, true, {}},
            A{QStringLiteral("icon"), T::Binary, true, {}, true},
            A{QStringLiteral("copyCount"), T::Integer64, false, qint64(0)},
        }),
        {
            R{QStringLiteral("items"), EntityKind::PasteItem, true, QStringLiteral("app"), DeleteRule::Nullify, false},
            R{QStringLiteral("excludeRule"), EntityKind::ExcludeRule, false, QStringLiteral("app"), DeleteRule::Cascade, false},
        });
    // This side stores the link of the one-to-one pair, so an application's rule is found by
    // searching this table for the application's id.
    static const EntityDescription excludeRule(EntityKind::ExcludeRule, QStringLiteral("ExcludeRule"),
        withSyncAttributes({
            A{QStringLiteral("enabled"), T::Boolean, false, false},
        }),
        {
            R{QStringLiteral("app"), EntityKind::Application, false, QStringLiteral("excludeRule"), DeleteRule::Nullify, true},
        });
    return {&pasteItem, &pasteList, &pasteStats, &pasteItemData, &application, &excludeRule};
}

} // namespace

EntityDescription::EntityDescription(EntityKind kind, QString name, QList<AttributeDescription> attributes,
                                     QList<RelationshipDescription> relationships)
    : m_kind(kind), m_name(std::move(name)), m_attributes(std::move(attributes)), m_relationships(std::move(relationships))
{
}

// Initialisation of the local static is thread-safe in C++ and happens on first use, so callers do
// not depend on the order in which global objects are constructed.
const QList<const EntityDescription*>& EntityDescription::all()
{
    static const QList<const EntityDescription*> model = buildModel();
    return model;
}

const EntityDescription& EntityDescription::forKind(EntityKind kind)
{
    for (const EntityDescription* entity : all()) {
        if (entity->kind() == kind)
            return *entity;
    }
    // A kind that is not in the model falls back to the first entity, PasteItem, so the reference
    // is valid but the mismatch is not reported.
    return *all().first();
}

// The pointer leads into this description's own list, so it is valid only as long as the
// description is; an unknown name gives null.
const AttributeDescription* EntityDescription::attribute(const QString& name) const
{
    const int index = attributeIndex(name);
    return index < 0 ? nullptr : &m_attributes[index];
}

const RelationshipDescription* EntityDescription::relationship(const QString& name) const
{
    const int index = relationshipIndex(name);
    return index < 0 ? nullptr : &m_relationships[index];
}

// Names are compared exactly, including case, and the first match wins. The linear scan is enough
// for lists this short.
int EntityDescription::attributeIndex(const QString& name) const
{
    for (int i = 0; i < m_attributes.size(); ++i) {
        if (m_attributes[i].name == name)
            return i;
    }
    return -1;
}

int EntityDescription::relationshipIndex(const QString& name) const
{
    for (int i = 0; i < m_relationships.size(); ++i) {
        if (m_relationships[i].name == name)
            return i;
    }
    return -1;
}

// The inverse is searched by name in the destination entity, not in this one: for PasteItem's
// "list" it looks up "items" in PasteList. The result is null when the destination has no
// relationship of that name.
const RelationshipDescription* EntityDescription::inverseOf(const RelationshipDescription& relationship) const
{
    return forKind(relationship.destination).relationship(relationship.inverseName);
}

} // namespace tarnwick
