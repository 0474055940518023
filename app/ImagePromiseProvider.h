#pragma once

#include "app/data/ObjectID.h"
#include "app/data/PasteItemData.h"

#include <QList>
#include <QMimeData>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace tarnwick {

class PasteItem;

// What an image item carries when it is dragged out of the panel: a file
// promise (the image is written to a file of the program's temporary folder
// when a receiver asks for the file list), the program's own item drag type,
// and every stored representation of the item, so that image editors take
// the stored data itself. The item travels as its object id, never as a
// position in the list. GUI thread only.
class ImagePromiseProvider final : public QMimeData {
public:
    static inline constexpr QLatin1StringView itemDragType{"app.tarnwick.item"};
    static inline constexpr QLatin1StringView filePromiseType{"text/uri-list"};

    // Names and writes the promised file (the item collection).
    class Delegate {
    public:
        virtual ~Delegate() = default;
        // A file name (no folder) for an image of this type.
        virtual QString fileNameForType(const QString& fileType) = 0;
        // Writes the item's image to the path; false when it cannot (the item is gone).
        virtual bool writePromise(const ObjectID& item, const QString& path) = 0;
    };

    // The promised file's type is the item's secondary type, PNG without one.
    // The delegate must outlive the drag.
    ImagePromiseProvider(const PasteItem& item, Delegate* delegate);
    ImagePromiseProvider(const ObjectID& item, const QList<PasteItemDataStruct>& representations, QString fileType,
                         Delegate* delegate);

    const ObjectID& item() const { return m_item; }
    const QString& fileType() const { return m_fileType; }

    // The file promise, the item drag type, then the stored types in stored
    // order (repeats kept), then the desktop's names of stored image types.
    QStringList formats() const override;
    bool hasFormat(const QString& mimeType) const override;

    // The item drag payload: one object id per line, and back; lines that name
    // no item are dropped.
    static QByteArray itemDragData(const QList<ObjectID>& items);
    static QList<ObjectID> itemsFromDragData(const QByteArray& data);

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    std::optional<QByteArray> storedData(const QString& type) const;
    QByteArray promisedFileList() const;

    ObjectID m_item;
    QList<PasteItemDataStruct> m_representations;
    QString m_fileType;
    Delegate* m_delegate;
    mutable std::optional<QByteArray> m_promisedFile; // written once, on first request
};

} // namespace tarnwick
