#pragma once

#include "lists/CreationDateType.h"

#include <QList>
#include <QString>

namespace tarnwick {

// One condition of a smart list's rule.
class PredicateType {
public:
    // The kinds of condition, in their fixed order; also the JSON keys.
    enum class CodingKeys { appBundleID, creationDate, uniformType, containText };
    static const QList<CodingKeys>& allKinds();
    static QString keyName(CodingKeys kind); // "appBundleID", ...

    static PredicateType appBundleID(const QString& bundleID);
    static PredicateType creationDate(const CreationDateType& date);
    static PredicateType uniformType(const QString& uniformType);
    static PredicateType containText(const QString& text);

    // Built once, read only afterwards.
    static const PredicateType& defaultAppBundleID();
    static const PredicateType& defaultCreationDate();
    static const PredicateType& defaultUniformType();
    static const PredicateType& defaultContainText();
    static const QList<PredicateType>& allDefaults();

    CodingKeys kind() const { return m_kind; }
    // The payload of appBundleID, uniformType and containText.
    const QString& text() const { return m_text; }
    // The payload of creationDate.
    const CreationDateType& date() const { return m_date; }

    QString debugDescription() const;

    friend bool operator==(const PredicateType& a, const PredicateType& b);
    friend bool operator!=(const PredicateType& a, const PredicateType& b) { return !(a == b); }

private:
    PredicateType(CodingKeys kind, QString text, CreationDateType date)
        : m_kind(kind), m_text(std::move(text)), m_date(date) {}

    CodingKeys m_kind;
    QString m_text;
    CreationDateType m_date;
};

size_t qHash(const PredicateType& value, size_t seed = 0);

} // namespace tarnwick
