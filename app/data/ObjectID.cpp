/*
 * Turns object ids into text and back. toText joins a fixed prefix, the entity's model name and
 * the row in decimal; fromText takes the same parts off again and answers a null id as soon as one
 * does not fit. Both directions use the names in EntityDescription, so a renamed entity makes
 * texts written earlier unreadable.
 */
#include "app/data/ObjectID.h"

#include "app/data/EntityDescription.h"

namespace tarnwick {

namespace {
const QString idPrefix = QStringLiteral("x-tarnwick:///");
}

QString entityName(EntityKind kind)
{
    return EntityDescription::forKind(kind).name();
}

bool entityKindFromName(const QString& name, EntityKind* out)
{
    for (const EntityDescription* entity : EntityDescription::all()) {
        if (entity->name() == name) {
            if (out)
                *out = entity->kind();
            return true;
        }
    }
    return false;
}

QString ObjectID::toText() const
{
    if (isNull())
        return QString();
    return idPrefix + entityName(m_entity) + QLatin1Char('/') + QString::number(m_row);
}

ObjectID ObjectID::fromText(const QString& text)
{
    if (!text.startsWith(idPrefix))
        return {};
    const QStringView rest = QStringView(text).mid(idPrefix.size());
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    if (slash <= 0)
        return {};
    EntityKind kind;
    if (!entityKindFromName(rest.left(slash).toString(), &kind))
        return {};
    const QStringView digits = rest.mid(slash + 1);
    // A qint64 holds any number of eighteen digits, so the conversion below cannot overflow.
    if (digits.isEmpty() || digits.size() > 18)
        return {};
    for (QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return {};
    }
    bool ok = false;
    const qint64 row = digits.toLongLong(&ok);
    if (!ok || row <= 0)
        return {};
    return ObjectID(kind, row);
}

} // namespace tarnwick
