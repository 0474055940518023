/*
 * Turns stored history items back into clipboard content and derives menu titles, file names,
 * colours and file data from them. write first resolves the user's default form, then calls either
 * writeOriginal, which puts back stored representations, or plainTextPasteboardItem, which builds
 * a single text entry and falls back to pasteboardItem for items that are not rich.
 * pasteboardWriter is a separate way out that takes the first match among link, file, single
 * representation and full content. The functions are static and keep no item state between calls.
 */
#include "app/PasteItemPasteboard.h"

#include "app/AppSettings.h"
#include "app/BulletStyle.h"
#include "app/DateFormatter.h"
#include "app/LocalizedString.h"
#include "app/TimeUtility.h"
#include "app/data/Application.h"
#include "app/data/CommonPasteboardType.h"
#include "app/data/PasteItem.h"
#include "app/data/PasteItemData.h"
#include "platform/Clock.h"
#include "platform/Logger.h"
#include "platform/UserDefaults.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>

namespace tarnwick {

namespace {

using PT = CopyPasteAction::PreferTextType;

const Logger& log()
{
    static const Logger logger(QStringLiteral("PasteItem+NSPasteboard"));
    return logger;
}

// An item without raw data reads as an empty list, so callers can loop over the result without a
// null check.
QList<PasteItemDataStruct> representations(const PasteItem& item)
{
    const PasteItemData* raw = item.itemData();
    return raw ? raw->getPasteItemDataArray() : QList<PasteItemDataStruct>();
}

PasteboardItem urlObject(const QUrl& url, const QString& type)
{
    // The encoded address is offered under the given type and as a plain string, so a target that
    // takes only text can still paste it.
    const QByteArray encoded = url.toEncoded();
    return PasteboardItem{{type, encoded}, {QString(PasteboardType::string), encoded}};
}

// The whole text is used as one date format, not just the part around the year.
QString dynamicText(const QString& format)
{
    TimeUtility& utility = TimeUtility::shared();
    const DateFormatter* formatter = utility.cachedFormatter(format);
    if (!formatter)
        formatter = &utility.formatter(format);
    return formatter->string(Clock::current().now());
}

// A title may hold anything; as a file name it must stay one name.
QString safeFileBaseName(QString name)
{
    // A title "a/b" becomes "a-b". Names that are blank, "." or ".." give an empty result, which
    // makes imageFileName use the current time.
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    name.remove(QChar(0));
    name = name.trimmed();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return {};
    return name;
}

// An application with an empty name counts as having none, so the menu titles use their fallback
// word in both cases.
std::optional<QString> applicationName(const std::optional<RunningApplication>& application)
{
    if (!application || application->localizedName.isEmpty())
        return std::nullopt;
    return application->localizedName;
}

} // namespace

PasteboardItem PasteItemPasteboard::pasteboardItem(const PasteItem& item)
{
    const QList<PasteItemDataStruct> stored = representations(item);
    const Application* app = item.app();
    // The size test has to come before the indexed reads. An item that fails any of these tests,
    // such as one with four types, is put back in full.
    if (app && app->bundleID() == Application::RemoteClipboardType && stored.size() >= 5
        && stored[0].type == CommonPasteboardType::string && stored[3].type == CommonPasteboardType::fileURL)
        return PasteboardItem{{stored[0].type, stored[0].data}};
    PasteboardItem result;
    for (const PasteItemDataStruct& entry : stored)
        result.setData(entry.data, entry.type);
    return result;
}

std::optional<PasteboardItem> PasteItemPasteboard::firstNonFileURLPasteboardItem(const PasteItem& item)
{
    for (const PasteItemDataStruct& entry : representations(item))
        if (entry.type != CommonPasteboardType::fileURL)
            return PasteboardItem{{entry.type, entry.data}};
    return std::nullopt;
}

PasteItemPasteboard::WriterResult PasteItemPasteboard::pasteboardWriter(const PasteItem& item)
{
    // The link is tested first, so it wins even when the item also holds a file reference.
    if (const QUrl link = item.getURL(); link.isValid())
        return {urlObject(link, CommonPasteboardType::url), {}};
    const FileURLResult file = fileURL(item);
    // A stored file reference that does not resolve ends here with its error and does not fall
    // through to other representations. An item without a reference has neither URL nor error and
    // goes on.
    if (!file.error.isEmpty())
        return {std::nullopt, file.error};
    if (file.url.isValid())
        return {urlObject(file.url, CommonPasteboardType::fileURL), {}};
    // This finds nothing only when the item stores no representation other than file URLs, or none
    // at all.
    if (auto single = firstNonFileURLPasteboardItem(item))
        return {std::move(single), {}};
    return {pasteboardItem(item), {}};
}

QString PasteItemPasteboard::plainTextOfRichItem(const PasteItem& item)
{
    const QString text = item.getPlainText();
    // Null is the sign for "not rich", and plainTextPasteboardItem tests for it with isNull. A
    // rich item whose text is empty is treated the same way.
    if (text.isEmpty() || item.rtfData().isNull())
        return QString();
    return text;
}

PasteboardItem PasteItemPasteboard::plainTextPasteboardItem(const PasteItem& item, CopyPasteAction::PreferTextType textType)
{
    return plainTextPasteboardItem(item, textType, AppSettings::store());
}

PasteboardItem PasteItemPasteboard::plainTextPasteboardItem(const PasteItem& item, CopyPasteAction::PreferTextType textType,
                                                            const UserDefaults& settings)
{
    const QString source = plainTextOfRichItem(item);
    if (source.isNull())
        return pasteboardItem(item);

    QString text;
    // The text is tested first, so the setting is read only for a text that could be a format. The
    // match is case-sensitive.
    if (source.contains(QLatin1String("yyyy"))
        && settings.boolForKey(SettingsKey(SettingsKey::enableDynamicText).rawValue())) {
        text = dynamicText(source);
    } else {
        switch (textType) {
        case PT::plainTextWithDashBullet:
            text = ListBullets::addingBullets(source, BulletStyle::dash);
            log().debug("Add bullet to text: %s", {text});
            break;
        case PT::plainTextWithStarBullet:
            text = ListBullets::addingBullets(source, BulletStyle::star);
            log().debug("Add bullet to text: %s", {text});
            break;
        case PT::plainTextWithNumberedBullet:
            text = ListBullets::addingNumberBullets(source);
            log().debug("Add bullet to text: %s", {text});
            break;
        case PT::plainTextWithoutBullet:
            text = ListBullets::removingBullets(source);
            log().debug("Remove bullet from text: %s", {text});
            break;
        case PT::markdownForURL:
            // A title T and an address A give [T](A); without a title the address fills both
            // places, as [A](A). An item without a valid link keeps its text unchanged.
            if (const QUrl link = item.getURL(); link.isValid()) {
                const QString address = QString::fromUtf8(link.toEncoded());
                const QString title = item.title();
                text = QLatin1Char('[') + (title.isEmpty() ? address : title) + QStringLiteral("](") + address
                    + QLatin1Char(')');
            } else {
                text = source;
            }
            break;
        // write replaces userDefaults and sends originText to writeOriginal, so these two arrive
        // only from a direct call and then mean the unchanged text.
        case PT::userDefaults:
        case PT::plainText:
        case PT::originText:
            text = source;
            break;
        }
    }
    PasteboardItem result{{QString(PasteboardType::string), text.toUtf8()}};
    log().debug("Create palin text pasteboard items");
    return result;
}

// There are three outcomes: no stored reference gives neither URL nor error, a reference that
// fails a check gives an error, and one that passes gives the URL. The file is looked up on disk
// at each call, so a later call may answer differently.
PasteItemPasteboard::FileURLResult PasteItemPasteboard::fileURL(const PasteItem& item)
{
    const QByteArray data = item.fileUrlData();
    if (data.isEmpty())
        return {};
    const QUrl url = QUrl::fromEncoded(data, QUrl::StrictMode);
    if (!url.isValid() || !url.isLocalFile())
        return {QUrl(), QStringLiteral("The stored file reference is not a file URL")};
    if (!QFileInfo::exists(url.toLocalFile()))
        return {QUrl(), QStringLiteral("The file no longer exists")};
    return {url, {}};
}

std::optional<QString> PasteItemPasteboard::openWithMenuTitle(const PasteItem& item, const Workspace& workspace)
{
    const QUrl link = item.getURL();
    if (!link.isValid())
        return std::nullopt;
    const std::optional<RunningApplication> application = workspace.applicationToOpenURL(link);
    // The two paths are compared as files, not as strings. When they match, the link points at the
    // application itself, and the title is the plain "Open".
    if (application && !application->bundlePath.isEmpty() && link.isLocalFile()
        && QFileInfo(application->bundlePath) == QFileInfo(link.toLocalFile()))
        return localizedString("common.open");
    const QString name = applicationName(application).value_or(QStringLiteral("Browser"));
    return localizedString("common.open-with-%@").replace(QLatin1String("%@"), name);
}

QString PasteItemPasteboard::titleMenuItemTitle(const PasteItem& item)
{
    // Only a null title counts as missing; an empty but non-null one gives the edit title.
    return item.getTitle().isNull() ? localizedString("menu.add-title") : localizedString("menu.edit-title");
}

std::optional<QString> PasteItemPasteboard::openFileWithMenuTitle(const PasteItem& item, const Workspace& workspace)
{
    const FileURLResult file = fileURL(item);
    if (!file.url.isValid())
        return std::nullopt;
    const std::optional<RunningApplication> application = workspace.applicationToOpenURL(file.url);
    // Without an application there is no menu entry at all, unlike openWithMenuTitle, which falls
    // back to a general name. The fallback below serves an application that has no name.
    if (!application)
        return std::nullopt;
    const QString name = applicationName(application).value_or(QStringLiteral("Unkown App"));
    return localizedString("common.open-file-with-%@").replace(QLatin1String("%@"), name);
}

std::optional<QColor> PasteItemPasteboard::color(const PasteItem& item)
{
    // Either of the item's two types is enough to make it a colour.
    if (item.baseUniformType() != CommonPasteboardType::color && item.secondaryUniformType() != CommonPasteboardType::color)
        return std::nullopt;
    const qint32 hex = item.colorHex();
    // The range check keeps the value within 24 bits, so the alpha byte added below stays intact:
    // 0x3366CC becomes the opaque 0xFF3366CC.
    if (hex < 0 || hex > 0xFFFFFF)
        return std::nullopt;
    return QColor::fromRgb(QRgb(0xFF000000u | quint32(hex)));
}

QString PasteItemPasteboard::imageFileName(const PasteItem& item)
{
    // imageFileData picks its format with the same test, so the extension agrees with the bytes.
    // Change both together.
    const QString extension = item.secondaryUniformType() == CommonPasteboardType::jpeg ? QStringLiteral("jpeg")
                                                                                         : QStringLiteral("png");
    QString base = safeFileBaseName(item.getTitle());
    // The fixed C locale keeps the name independent of the user's language, and the dots in the
    // time avoid colons, which some file systems reject.
    if (base.isEmpty())
        base = DateFormatter(QStringLiteral("yyyy-MM-dd HH.mm.ss"), QLocale::c()).string(Clock::current().now());
    return base + QLatin1Char('.') + extension;
}

std::optional<QByteArray> PasteItemPasteboard::imageFileData(const PasteItem& item)
{
    const QImage image = item.getImage();
    if (image.isNull())
        return std::nullopt;
    const bool jpeg = item.secondaryUniformType() == CommonPasteboardType::jpeg;
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    // When encoding fails, the caller gets none instead of a partly written buffer.
    if (!image.save(&buffer, jpeg ? "JPEG" : "PNG"))
        return std::nullopt;
    return data;
}

std::optional<QByteArray> PasteItemPasteboard::pdfData(const PasteItem& item)
{
    // Only the base type counts here; an item that merely carries PDF among its other
    // representations gives none.
    if (item.baseUniformType() != CommonPasteboardType::pdf)
        return std::nullopt;
    for (const PasteItemDataStruct& entry : representations(item))
        if (entry.type == CommonPasteboardType::pdf)
            return entry.data;
    return std::nullopt;
}

std::optional<RichText> PasteItemPasteboard::colorHexAttributedText(const PasteItem& item, const Color& background)
{
    const QString text = item.text();
    if (text.isNull())
        return std::nullopt;
    // Both "ff8800" and "#ff8800" become "#FF8800". The text is not checked to be a colour, so
    // that is left to the caller.
    QString hex = text.toUpper();
    if (!hex.startsWith(QLatin1Char('#')))
        hex.prepend(QLatin1Char('#'));
    TextAttributes attributes;
    attributes.fontSize = 15;
    attributes.foregroundColor = contrastingGray(background);
    return RichText(hex, attributes);
}

void PasteItemPasteboard::write(const PasteItem& item, Pasteboard& pasteboard, CopyPasteAction::PreferTextType textType,
                                const std::optional<RunningApplication>& frontmostApplication, const UserDefaults& settings)
{
    log().info("Copy to pasteboard with prefer textType: %s", {CopyPasteAction::rawValue(textType)});
    // This has to be settled before the test for originText below, because the user's default can
    // itself turn out to be originText.
    if (textType == PT::userDefaults)
        textType = CopyPasteAction::shouldPastePlainText(settings) ? PT::plainText : PT::originText;
    if (textType == PT::originText) {
        writeOriginal(item, pasteboard, frontmostApplication);
        return;
    }
    // An item that is not rich still goes out with its stored representations here, through the
    // fallback in plainTextPasteboardItem.
    pasteboard.writeItems({plainTextPasteboardItem(item, textType, settings)});
}

void PasteItemPasteboard::writeOriginal(const PasteItem& item, Pasteboard& pasteboard,
                                        const std::optional<RunningApplication>& frontmostApplication)
{
    // This branch sets the stored entries on the board one by one and does not go through
    // pasteboardItem, so the text-only rule for content from another device does not apply to it.
    if (frontmostApplication && frontmostApplication->bundleIdentifier == wordBundleID) {
        for (const PasteItemDataStruct& entry : representations(item))
            if (!entry.type.startsWith(QLatin1String("com.microsoft.ole")))
                pasteboard.setData(entry.data, entry.type);
        return;
    }
    pasteboard.writeItems({pasteboardItem(item)});
}

} // namespace tarnwick
