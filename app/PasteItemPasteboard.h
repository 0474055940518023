#pragma once

#include "app/Color.h"
#include "app/CopyPasteAction.h"
#include "app/RichText.h"
#include "platform/Pasteboard.h"
#include "platform/Workspace.h"

#include <QByteArray>
#include <QColor>
#include <QString>
#include <QUrl>

#include <optional>

namespace tarnwick {

class PasteItem;
class UserDefaults;

// A stored history item turned back into clipboard data, and the small
// derived values that cells, the quick preview and the context menu show.
// GUI thread only: the items belong to the main context.
class PasteItemPasteboard {
public:
    // Every stored representation, in stored order. Content from another
    // device that carries a file URL in fourth place (and at least five
    // types) gives its leading plain text only: the file is not on this
    // machine. No raw data gives an empty item.
    static PasteboardItem pasteboardItem(const PasteItem& item);
    // The first stored representation that is no file URL, alone.
    static std::optional<PasteboardItem> firstNonFileURLPasteboardItem(const PasteItem& item);

    struct WriterResult {
        std::optional<PasteboardItem> writer; // empty on error
        QString error;
    };
    // What a drag or a quick-preview copy writes: the link, else the file,
    // else the first non-file representation, else everything.
    static WriterResult pasteboardWriter(const PasteItem& item);

    // The item's text when it is a rich item (it has RTF data); null otherwise.
    static QString plainTextOfRichItem(const PasteItem& item);
    // The item as plain text in the given form. Items that are not rich give
    // pasteboardItem(). With dynamic text on, a text holding "yyyy" is a date
    // format and gives the current date in it, whatever the form.
    // Settings are read from `settings`, or from the shared store.
    static PasteboardItem plainTextPasteboardItem(const PasteItem& item, CopyPasteAction::PreferTextType textType);
    static PasteboardItem plainTextPasteboardItem(const PasteItem& item, CopyPasteAction::PreferTextType textType,
                                                  const UserDefaults& settings);

    struct FileURLResult {
        QUrl url;      // empty without a file, or on error
        QString error; // why a stored file reference did not resolve
    };
    static FileURLResult fileURL(const PasteItem& item);

    // Menu titles; none where the entry does not apply.
    static std::optional<QString> openWithMenuTitle(const PasteItem& item, const Workspace& workspace);
    static QString titleMenuItemTitle(const PasteItem& item);
    static std::optional<QString> openFileWithMenuTitle(const PasteItem& item, const Workspace& workspace);

    // The colour of a colour item (colorHex as 0xRRGGBB).
    static std::optional<QColor> color(const PasteItem& item);
    // "<title or current time>.png" (".jpeg" for JPEG items), usable as a file name.
    static QString imageFileName(const PasteItem& item);
    static std::optional<QByteArray> imageFileData(const PasteItem& item);
    static std::optional<QByteArray> pdfData(const PasteItem& item);
    // "#RRGGBB" in a gray that reads on the background.
    static std::optional<RichText> colorHexAttributedText(const PasteItem& item, const Color& background);

    // Writes one item onto the board in the form asked for; userDefaults is
    // resolved here, at the moment of writing.
    static void write(const PasteItem& item, Pasteboard& pasteboard, CopyPasteAction::PreferTextType textType,
                      const std::optional<RunningApplication>& frontmostApplication, const UserDefaults& settings);
    // The original representation. The word processor gets the types on the
    // board's first item, without its embedded-object types.
    static void writeOriginal(const PasteItem& item, Pasteboard& pasteboard,
                              const std::optional<RunningApplication>& frontmostApplication);

    static inline constexpr QLatin1StringView wordBundleID{"com.microsoft.Word"};
};

} // namespace tarnwick
