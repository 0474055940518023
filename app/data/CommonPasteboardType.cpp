/*
 * Defines the type identifiers and answers questions about them from a built-in table. The table
 * lists direct parents only; on first use it is turned into two hashes, one from identifier to
 * parents and one from extension to identifier. Conformance is decided by walking the parent links
 * upwards, while the remaining queries are single lookups. Adding a type therefore means adding
 * one row.
 */
#include "app/data/CommonPasteboardType.h"

#include <QHash>
#include <QSet>

namespace tarnwick {

// These constants must stay above the two lists that copy them, since objects in one source file
// are initialised in order of definition. Static initialisers in other source files should not
// read them, because the order between files is not fixed.
const QString CommonPasteboardType::string = QStringLiteral("public.utf8-plain-text");
const QString CommonPasteboardType::html = QStringLiteral("public.html");
const QString CommonPasteboardType::rtf = QStringLiteral("public.rtf");
const QString CommonPasteboardType::url = QStringLiteral("public.url");
const QString CommonPasteboardType::fileURL = QStringLiteral("public.file-url");
const QString CommonPasteboardType::png = QStringLiteral("public.png");
const QString CommonPasteboardType::jpeg = QStringLiteral("public.jpeg");
const QString CommonPasteboardType::tiff = QStringLiteral("public.tiff");
const QString CommonPasteboardType::pdf = QStringLiteral("com.adobe.pdf");
// Conforms to public.image and, through public.xml, also to public.text. Image stands before text
// in BaseUniformTypes, so trying the roots in that order matches it as a picture.
const QString CommonPasteboardType::svg = QStringLiteral("public.svg-image");
const QString CommonPasteboardType::text = QStringLiteral("public.text");
const QString CommonPasteboardType::image = QStringLiteral("public.image");
const QString CommonPasteboardType::appleIcon = QStringLiteral("com.apple.icns");
// Has no row in the type table, so isDeclared is false for it and it conforms only to itself.
const QString CommonPasteboardType::color = QStringLiteral("com.apple.cocoa.pasteboard.color");

// Richer forms first: a file or a link speaks for the item before its text.
const QStringList CommonPasteboardType::SupportedTypes = {
    CommonPasteboardType::fileURL, CommonPasteboardType::url,  CommonPasteboardType::rtf,
    CommonPasteboardType::html,    CommonPasteboardType::pdf,  CommonPasteboardType::png,
    CommonPasteboardType::tiff,    CommonPasteboardType::jpeg, CommonPasteboardType::string,
};

// A file URL is also a URL, so it is tried first.
const QStringList CommonPasteboardType::BaseUniformTypes = {
    CommonPasteboardType::fileURL, CommonPasteboardType::url, CommonPasteboardType::image,
    CommonPasteboardType::pdf,     CommonPasteboardType::text,
};

namespace {

// Plain character pointers let the compiler lay the table out as constant data, ready before any
// code runs.
struct TypeEntry {
    const char* identifier;
    // Indirect ancestors are left out because the walk finds them: public.png names just
    // public.image, yet reaches public.data through it and public.item through that.
    const char* parents;    // space-separated direct conformances
    // Must be lower case, because the lookup lowers its argument before searching.
    const char* extensions; // space-separated, lower case
};

// The public and declared types the program meets on pasteboards and in files.
const TypeEntry typeTable[] = {
    {"public.item", "", ""},
    {"public.content", "", ""},
    {"public.data", "public.item", ""},
    {"public.composite-content", "public.content", ""},
    {"public.text", "public.data public.content", ""},
    {"public.plain-text", "public.text", "txt text"},
    {"public.utf8-plain-text", "public.plain-text", ""},
    {"public.utf16-plain-text", "public.plain-text", ""},
    {"public.utf16-external-plain-text", "public.plain-text", ""},
    {"public.utf8-tab-separated-values-text", "public.delimited-values-text", "tsv"},
    {"public.delimited-values-text", "public.text", ""},
    {"public.comma-separated-values-text", "public.delimited-values-text", "csv"},
    {"public.rtf", "public.text", "rtf"},
    {"public.html", "public.text", "html htm"},
    {"public.xml", "public.text", "xml"},
    {"public.mathml", "public.xml", "mml"},
    {"public.json", "public.text", "json"},
    {"public.source-code", "public.plain-text", ""},
    {"public.c-source", "public.source-code", "c"},
    {"public.c-header", "public.source-code", "h"},
    {"public.c-plus-plus-source", "public.source-code", "cpp cc cxx"},
    {"public.script", "public.source-code", ""},
    {"public.shell-script", "public.script", "sh"},
    {"public.python-script", "public.script", "py"},
    {"com.netscape.javascript-source", "public.source-code", "js"},
    {"net.daringfireball.markdown", "public.plain-text", "md markdown"},
    {"public.yaml", "public.text", "yaml yml"},
    {"com.apple.rtfd", "public.composite-content", "rtfd"},
    {"com.apple.flat-rtfd", "public.data public.composite-content", ""},
    {"com.apple.webarchive", "public.data public.composite-content", "webarchive"},
    {"public.url", "public.data", ""},
    {"public.file-url", "public.url", ""},
    {"public.url-name", "public.utf8-plain-text", ""},
    {"public.vcard", "public.text", "vcf"},
    {"public.image", "public.data public.content", ""},
    {"public.png", "public.image", "png"},
    {"public.jpeg", "public.image", "jpg jpeg jpe"},
    {"public.tiff", "public.image", "tif tiff"},
    {"public.heic", "public.heif-standard", "heic"},
    {"public.heif-standard", "public.image", "heif"},
    {"public.svg-image", "public.image public.xml", "svg"},
    {"public.webp", "public.image", "webp"},
    {"com.compuserve.gif", "public.image", "gif"},
    {"com.microsoft.bmp", "public.image", "bmp"},
    {"com.microsoft.ico", "public.image", "ico"},
    {"com.apple.icns", "public.image", "icns"},
    {"com.apple.pict", "public.image", "pict pct"},
    {"com.adobe.pdf", "public.data public.composite-content", "pdf"},
    {"public.audiovisual-content", "public.data public.content", ""},
    {"public.audio", "public.audiovisual-content", ""},
    {"public.mp3", "public.audio", "mp3"},
    {"public.movie", "public.audiovisual-content", ""},
    {"public.mpeg-4", "public.movie", "mp4"},
    {"com.apple.quicktime-movie", "public.movie", "mov"},
    {"public.archive", "public.data", ""},
    {"public.zip-archive", "public.archive", "zip"},
    {"org.gnu.gnu-zip-archive", "public.archive", "gz"},
    {"public.tar-archive", "public.archive", "tar"},
    {"public.folder", "public.item", ""},
    {"public.directory", "public.item", ""},
    {"com.apple.application-bundle", "public.directory", "app"},
    {"com.microsoft.word.doc", "public.data public.composite-content", "doc"},
    {"org.openxmlformats.wordprocessingml.document", "public.data public.composite-content", "docx"},
    {"com.microsoft.excel.xls", "public.data public.composite-content", "xls"},
    {"org.openxmlformats.spreadsheetml.sheet", "public.data public.composite-content", "xlsx"},
};

struct TypeTable {
    // Also serves as the set of known identifiers. Root types such as public.item are therefore
    // present with an empty list.
    QHash<QString, QStringList> parents;
    QHash<QString, QString> byExtension;
};

const TypeTable& table()
{
    // Built on the first call; C++ guarantees a single initialisation even when several threads
    // arrive together, and the result is only read afterwards.
    static const TypeTable built = [] {
        TypeTable t;
        for (const TypeEntry& entry : typeTable) {
            const QString identifier = QString::fromLatin1(entry.identifier);
            // Skipping empty parts turns an empty string into an empty list instead of a list with
            // one empty parent. If an identifier had two rows, the later one would replace the
            // earlier parents.
            t.parents.insert(identifier, QString::fromLatin1(entry.parents).split(QLatin1Char(' '), Qt::SkipEmptyParts));
            for (const QString& extension : QString::fromLatin1(entry.extensions).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                // The first row to claim an extension keeps it, so row order would settle a clash.
                // No extension is repeated at present.
                if (!t.byExtension.contains(extension))
                    t.byExtension.insert(extension, identifier);
            }
        }
        return t;
    }();
    return built;
}

} // namespace

// Searches the ancestors of the first type for the base. From public.svg-image to public.text, the
// first round queues public.image and public.xml; the last one queued, public.xml, is taken next,
// and its parent is the base, so the answer is true.
bool CommonPasteboardType::isTypeConformsTo(const QString& firstType, const QString& baseUniformType)
{
    // Checked before equality, so two empty strings do not conform to each other.
    if (firstType.isEmpty() || baseUniformType.isEmpty())
        return false;
    if (firstType == baseUniformType)
        return true;
    const TypeTable& types = table();
    // Parents can be reached by several paths, as public.data is from public.svg-image through
    // both image and xml. Remembering them expands each one once, and would also end the loop if
    // rows ever formed a cycle.
    QSet<QString> seen;
    QStringList pending{firstType};
    while (!pending.isEmpty()) {
        const QString type = pending.takeLast();
        // An identifier without a row yields an empty list here, so the walk runs dry and the
        // answer is false.
        for (const QString& parent : types.parents.value(type)) {
            if (parent == baseUniformType)
                return true;
            if (!seen.contains(parent)) {
                seen.insert(parent);
                pending.append(parent);
            }
        }
    }
    return false;
}

bool CommonPasteboardType::isPublic(const QString& type)
{
    // Both conditions matter: com.adobe.pdf has a row but not the prefix, and an invented
    // public.foo has the prefix but no row.
    return type.startsWith(QLatin1String("public.")) && table().parents.contains(type);
}

bool CommonPasteboardType::isDeclared(const QString& type)
{
    // True for the public rows as well, so this covers everything isPublic accepts.
    return table().parents.contains(type);
}

QString CommonPasteboardType::getTypeOnPathExtension(const QString& pathExtension)
{
    if (pathExtension.isEmpty())
        return QString();
    // PNG and png both give public.png. An extension without an entry, or one passed with its dot,
    // gives the hash's default value, a null string.
    return table().byExtension.value(pathExtension.toLower());
}

} // namespace tarnwick
