#pragma once

#include "app/UniversalPasteboard.h"
#include "app/data/ObjectID.h"
#include "platform/Logger.h"

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QUrl>

#include <optional>
#include <utility>

namespace tarnwick {

class Application;
class ManagedObjectContext;
class PasteItem;
class UserDefaults;

// Turns one snapshot into history items: a new item per pasteboard item
// whose checksum the history does not hold yet, a refresh (to the top, one
// more copy) of the item that holds it otherwise. Runs on the queue of the
// given context and never saves it.
class AnyPasteboard {
public:
    struct Result {
        QList<PasteItem*> newItems;     // pasteboard order
        QList<ObjectID> updatedItemIDs; // re-copied items, pasteboard order
    };

    // settings: read for the colour rule. fileReadLimit bounds every read of
    // a file that the content names (<= 0: the reader's default).
    AnyPasteboard(const UniversalPasteboard& snapshot, const UserDefaults& settings, qint64 fileReadLimit = 0);

    Result createPasteItems(Application* application, ManagedObjectContext& context) const;
    // created: a new item was due (also when building it failed); false for
    // a re-copy and when there is no checksum.
    std::pair<PasteItem*, bool> createPasteItem(Application* application, qsizetype index, ManagedObjectContext& context) const;
    PasteItem* createNewPasteItem(Application* application, qsizetype index, ManagedObjectContext& context,
                                  const QString& checksum) const;

    // SHA-1 text of the first public or declared representation with data,
    // else of the first representation with data.
    std::optional<QString> pasteboardItemChecksum(qsizetype index) const;
    // Items of the word processor: 8 hex digits of the SHA-1 of the RTF as
    // our reader and writer render it again (or of the raw data).
    std::optional<QString> wordItemChecksum(qsizetype index) const;

    // A colour written as six hex digits, with or without "#".
    static const QRegularExpression& hexColorRegex();

    // Conversions of one representation into the item's attributes. Each
    // fails quietly and leaves what it could not make unset.
    void saveLinkContent(PasteItem& item, qsizetype index) const;
    void saveFileContent(PasteItem& item, qsizetype index) const;
    // The file's URL when the file is a picture (its bytes are then stored).
    std::optional<QUrl> saveFileThumbnail(PasteItem& item, qsizetype index) const;
    void saveHTMLContent(PasteItem& item, qsizetype index) const;
    void saveRTFContent(PasteItem& item, qsizetype index) const;
    void saveImageContent(PasteItem& item, const QString& type, qsizetype index) const;
    void savePDFContent(PasteItem& item, const QString& type, qsizetype index) const;

    const UniversalPasteboard& snapshot() const { return m_snapshot; }

    // "report" for "/a/report/", "" for "/".
    static QString lastPathComponent(const QString& path);
    // "gz" for "a.tar.gz", "" for ".profile" and "README".
    static QString pathExtension(const QString& path);

private:
    std::optional<QUrl> readFileURL(qsizetype index) const;
    // Only regular files, within the limit; off the GUI thread.
    std::optional<QByteArray> readFile(const QString& path) const;
    void detectLink(PasteItem& item) const;
    void applyColorRule(PasteItem& item) const;

    const UniversalPasteboard& m_snapshot;
    const UserDefaults& m_settings;
    qint64 m_fileReadLimit;
    Logger m_log{QStringLiteral("AnyPasteboard")};
};

} // namespace tarnwick
