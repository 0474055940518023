/*
 * Each pasteboard item is reduced to a checksum, which decides whether a stored item is refreshed
 * or a new one is built. createPasteItems loops over the items, createPasteItem makes the choice,
 * and createNewPasteItem picks one content type, lets the matching save method fill the attributes
 * and attaches the raw representations. The snapshot is only read; changes go to objects of the
 * given context. Order counts during the build, because link and colour detection read the text
 * set earlier.
 */
#include "app/AnyPasteboard.h"

#include "app/CaptureCodecs.h"
#include "app/SettingsKey.h"
#include "app/data/Application.h"
#include "app/data/CommonPasteboardType.h"
#include "app/data/ManagedObjectContext.h"
#include "app/data/PasteItem.h"
#include "app/data/PasteItemData.h"
#include "app/data/PasteStats.h"
#include "platform/Checksum.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"

#include <QCryptographicHash>

namespace tarnwick {

namespace {

const QString kWordBundleID = QStringLiteral("com.microsoft.Word");
const QString kEdgeBundleID = QStringLiteral("com.microsoft.edgemac");
const QString kTelegramBundleID = QStringLiteral("ru.keepcoder.Telegram");
const QString kQQBundleID = QStringLiteral("com.tencent.qq");

std::optional<QString> firstTypeOf(const UniversalPasteboard& snapshot, qsizetype index)
{
    const QStringList types = snapshot.types(index);
    return types.isEmpty() ? std::nullopt : std::optional<QString>(types.first());
}

} // namespace

// Both references are kept, not copied, so the snapshot and the settings must outlive this object.
AnyPasteboard::AnyPasteboard(const UniversalPasteboard& snapshot, const UserDefaults& settings, qint64 fileReadLimit)
    : m_snapshot(snapshot), m_settings(settings), m_fileReadLimit(fileReadLimit)
{
}

// The pattern is compiled once and shared. Group 1 holds the six digits without "#" or line end:
// "#1E90FF" and "1e90ff" match, while "#FFF" and "#1E90FF" followed by a space do not, since the
// match must span the whole text.
const QRegularExpression& AnyPasteboard::hexColorRegex()
{
    // "$" also matches before one line terminator that ends the text, as
    // the matcher that first defined this rule reads it.
    static const QRegularExpression regex(
        QStringLiteral("\\A#?([0-9a-fA-F]{6})(?:\\r\\n|[\\n\\x{0B}\\f\\r\\x{85}\\x{2028}\\x{2029}])?\\z"));
    return regex;
}

AnyPasteboard::Result AnyPasteboard::createPasteItems(Application* application, ManagedObjectContext& context) const
{
    qsizetype count = m_snapshot.items().size();
    m_log.debug("Create paste items, pasteboard items count: %ld", {qint64(count)});

    // Two sources put a second, redundant item next to the one the user copied.
    if (count == 2 && application) {
        // The second item goes only when the application and both first types fit, so two files
        // copied in Telegram stay two items. An item without types gives nullopt, which equals no
        // type.
        const QString bundleID = application->bundleID();
        const auto first = firstTypeOf(m_snapshot, 0);
        const auto second = firstTypeOf(m_snapshot, 1);
        if (bundleID == kEdgeBundleID && first == CommonPasteboardType::string && second == CommonPasteboardType::html)
            count = 1;
        else if (bundleID == kTelegramBundleID && first == CommonPasteboardType::fileURL && second == CommonPasteboardType::tiff)
            count = 1;
    }

    Result result;
    for (qsizetype index = 0; index < count; ++index) {
        const auto [item, created] = createPasteItem(application, index, context);
        m_log.debug("Create paste item with pasteboard item: %ld result: %{bool}d, created: %s",
                    {qint64(index), item != nullptr, created ? "Yes" : "No"});
        if (!item)
            continue;
        if (created)
            result.newItems.append(item);
        else
            result.updatedItemIDs.append(item->objectID());
    }
    return result;
}

std::pair<PasteItem*, bool> AnyPasteboard::createPasteItem(Application* application, qsizetype index,
                                                           ManagedObjectContext& context) const
{
    // The checksum is the key by which a re-copy is found. If either variant were computed
    // differently, items stored earlier would no longer match and the same content would be stored
    // twice.
    const bool fromWord = application && application->bundleID() == kWordBundleID;
    const std::optional<QString> checksum = fromWord ? wordItemChecksum(index) : pasteboardItemChecksum(index);
    if (!checksum)
        return {nullptr, false};
    const QString appName = application && !application->name().isEmpty() ? application->name() : QStringLiteral("App No Name");
    m_log.debug("Create pasteboardItem for with app %{public}s and checksum: %{private}s", {appName, *checksum});

    PasteItem* existing = PasteItem::fetchPasteItem(*checksum, context);
    if (!existing) {
        m_log.debug("Create new PasteItem with checksum %{private}s", {*checksum});
        PasteItem* item = createNewPasteItem(application, index, context, *checksum);
        // The total grows only after a successful build; a re-copy leaves it alone. Without a
        // stats object the item is still created.
        if (item) {
            if (PasteStats* stats = PasteStats::findPasteStats(context)) {
                stats->setTotalItemCount(stats->totalItemCount() + 1);
                stats->markChangedForSync();
            }
        }
        return {item, true};
    }

    m_log.debug("PasteItem with checksum %{private}s is already exists, just update it", {*checksum});
    // A re-copy keeps the stored content but takes over the new source application, even when
    // there is none. Clearing removedFromAll brings back an item that had left "All".
    existing->setApp(application);
    existing->setCopyCount(existing->copyCount() + 1);
    existing->setTimestamp(Clock::current().now());
    existing->setRemovedFromAll(false);
    existing->markChangedForSync();
    return {existing, false};
}

std::optional<QString> AnyPasteboard::pasteboardItemChecksum(qsizetype index) const
{
    // The first type with non-empty data wins, so the order of the list decides the checksum.
    // Empty entries are passed over, as otherwise unrelated items would share the checksum of
    // empty input.
    const auto checksumOver = [&](const QStringList& types) -> std::optional<QString> {
        for (const QString& type : types) {
            const PasteItemDataStruct* entry = m_snapshot.entry(type, index);
            if (entry && !entry->data.isEmpty()) {
                m_log.debug("Create SHA1 checksum for public type %{public}s, data size: %ld", {type, qint64(entry->data.size())});
                return Checksum::getSHA1Hash(entry->data);
            }
            m_log.debug("No data for public type %{public}s", {type});
        }
        return std::nullopt;
    };
    if (auto checksum = checksumOver(m_snapshot.publicOrDeclaredTypes(index)))
        return checksum;
    return checksumOver(m_snapshot.types(index));
}

// Only the first public or declared type with data counts, as both outcomes end the loop. RTF that
// the reader accepts is hashed in its rewritten form; unreadable RTF and other types are hashed as
// they are.
std::optional<QString> AnyPasteboard::wordItemChecksum(qsizetype index) const
{
    std::optional<QByteArray> input;
    for (const QString& type : m_snapshot.publicOrDeclaredTypes(index)) {
        const PasteItemDataStruct* entry = m_snapshot.entry(type, index);
        if (!entry || entry->data.isEmpty())
            continue;
        m_log.debug("Create SHA1 checksum for public type %{public}s, data size: %ld", {type, qint64(entry->data.size())});
        const std::optional<RichText> rich = type == CommonPasteboardType::rtf ? CaptureCodecs::readRtf(entry->data) : std::nullopt;
        if (!rich) {
            input = entry->data;
            break;
        }
        // Word writes the same text differently from copy to copy; our own
        // writer's output depends on the text alone.
        input = CaptureCodecs::writeRtf(*rich);
        break;
    }
    if (!input) {
        for (const PasteItemDataStruct& entry : m_snapshot.items().at(index)) {
            if (entry.data.isEmpty())
                continue;
            m_log.debug("Create SHA1 checksum for public type %{public}s, data size: %ld", {entry.type, qint64(entry.data.size())});
            input = entry.data;
            break;
        }
    }
    if (!input)
        return std::nullopt;
    const QByteArray digest = QCryptographicHash::hash(*input, QCryptographicHash::Sha1);
    // SHA-1 gives 20 bytes; the first 4 become 8 digits, so 0f a0 03 ff gives "0fa003ff". Stored
    // items carry this short form, so its length must not change.
    return QString::fromLatin1(digest.left(4).toHex());
}

PasteItem* AnyPasteboard::createNewPasteItem(Application* application, qsizetype index, ManagedObjectContext& context,
                                             const QString& checksum) const
{
    // Testing this before PasteItem::create means that content without a public type leaves no
    // half-filled object in the context.
    const std::optional<QString> firstType = m_snapshot.firstPublicType(index);
    if (!firstType) {
        m_log.debug("Create paste item return nil, no data for the first public data");
        return nullptr;
    }
    QString baseType;
    // The first conforming candidate wins, so the order of BaseUniformTypes matters. With no match
    // baseType stays empty and a later step fills it.
    for (const QString& candidate : CommonPasteboardType::BaseUniformTypes) {
        if (CommonPasteboardType::isTypeConformsTo(*firstType, candidate)) {
            baseType = candidate;
            m_log.debug("The first type is %{public}s, the root uniform type is: %{public}s", {*firstType, baseType});
            break;
        }
    }

    PasteItem* item = PasteItem::create(context);
    if (!item)
        return nullptr;
    item->setAppBundleID(application ? application->bundleID() : QString());
    item->setTimestamp(Clock::current().now());
    item->setApp(application);
    item->setBaseUniformType(baseType);
    item->setChecksum(checksum);
    // The text must be set before the conversions, because detectLink and applyColorRule read it
    // back from the item. saveFileContent may replace it with the file's path.
    const std::optional<QString> text = m_snapshot.string(CommonPasteboardType::string, index);
    item->setText(text.value_or(QString()));
    item->markChangedForSync();
    m_log.debug("Create paste item basic info, text is: %{private}s", {text ? text->left(100) : QStringLiteral("No text")});

    QString contentType;
    // An unsupported first type gives way to the first supported type the item offers. If there is
    // none, contentType stays empty, no conversion runs, and the item keeps its text and raw data.
    if (CommonPasteboardType::SupportedTypes.contains(*firstType))
        contentType = *firstType;
    else if (auto supported = m_snapshot.firstType(index, CommonPasteboardType::SupportedTypes))
        contentType = *supported;
    if (*firstType == QLatin1String("public.mathml") && contentType == CommonPasteboardType::rtf)
        contentType = CommonPasteboardType::string;
    // Here the text is a mere placeholder and the file URL, last among the types, names the real
    // content. The conditions must hold together, or ordinary text with this wording would become
    // a file.
    if (application && application->bundleID() == kQQBundleID && *firstType == CommonPasteboardType::string
        && text == QStringLiteral("[图片]") && m_snapshot.types(index).constLast() == CommonPasteboardType::fileURL)
        contentType = CommonPasteboardType::fileURL;

    // Set only for a picture file on this machine. The branches set their base type whether or not
    // the conversion produced anything.
    std::optional<QUrl> imageFile;
    if (contentType == CommonPasteboardType::url) {
        saveLinkContent(*item, index);
        item->setBaseUniformType(CommonPasteboardType::url);
    } else if (contentType == CommonPasteboardType::fileURL) {
        saveFileContent(*item, index);
        item->setBaseUniformType(CommonPasteboardType::fileURL);
        imageFile = saveFileThumbnail(*item, index);
    } else if (contentType == CommonPasteboardType::html) {
        saveHTMLContent(*item, index);
        item->setBaseUniformType(CommonPasteboardType::text);
    } else if (contentType == CommonPasteboardType::rtf) {
        saveRTFContent(*item, index);
        item->setBaseUniformType(CommonPasteboardType::text);
    } else if (contentType == CommonPasteboardType::png || contentType == CommonPasteboardType::jpeg
               || contentType == CommonPasteboardType::tiff) {
        saveImageContent(*item, contentType, index);
        item->setBaseUniformType(CommonPasteboardType::image);
    } else if (contentType == CommonPasteboardType::string) {
        detectLink(*item);
    } else if (contentType == CommonPasteboardType::pdf) {
        savePDFContent(*item, contentType, index);
    }

    // The colour rule must run before the fallback, because it turns an empty base type into text.
    // After the fallback, a colour copied under an unusual type would keep that raw type.
    applyColorRule(*item);
    if (item->baseUniformType().isEmpty())
        item->setBaseUniformType(*firstType);

    QList<PasteItemDataStruct> representations = m_snapshot.items().at(index);
    if (imageFile) {
        // A copied picture file is stored with its bytes in place of its icon.
        if (auto contents = CaptureCodecs::readFile(imageFile->toLocalFile(), m_fileReadLimit)) {
            const PasteItemDataStruct image{CommonPasteboardType::image, *contents};
            // The list is a copy, so the snapshot keeps its icon. Without an icon entry the
            // picture is appended.
            auto icon = std::find_if(representations.begin(), representations.end(),
                                     [](const PasteItemDataStruct& r) { return r.type == CommonPasteboardType::appleIcon; });
            if (icon != representations.end())
                *icon = image;
            else
                representations.append(image);
        }
    }
    PasteItemData* raw = PasteItemData::create(context);
    if (raw) {
        raw->savePasteboardData(representations);
        item->setItemData(raw);
    }
    return item;
}

void AnyPasteboard::detectLink(PasteItem& item) const
{
    const QString text = item.text();
    if (text.isEmpty())
        return;
    // The whole text must parse as one URL. Both http and https pass the prefix test, while
    // "a.b/c" parses without a scheme and stays text.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || !url.scheme().startsWith(QLatin1String("http")))
        return;
    item.setUrlData(url.toEncoded());
    item.setBaseUniformType(CommonPasteboardType::url);
}

void AnyPasteboard::applyColorRule(PasteItem& item) const
{
    if (!m_settings.boolForKey(SettingsKey(SettingsKey::enableHexColorAutomaticRecognition).rawValue()))
        return;
    const QString text = item.text();
    if (text.isEmpty())
        return;
    const QRegularExpressionMatch match = hexColorRegex().match(text);
    if (!match.hasMatch())
        return;
    bool ok = false;
    // Six hex digits give at most 0xFFFFFF, or 16777215, which fits a qint32. "#1E90FF" is stored
    // as 2003199.
    const uint value = match.captured(1).toUInt(&ok, 16);
    if (!ok)
        return;
    item.setColorHex(qint32(value));
    // A base type that is already set stays; only the secondary type says colour, replacing one
    // set by a conversion.
    if (item.baseUniformType().isEmpty())
        item.setBaseUniformType(CommonPasteboardType::text);
    item.setSecondaryUniformType(CommonPasteboardType::color);
}

} // namespace tarnwick
