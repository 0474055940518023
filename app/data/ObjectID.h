#pragma once

#include <QHash>
#include <QMetaType>
#include <QString>

namespace tarnwick {

enum class EntityKind : quint8 {
    PasteItem = 1,
    PasteList,
    PasteStats,
    PasteItemData,
    Application,
    ExcludeRule,
};

QString entityName(EntityKind kind);                         // "PasteItem", ...
bool entityKindFromName(const QString& name, EntityKind* out); // false for an unknown name

// Identity of a stored object. Assigned when the object is inserted and never
// reused, so it is stable across saves and can cross threads as a value.
class ObjectID {
public:
    ObjectID() = default;
    ObjectID(EntityKind entity, qint64 row) : m_entity(entity), m_row(row) {}

    bool isNull() const { return m_row <= 0; }
    EntityKind entity() const { return m_entity; }
    qint64 row() const { return m_row; }

    // "x-tarnwick:///PasteItem/42"; fromText() of anything else gives a null id.
    QString toText() const;
    static ObjectID fromText(const QString& text);

    friend bool operator==(const ObjectID& a, const ObjectID& b) { return a.m_entity == b.m_entity && a.m_row == b.m_row; }
    friend bool operator!=(const ObjectID& a, const ObjectID& b) { return !(a == b); }
    friend bool operator<(const ObjectID& a, const ObjectID& b)
    {
        return a.m_entity != b.m_entity ? a.m_entity < b.m_entity : a.m_row < b.m_row;
    }

private:
    EntityKind m_entity = EntityKind::PasteItem;
    qint64 m_row = 0;
};

inline size_t qHash(const ObjectID& id, size_t seed = 0)
{
    return ::qHash(qint64(id.row()) * 8 + qint64(id.entity()), seed);
}

} // namespace tarnwick

Q_DECLARE_METATYPE(tarnwick::ObjectID)

template <>
struct std::hash<tarnwick::ObjectID> {
    size_t operator()(const tarnwick::ObjectID& id) const noexcept { return tarnwick::qHash(id); }
};
