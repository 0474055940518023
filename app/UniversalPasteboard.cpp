/*
 * Copies a pasteboard's contents into plain lists and answers questions about the copy.
 * makeUniversalPasteboard() gathers the type names, then filters each item's representations,
 * either by a given list or by shouldKeepPasteboardType(), and works out the item's link. The
 * accessors afterwards search only the copied lists and never go back to the board. Lookups by
 * type are linear and stop at the first match, so with a repeated type the earlier representation
 * wins.
 */
#include "app/UniversalPasteboard.h"

#include "app/data/CommonPasteboardType.h"
#include "platform/Pasteboard.h"

#include <QStringDecoder>

namespace tarnwick {

std::optional<QUrl> UniversalPasteboard::urlFromData(const QByteArray& data)
{
    // Surrounding whitespace, such as a final newline, is cut first, because strict parsing would
    // reject it.
    const QByteArray trimmed = data.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const QUrl url = QUrl::fromEncoded(trimmed, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

UniversalPasteboard::UniversalPasteboard(QStringList types, QList<Representations> items, QList<std::optional<QUrl>> urls)
    : m_types(std::move(types)), m_items(std::move(items)), m_urls(std::move(urls))
{
    // urls[i] belongs to items[i]; the check is active only in builds with assertions.
    Q_ASSERT(m_items.size() == m_urls.size());
}

const QHash<QString, QString>& UniversalPasteboard::legacyPasteboardTypes()
{
    static const QHash<QString, QString> table{
        {QStringLiteral("NSStringPboardType"), QStringLiteral("public.utf8-plain-text")},
        {QStringLiteral("NSFilenamesPboardType"), QStringLiteral("public.file-url")},
        {QStringLiteral("NeXT TIFF v4.0 pasteboard type"), QStringLiteral("public.tiff")},
        {QStringLiteral("NeXT Rich Text Format v1.0 pasteboard type"), QStringLiteral("public.rtf")},
        {QStringLiteral("NeXT RTFD pasteboard type"), QStringLiteral("com.apple.flat-rtfd")},
        {QStringLiteral("Apple HTML pasteboard type"), QStringLiteral("public.html")},
        {QStringLiteral("Apple Web Archive pasteboard type"), QStringLiteral("com.apple.webarchive")},
        {QStringLiteral("Apple URL pasteboard type"), QStringLiteral("public.url")},
        {QStringLiteral("Apple PDF pasteboard type"), QStringLiteral("com.adobe.pdf")},
        {QStringLiteral("Apple PNG pasteboard type"), QStringLiteral("public.png")},
        {QStringLiteral("NSColor pasteboard type"), QStringLiteral("com.apple.cocoa.pasteboard.color")},
    };
    return table;
}

bool UniversalPasteboard::shouldKeepPasteboardType(const QString& type, const QStringList& itemTypes)
{
    if (type.startsWith(QLatin1String("CorePasteboardFlavorType")))
        return false;
    // These two give way to a file URL alone. The return comes before the table lookup, so the
    // table has no say over the first of them.
    if (type == QLatin1String("Apple URL pasteboard type") || type == QLatin1String("com.apple.finder.noderef"))
        return !itemTypes.contains(CommonPasteboardType::fileURL);
    if (type == QLatin1String("com.apple.traditional-mac-plain-text"))
        return false;
    const auto legacy = legacyPasteboardTypes().constFind(type);
    // A legacy type is dropped only when its modern twin is there too: NSStringPboardType goes if
    // the item also has public.utf8-plain-text, but stays when it is the only carrier of the text.
    if (legacy != legacyPasteboardTypes().constEnd())
        return !itemTypes.contains(*legacy);
    return true;
}

UniversalPasteboard UniversalPasteboard::makeUniversalPasteboard(const Pasteboard& pasteboard,
                                                                 const std::optional<QStringList>& onlyTypes)
{
    const QList<PasteboardItem> boardItems = pasteboard.items();
    // Collected from the unfiltered items, without duplicates and in order of first appearance, so
    // types() can name a type that no copied item holds.
    QStringList types;
    for (const PasteboardItem& item : boardItems) {
        for (const QString& type : item.types()) {
            if (!types.contains(type))
                types.append(type);
        }
    }

    QList<Representations> items;
    QList<std::optional<QUrl>> urls;
    for (const PasteboardItem& item : boardItems) {
        Representations kept;
        if (onlyTypes) {
            // An explicit list bypasses shouldKeepPasteboardType(), so even a type that the filter
            // would drop is copied when it is asked for.
            for (const QString& type : *onlyTypes) {
                if (!item.hasType(type))
                    continue;
                if (auto data = item.data(type))
                    kept.append({type, *data});
            }
        } else {
            const QStringList itemTypes = item.types();
            for (const QString& type : itemTypes) {
                if (!shouldKeepPasteboardType(type, itemTypes))
                    continue;
                // A type can be announced and still yield no data; it is then left out rather than
                // stored empty.
                if (auto data = item.data(type))
                    kept.append({type, *data});
            }
        }
        // Skipping before either append keeps the two lists in step. It also shifts positions: if
        // the second of three board items keeps nothing, the third ends up at index 1.
        if (kept.isEmpty())
            continue;
        items.append(kept);
        std::optional<QUrl> url;
        // Read from the board item, not from what was kept, so the link is present even when
        // onlyTypes leaves the URL type out.
        if (item.hasType(CommonPasteboardType::url)) {
            if (auto data = item.data(CommonPasteboardType::url))
                url = urlFromData(*data);
        }
        urls.append(url);
    }
    return UniversalPasteboard(std::move(types), std::move(items), std::move(urls));
}

QStringList UniversalPasteboard::types(qsizetype index) const
{
    QStringList result;
    for (const PasteItemDataStruct& representation : m_items.at(index))
        result.append(representation.type);
    return result;
}

const PasteItemDataStruct* UniversalPasteboard::entry(const QString& type, qsizetype index) const
{
    for (const PasteItemDataStruct& representation : m_items.at(index)) {
        if (representation.type == type)
            return &representation;
    }
    return nullptr;
}

std::optional<QString> UniversalPasteboard::string(const QString& type, qsizetype index) const
{
    const PasteItemDataStruct* found = entry(type, index);
    if (!found)
        return std::nullopt;
    // Stateless makes a character cut off at the end of the data count as an error; otherwise the
    // decoder would hold its bytes back for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder's call is lazy: the conversion runs on assignment to the QString, so hasError()
    // means something only after this line.
    QString text = decoder(found->data);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<QString> UniversalPasteboard::firstType(qsizetype index, const QStringList& candidates) const
{
    // The outer loop runs over the candidates, so their order decides: for candidates B, A and an
    // item holding A, B the answer is B.
    const QStringList itemTypes = types(index);
    for (const QString& candidate : candidates) {
        if (itemTypes.contains(candidate))
            return candidate;
    }
    return std::nullopt;
}

QStringList UniversalPasteboard::publicOrDeclaredTypes(qsizetype index) const
{
    QStringList result;
    for (const PasteItemDataStruct& representation : m_items.at(index)) {
        if (CommonPasteboardType::isPublicOrDeclared(representation.type))
            result.append(representation.type);
    }
    return result;
}

std::optional<QString> UniversalPasteboard::firstPublicType(qsizetype index) const
{
    for (const QString& type : publicOrDeclaredTypes(index)) {
        const PasteItemDataStruct* found = entry(type, index);
        // Empty representations are passed over: with 0 bytes for the first known type and 12 for
        // the second, the second is returned. For a repeated type, entry() looks only at the first
        // one's data.
        if (found && !found->data.isEmpty())
            return type;
    }
    return std::nullopt;
}

} // namespace tarnwick
