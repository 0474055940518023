/*
 * Packs the representations of a pasteboard item into one byte array and unpacks them again.
 * encode and decode must agree on the layout, and the version byte lets decode refuse any other
 * one. The instance methods read and write the whole list through these two, so changing a single
 * entry rewrites the complete attribute.
 */
#include "app/data/PasteItemData.h"

#include "app/data/ManagedObjectContext.h"
#include "app/data/PasteItem.h"

#include <QtEndian>

namespace tarnwick {

namespace {

const QByteArray magic("TWPD");
constexpr quint8 formatVersion = 1;

void appendLength(QByteArray& out, quint32 length)
{
    char bytes[4];
    qToLittleEndian(length, bytes);
    out.append(bytes, 4);
}

bool readLength(const QByteArray& in, qsizetype* position, quint32* length)
{
    // The position moves only after a successful read, so it stays within the input.
    if (*position + 4 > in.size())
        return false;
    *length = qFromLittleEndian<quint32>(in.constData() + *position);
    *position += 4;
    return true;
}

} // namespace

PasteItemData* PasteItemData::create(ManagedObjectContext& context)
{
    return context.insertNewObject<PasteItemData>();
}

PasteItem* PasteItemData::item() const
{
    return static_cast<PasteItem*>(related(ItemRelationship));
}

void PasteItemData::setItem(PasteItem* item)
{
    setRelated(ItemRelationship, item);
}

QByteArray PasteItemData::encode(const QList<PasteItemDataStruct>& entries)
{
    // One entry of type "a" with two data bytes takes 4 + 1 + 4 + 4 + 1 + 4 + 2 = 20 bytes.
    QByteArray out = magic;
    out.append(char(formatVersion));
    appendLength(out, quint32(entries.size()));
    for (const PasteItemDataStruct& entry : entries) {
        const QByteArray type = entry.type.toUtf8();
        appendLength(out, quint32(type.size()));
        out.append(type);
        appendLength(out, quint32(entry.data.size()));
        out.append(entry.data);
    }
    return out;
}

bool PasteItemData::decode(const QByteArray& bytes, QList<PasteItemDataStruct>* entries)
{
    // The output is cleared first and filled only at the very end, so a failure at any point
    // leaves it empty, not half filled.
    entries->clear();
    // The 5 stands for the version byte and the four count bytes; checking the size first also
    // makes the version byte readable.
    if (bytes.size() < magic.size() + 5 || !bytes.startsWith(magic) || quint8(bytes[magic.size()]) != formatVersion)
        return false;
    qsizetype position = magic.size() + 1;
    quint32 count = 0;
    if (!readLength(bytes, &position, &count))
        return false;
    // Every entry needs at least its two lengths: a count beyond that is damage, not a reason to allocate.
    if (qint64(count) * 8 > bytes.size() - position)
        return false;
    QList<PasteItemDataStruct> result;
    result.reserve(qsizetype(count));
    for (quint32 i = 0; i < count; ++i) {
        quint32 typeLength = 0;
        // The length is compared with the bytes that remain, in 64 bits, so a huge value such as
        // 0xFFFFFFFF cannot wrap around and pass.
        if (!readLength(bytes, &position, &typeLength) || qint64(typeLength) > bytes.size() - position)
            return false;
        PasteItemDataStruct entry;
        entry.type = QString::fromUtf8(bytes.constData() + position, qsizetype(typeLength));
        position += typeLength;
        quint32 dataLength = 0;
        if (!readLength(bytes, &position, &dataLength) || qint64(dataLength) > bytes.size() - position)
            return false;
        entry.data = QByteArray(bytes.constData() + position, qsizetype(dataLength));
        position += dataLength;
        result.append(entry);
    }
    // Bytes left over after the last entry mean that the count and the content disagree, so the
    // whole array is refused.
    if (position != bytes.size())
        return false;
    *entries = std::move(result);
    return true;
}

QList<PasteItemDataStruct> PasteItemData::getPasteItemDataArray() const
{
    QList<PasteItemDataStruct> entries;
    // The result of decode can be ignored because a failure leaves the list empty.
    decode(pasteboardData(), &entries);
    return entries;
}

void PasteItemData::savePasteboardData(const QList<PasteItemDataStruct>& pasteItemDataArray)
{
    setPasteboardData(encode(pasteItemDataArray));
}

void PasteItemData::saveImageData(const QByteArray& data, const QString& type)
{
    QList<PasteItemDataStruct> entries = getPasteItemDataArray();
    bool replaced = false;
    for (PasteItemDataStruct& entry : entries) {
        if (entry.type == type) {
            entry.data = data;
            replaced = true;
            // Stops at the first match; later entries of the same type keep their data.
            break;
        }
    }
    if (!replaced)
        entries.append(PasteItemDataStruct{type, data});
    savePasteboardData(entries);
}

} // namespace tarnwick
