#pragma once

#include "platform/Pasteboard.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

namespace tarnwick {

// Between the clipboard formats of the desktop (X selection targets, MIME
// types) and the type identifiers of pasteboard items.
class MimeMapping {
public:
    // One representation of an item read from the clipboard: its type
    // identifier, and either the format whose data it is, to fetch on demand,
    // or bytes already known (URLs split out of a list, markers).
    struct Source {
        QString type;
        QString format;
        QByteArray data;

        bool operator==(const Source&) const = default;
    };
    using Item = QList<Source>;
    using Fetch = std::function<std::optional<QByteArray>(const QString& format)>;

    // The items of a clipboard that offers `formats` (target names or Qt
    // format names, in the owner's order). The first item carries every
    // format; a list of URLs gives one more item per further URL. `fetch` is
    // asked only for the few formats that decide the layout: the URL list,
    // the file manager's file list and the password manager's hint.
    static QList<Item> itemsForFormats(const QStringList& formats, const Fetch& fetch);

    // The formats, in order, and their data that carry `items` to other
    // applications. Several items share one list of URLs and one text.
    static QList<std::pair<QString, QByteArray>> formatsForItems(const QList<PasteboardItem>& items);

    // The URLs of a text/uri-list, without comments and blank lines.
    static QList<QByteArray> uriListEntries(const QByteArray& data);
    // The type identifier of one URL: a file URL or any other URL.
    static QString typeForURL(const QByteArray& url);
};

} // namespace tarnwick
