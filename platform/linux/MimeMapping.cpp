/*
 * Translates between clipboard format names and pasteboard types in both directions. For reading,
 * classify() sorts each offered name into a Kind, and itemsForFormats() plans the items: a source
 * carries either data or the format to fetch later. Only URL lists, copied-file lists and password
 * hints are fetched during planning, because their content decides the result. For writing,
 * formatsForItems() flattens all items into one list of unique formats, joining texts and URLs and
 * otherwise keeping the first data given for a format.
 */
#include "platform/linux/MimeMapping.h"

#include <QSet>
#include <QUrl>

namespace tarnwick {

namespace {

const QString kUriList = QStringLiteral("text/uri-list");
const QString kPlainText = QStringLiteral("text/plain");
// Written as normalized() returns it, in lower case without blanks, since it is compared with that
// result.
const QString kPlainTextUtf8 = QStringLiteral("text/plain;charset=utf-8");
const QString kGnomeCopiedFiles = QStringLiteral("x-special/gnome-copied-files");
const QString kPasswordHint = QStringLiteral("x-kde-passwordManagerHint");

// Targets that describe the selection or old encodings rather than content.
const QSet<QString>& pseudoTargets()
{
    static const QSet<QString> names{
        QStringLiteral("TARGETS"), QStringLiteral("MULTIPLE"), QStringLiteral("TIMESTAMP"),
        QStringLiteral("SAVE_TARGETS"), QStringLiteral("DELETE"), QStringLiteral("INSERT_SELECTION"),
        QStringLiteral("INSERT_PROPERTY"), QStringLiteral("BITMAP"), QStringLiteral("PIXMAP"),
        QStringLiteral("DRAWABLE"), QStringLiteral("COLORMAP"), QStringLiteral("LENGTH"),
        QStringLiteral("CLIENT_WINDOW"), QStringLiteral("TARGET_SIZES"), QStringLiteral("COMPOUND_TEXT"),
        // Qt's own name for an image it also offers in real image formats.
        QStringLiteral("application/x-qt-image"),
    };
    return names;
}

// Raster kinds compete for a single place, Mapped ones get a pasteboard type of ours, and Other
// ones keep the owner's name as their type.
enum class Kind { Drop, PlainText, UriList, GnomeFiles, PasswordHint, Raster, Mapped, Other };

// `type` stays empty for Drop, UriList and GnomeFiles: the first has none, and for the other two
// it depends on the URLs read later.
struct Classified {
    Kind kind = Kind::Other;
    QString type;
};

// MIME types compare without case and blanks; target names exactly.
QString normalized(const QString& format)
{
    // "text/plain; charset=UTF-8" becomes "text/plain;charset=utf-8", while a name without a
    // slash, such as UTF8_STRING, is returned unchanged.
    if (!format.contains(QLatin1Char('/')))
        return format;
    QString result = format.toLower();
    result.remove(QLatin1Char(' '));
    return result;
}

// Target names are tested on the raw format, MIME types on the normalised one. The order matters
// for images: SVG must be caught before the "image/" prefix, or it would compete with the raster
// encodings. Unlisted formats keep their original spelling as type;
// "text/plain;charset=iso-8859-1", for example, ends up as Other.
Classified classify(const QString& format)
{
    if (format.isEmpty() || pseudoTargets().contains(format))
        return {Kind::Drop, {}};
    if (format == QLatin1String("UTF8_STRING") || format == QLatin1String("STRING") || format == QLatin1String("TEXT"))
        return {Kind::PlainText, PasteboardType::string};
    if (format == kPasswordHint)
        return {Kind::PasswordHint, format};
    const QString mime = normalized(format);
    if (mime == kPlainText || mime == kPlainTextUtf8)
        return {Kind::PlainText, PasteboardType::string};
    if (mime == kUriList || mime == QLatin1String("text/x-moz-url"))
        return {Kind::UriList, {}};
    if (mime == kGnomeCopiedFiles)
        return {Kind::GnomeFiles, {}};
    if (mime == QLatin1String("text/html"))
        return {Kind::Mapped, PasteboardType::html};
    if (mime == QLatin1String("text/rtf") || mime == QLatin1String("application/rtf"))
        return {Kind::Mapped, PasteboardType::rtf};
    if (mime == QLatin1String("application/pdf"))
        return {Kind::Mapped, PasteboardType::pdf};
    if (mime == QLatin1String("image/svg+xml"))
        return {Kind::Mapped, PasteboardType::svg};
    if (mime == QLatin1String("image/png"))
        return {Kind::Raster, PasteboardType::png};
    if (mime == QLatin1String("image/jpeg") || mime == QLatin1String("image/jpg"))
        return {Kind::Raster, PasteboardType::jpeg};
    if (mime == QLatin1String("image/tiff"))
        return {Kind::Raster, PasteboardType::tiff};
    if (mime.startsWith(QLatin1String("image/")))
        return {Kind::Raster, format};
    return {Kind::Other, format};
}

// Owners offer one picture in many encodings, most of them converted on
// request; one lossless-first encoding is enough and saves the others' cost.
int rasterRank(const QString& type)
{
    if (type == PasteboardType::png)
        return 0;
    if (type == PasteboardType::jpeg)
        return 1;
    if (type == PasteboardType::tiff)
        return 2;
    // Formats of equal rank do not replace each other, so among these the first one offered wins.
    return 3;
}

QList<QByteArray> gnomeFileEntries(const QByteArray& data)
{
    // "copy" or "cut" on the first line, then one URL per line.
    QList<QByteArray> lines = data.split('\n');
    if (!lines.isEmpty())
        lines.removeFirst();
    return MimeMapping::uriListEntries(lines.join('\n'));
}

} // namespace

QList<QByteArray> MimeMapping::uriListEntries(const QByteArray& data)
{
    QList<QByteArray> result;
    for (const QByteArray& line : data.split('\n')) {
        const QByteArray entry = line.trimmed();
        if (entry.isEmpty() || entry.startsWith('#') || entry.contains('\0'))
            continue;
        result.append(entry);
    }
    return result;
}

QString MimeMapping::typeForURL(const QByteArray& url)
{
    return url.toLower().startsWith("file:") ? QString(PasteboardType::fileURL) : QString(PasteboardType::url);
}

QList<MimeMapping::Item> MimeMapping::itemsForFormats(const QStringList& formats, const Fetch& fetch)
{
    // A missing callback and a failed read both come out as empty data.
    const auto fetched = [&](const QString& format) { return fetch ? fetch(format).value_or(QByteArray()) : QByteArray(); };

    QString textFormat;
    QString raster;
    // The first pass picks the text format and the raster image, since a better one may follow a
    // poorer one. With STRING and then "text/plain;charset=utf-8", the text is first set to
    // kPlainText and then to the UTF-8 format. With BMP, JPEG and PNG the ranks 3, 1 and 0 make
    // PNG the winner.
    for (const QString& format : formats) {
        const Classified c = classify(format);
        if (c.kind == Kind::PlainText && (textFormat.isEmpty() || normalized(format) == kPlainTextUtf8))
            textFormat = normalized(format) == kPlainTextUtf8 ? format : kPlainText;
        if (c.kind == Kind::Raster && (raster.isEmpty() || rasterRank(c.type) < rasterRank(classify(raster).type)))
            raster = format;
    }

    Item first;
    QList<QByteArray> urls;
    bool urlsRead = false;
    qsizetype gnomePosition = -1;
    QString gnomeFormat;
    // The first source of a type wins, so "text/rtf" and "application/rtf" give one RTF
    // representation.
    const auto add = [&first](const Source& source) {
        for (const Source& existing : first) {
            if (existing.type == source.type)
                return;
        }
        first.append(source);
    };

    for (const QString& format : formats) {
        const Classified c = classify(format);
        switch (c.kind) {
        case Kind::Drop:
            break;
        case Kind::PlainText:
            // The text takes the place of the first plain-text name, but is fetched from the
            // format chosen above.
            add({c.type, textFormat, {}});
            break;
        case Kind::UriList:
            // Both names of this kind lead to one read of kUriList, which is not repeated even if
            // it came back empty.
            if (!urlsRead) {
                urlsRead = true;
                urls = uriListEntries(fetched(kUriList));
                if (!urls.isEmpty())
                    add({typeForURL(urls.first()), {}, urls.first()});
            }
            break;
        case Kind::GnomeFiles:
            // Only the place is noted here, because a URI list may still follow and takes
            // precedence. `first` grows only at its end during this loop, so the index stays
            // valid.
            if (gnomePosition < 0) {
                gnomePosition = first.size();
                gnomeFormat = format;
            }
            break;
        case Kind::PasswordHint: {
            // Read now because the value decides the type: "secret", with or without surrounding
            // blanks, marks the contents as concealed, while another value keeps the hint under
            // its own name.
            const QByteArray hint = fetched(format);
            if (hint.trimmed() == "secret")
                add({PasteboardType::concealed, {}, hint});
            else
                add({c.type, format, {}});
            break;
        }
        case Kind::Raster:
            if (format == raster)
                add({c.type, format, {}});
            break;
        case Kind::Mapped:
        case Kind::Other:
            add({c.type, format, {}});
            break;
        }
    }

    // The copied-file list is fetched only when no URI list gave a URL. Its first URL goes to the
    // noted place: offered before "text/html", it is inserted ahead of the HTML.
    if (urls.isEmpty() && gnomePosition >= 0) {
        urls = gnomeFileEntries(fetched(gnomeFormat));
        if (!urls.isEmpty())
            first.insert(gnomePosition, {typeForURL(urls.first()), {}, urls.first()});
    }

    QList<Item> items;
    if (!first.isEmpty())
        items.append(first);
    // The first URL already belongs to the first item, beside text and images; the others get an
    // item each, so three URLs give three items.
    for (qsizetype i = 1; i < urls.size(); ++i)
        items.append(Item{{typeForURL(urls[i]), {}, urls[i]}});
    return items;
}

QList<std::pair<QString, QByteArray>> MimeMapping::formatsForItems(const QList<PasteboardItem>& items)
{
    // Text and URLs are shared by all items: they take the place where they
    // first appear and are filled in at the end.
    QList<std::pair<QString, QByteArray>> out;
    const auto has = [&out](const QString& format) {
        for (const auto& entry : out) {
            if (entry.first == format)
                return true;
        }
        return false;
    };
    // Keeps the formats unique and in order of first appearance. For two items with HTML, only the
    // first item's HTML is published.
    const auto put = [&](const QString& format, const QByteArray& data) {
        if (!has(format))
            out.append({format, data});
    };

    QList<QByteArray> texts;
    QList<QByteArray> urls;
    QList<QByteArray> fileUrls;
    bool concealed = false;

    for (const PasteboardItem& item : items) {
        for (const auto& [type, data] : item.representations()) {
            if (type == PasteboardType::string) {
                // Empty entries reserve the place in the order; the loop near the end fills them
                // once all texts and URLs are known.
                put(kPlainTextUtf8, {});
                put(kPlainText, {});
                texts.append(data);
            } else if (type == PasteboardType::fileURL || type == PasteboardType::url) {
                const QByteArray url = data.trimmed();
                // A blank URL is left out before its format is reserved, so it cannot cause an
                // empty list to be offered.
                if (url.isEmpty())
                    continue;
                put(kUriList, {});
                urls.append(url);
                if (type == PasteboardType::fileURL) {
                    // This format receives file URLs only, while the URI list receives both kinds.
                    put(kGnomeCopiedFiles, {});
                    fileUrls.append(url);
                }
            } else if (type == PasteboardType::html) {
                put(QStringLiteral("text/html"), data);
            } else if (type == PasteboardType::rtf) {
                put(QStringLiteral("text/rtf"), data);
                put(QStringLiteral("application/rtf"), data);
            } else if (type == PasteboardType::png) {
                put(QStringLiteral("image/png"), data);
            } else if (type == PasteboardType::jpeg) {
                put(QStringLiteral("image/jpeg"), data);
            } else if (type == PasteboardType::tiff) {
                put(QStringLiteral("image/tiff"), data);
            } else if (type == PasteboardType::svg) {
                put(QStringLiteral("image/svg+xml"), data);
            } else if (type == PasteboardType::pdf) {
                put(QStringLiteral("application/pdf"), data);
            } else if (const Kind kind = classify(type).kind; kind == Kind::Drop || kind == Kind::PlainText
                       || kind == Kind::UriList || kind == Kind::GnomeFiles) {
                // Names that only the combined entries above may carry.
                continue;
            } else {
                // The concealed type is published under its own name as well; the flag adds the
                // hint that itemsForFormats() turns back into this type.
                if (type == PasteboardType::concealed)
                    concealed = true;
                put(type, data);
            }
        }
    }

    if (texts.isEmpty() && !urls.isEmpty()) {
        // Text fields take the locations as text: paths for files.
        QStringList lines;
        for (const QByteArray& url : urls) {
            const QUrl parsed = QUrl::fromEncoded(url);
            lines.append(parsed.isLocalFile() ? parsed.toLocalFile() : QString::fromUtf8(url));
        }
        texts.append(lines.join(QLatin1Char('\n')).toUtf8());
        put(kPlainTextUtf8, {});
        put(kPlainText, {});
    }
    QByteArray uriList;
    // Each entry, including the last, ends in CRLF, the line ending of text/uri-list.
    for (const QByteArray& url : urls)
        uriList += url + "\r\n";
    // Fills the reserved entries: texts "a" and "b" become "a\nb" in both plain-text formats, and
    // the file list always starts with "copy", with no newline after its last URL.
    for (auto& [format, data] : out) {
        if (format == kPlainTextUtf8 || format == kPlainText)
            data = texts.join('\n');
        else if (format == kUriList)
            data = uriList;
        else if (format == kGnomeCopiedFiles)
            data = "copy\n" + fileUrls.join('\n');
    }
    if (concealed)
        put(kPasswordHint, "secret");
    return out;
}

} // namespace tarnwick
