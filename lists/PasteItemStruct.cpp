/*
 * Carries one history item out of the object store as plain values and later builds a new item
 * from them. The two methods mirror each other field by field, so a field copied by one but not
 * set by the other is lost on the way back. Related objects travel in a reduced form: the
 * application as its bundle ID, the list as its object ID and the raw data as an array.
 */
#include "lists/PasteItemStruct.h"

#include "app/data/Application.h"
#include "app/data/ManagedObjectContext.h"
#include "app/data/PasteItem.h"
#include "app/data/PasteList.h"

namespace tarnwick {

PasteItemStruct PasteItemStruct::init(const PasteItem& pasteItem)
{
    // A missing application, list or data object leaves the matching field at its default, which
    // createPasteItem() reads as nothing to restore.
    PasteItemStruct copy;
    if (const Application* app = pasteItem.app())
        copy.appBundleID = app->bundleID();
    copy.baseUniformType = pasteItem.baseUniformType();
    copy.checksum = pasteItem.checksum();
    copy.colorHex = pasteItem.colorHex();
    copy.copyCount = pasteItem.copyCount();
    copy.fileUrlData = pasteItem.fileUrlData();
    copy.rtfData = pasteItem.rtfData();
    copy.secondaryUniformType = pasteItem.secondaryUniformType();
    copy.text = pasteItem.text();
    copy.thumbnailImage = pasteItem.thumbnailImage();
    copy.timestamp = pasteItem.timestamp();
    copy.title = pasteItem.title();
    copy.urlData = pasteItem.urlData();
    copy.removedFromAll = pasteItem.removedFromAll();
    if (const PasteList* list = pasteItem.list())
        copy.listObjectID = list->objectID();
    if (const PasteItemData* data = pasteItem.itemData())
        copy.pasteItemDataStructArray = data->getPasteItemDataArray();
    return copy;
}

PasteItem* PasteItemStruct::createPasteItem(ManagedObjectContext& context) const
{
    auto* item = context.insertNewObject<PasteItem>();
    if (!appBundleID.isNull()) {
        Application* app = Application::findApplication(appBundleID, context);
        // Both fields come from the record just looked up, so a failed lookup clears the relation
        // and the ID text together.
        item->setApp(app);
        item->setAppBundleID(app ? app->bundleID() : QString());
    }
    item->setBaseUniformType(baseUniformType);
    item->setChecksum(checksum);
    item->setColorHex(colorHex);
    item->setCopyCount(copyCount);
    item->setFileUrlData(fileUrlData);
    item->setRtfData(rtfData);
    item->setSecondaryUniformType(secondaryUniformType);
    item->setText(text);
    item->setThumbnailImage(thumbnailImage);
    item->setTimestamp(timestamp);
    item->setTitle(title);
    item->setUrlData(urlData);
    item->setRemovedFromAll(removedFromAll);
    item->markChangedForSync();
    if (!listObjectID.isNull())
        item->setList(context.existingObject<PasteList>(listObjectID));
    // Inserted even when the array is empty, so the new item has a data object although the copied
    // one may have had none.
    auto* data = context.insertNewObject<PasteItemData>();
    data->savePasteboardData(pasteItemDataStructArray);
    item->setItemData(data);
    return item;
}

} // namespace tarnwick
