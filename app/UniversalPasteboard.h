#pragma once

#include "app/data/PasteItemData.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace tarnwick {

class Pasteboard;

// What a pasteboard held, copied into a plain value that can travel to a
// background context: the board's own type list, and per item every
// representation worth keeping with its bytes, plus the item's link. An item
// with nothing kept leaves no entry, so items() and urls() stay parallel.
class UniversalPasteboard {
public:
    using Representations = QList<PasteItemDataStruct>;

    UniversalPasteboard() = default;
    UniversalPasteboard(QStringList types, QList<Representations> items, QList<std::optional<QUrl>> urls);

    // Without onlyTypes, every representation that shouldKeepPasteboardType()
    // keeps; with it, exactly those listed types the item has data for, in
    // the list's order. Runs on the board's thread.
    static UniversalPasteboard makeUniversalPasteboard(const Pasteboard& pasteboard,
                                                       const std::optional<QStringList>& onlyTypes = std::nullopt);
    // Whether one type of an item is worth copying, given all the item's types.
    static bool shouldKeepPasteboardType(const QString& type, const QStringList& itemTypes);
    // Legacy type name -> the modern type carrying the same content.
    static const QHash<QString, QString>& legacyPasteboardTypes();
    // A URL from its data representation; none when the data is no URL.
    static std::optional<QUrl> urlFromData(const QByteArray& data);

    const QStringList& types() const { return m_types; }
    const QList<Representations>& items() const { return m_items; }
    const QList<std::optional<QUrl>>& urls() const { return m_urls; }

    // The accessors take a valid index into items().
    QStringList types(qsizetype index) const;
    // The first representation of that type, as UTF-8; none when missing or not UTF-8.
    std::optional<QString> string(const QString& type, qsizetype index) const;
    // The first representation of that type, or none.
    const PasteItemDataStruct* entry(const QString& type, qsizetype index) const;
    // The first candidate, in the candidates' order, that the item has.
    std::optional<QString> firstType(qsizetype index, const QStringList& candidates) const;

    // The item's types that the type table knows (public or declared), in order.
    QStringList publicOrDeclaredTypes(qsizetype index) const;
    // The first of those with at least one byte of data.
    std::optional<QString> firstPublicType(qsizetype index) const;

private:
    QStringList m_types;
    QList<Representations> m_items;
    QList<std::optional<QUrl>> m_urls;
};

} // namespace tarnwick
