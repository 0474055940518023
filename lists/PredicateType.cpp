/*
 * Builds, names, describes and compares the conditions of a smart list. Each value holds a kind
 * and two payload slots, a text and a date, of which the kind selects one. The factories put a
 * filler in the other slot, while equality and hashing look only at the selected one. The lists
 * and the defaults are function-local statics, built at the first call and shared from then on.
 */
#include "lists/PredicateType.h"

#include <QHashFunctions>

namespace tarnwick {

namespace {
// Filler for the date slot of text conditions. Its value has no effect on comparing, hashing or
// describing them.
const CreationDateType kNoDate = CreationDateType::dynamicDate(DynamicDateType::today);

// The platform's standard text of an instant: "2001-01-01 00:00:00 +0000".
QString standardDescription(const QDateTime& instant)
{
    // An invalid date formats to an empty text, which would leave only the zone suffix in the
    // output.
    if (!instant.isValid())
        return QStringLiteral("<invalid date>");
    // The suffix is fixed text, so the instant must be converted to UTC first: 01:00 in a zone one
    // hour ahead is written as 00:00:00 +0000.
    return instant.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
}
} // namespace

const QList<PredicateType::CodingKeys>& PredicateType::allKinds()
{
    static const QList<CodingKeys> all = {CodingKeys::appBundleID, CodingKeys::creationDate, CodingKeys::uniformType,
                                          CodingKeys::containText};
    return all;
}

QString PredicateType::keyName(CodingKeys kind)
{
    switch (kind) {
    case CodingKeys::appBundleID: return QStringLiteral("appBundleID");
    case CodingKeys::creationDate: return QStringLiteral("creationDate");
    case CodingKeys::uniformType: return QStringLiteral("uniformType");
    case CodingKeys::containText: return QStringLiteral("containText");
    }
    // Reached only by a value outside the enumerators; the switch has no default, so a compiler
    // can warn when a new kind is not handled.
    return QString();
}

PredicateType PredicateType::appBundleID(const QString& bundleID)
{
    return PredicateType(CodingKeys::appBundleID, bundleID, kNoDate);
}

PredicateType PredicateType::creationDate(const CreationDateType& date)
{
    return PredicateType(CodingKeys::creationDate, QString(), date);
}

PredicateType PredicateType::uniformType(const QString& uniformType)
{
    return PredicateType(CodingKeys::uniformType, uniformType, kNoDate);
}

PredicateType PredicateType::containText(const QString& text)
{
    return PredicateType(CodingKeys::containText, text, kNoDate);
}

const PredicateType& PredicateType::defaultAppBundleID()
{
    static const PredicateType value = appBundleID(QStringLiteral("com.apple.Finder"));
    return value;
}

const PredicateType& PredicateType::defaultCreationDate()
{
    static const PredicateType value = creationDate(CreationDateType::dynamicDate(DynamicDateType::today));
    return value;
}

const PredicateType& PredicateType::defaultUniformType()
{
    static const PredicateType value = uniformType(QStringLiteral("public.text"));
    return value;
}

const PredicateType& PredicateType::defaultContainText()
{
    static const PredicateType value = containText(QStringLiteral("Untitled"));
    return value;
}

const QList<PredicateType>& PredicateType::allDefaults()
{
    // Same order as allKinds(), so an index means the same kind in both lists. A new kind has to
    // be added to both.
    static const QList<PredicateType> all = {defaultAppBundleID(), defaultCreationDate(), defaultUniformType(),
                                             defaultContainText()};
    return all;
}

QString PredicateType::debugDescription() const
{
    switch (m_kind) {
    case CodingKeys::appBundleID: return QStringLiteral("App Bundle ID: ") + m_text;
    case CodingKeys::creationDate:
        if (m_date.kind() == CreationDateType::Case::dynamicDate)
            return QStringLiteral("Dynamic Date: ") + description(m_date.period());
        return QStringLiteral("Static Date: ") + standardDescription(m_date.staticInstant());
    case CodingKeys::uniformType: return QStringLiteral("Content Type: ") + m_text;
    case CodingKeys::containText: return QStringLiteral("Contain Text: ") + m_text;
    }
    return QString();
}

bool operator==(const PredicateType& a, const PredicateType& b)
{
    if (a.m_kind != b.m_kind)
        return false;
    // Only the payload in use counts. The kinds were compared first, so an appBundleID and a
    // containText holding the same text are not equal.
    return a.m_kind == PredicateType::CodingKeys::creationDate ? a.m_date == b.m_date : a.m_text == b.m_text;
}

size_t qHash(const PredicateType& value, size_t seed)
{
    // Hashes exactly what operator== compares, so equal conditions get equal hashes; change the
    // two together. Mixing in the kind separates equal texts of different kinds.
    if (value.kind() == PredicateType::CodingKeys::creationDate)
        return qHashMulti(seed, int(value.kind()), value.date());
    return qHashMulti(seed, int(value.kind()), value.text());
}

} // namespace tarnwick
