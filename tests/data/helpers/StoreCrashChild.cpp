// Saves to a store in a loop until it is killed: each save inserts the item
// "save-N" and counts it in the statistics record, then prints N once the
// save has returned. The crash test kills it at random moments.
#include "app/data/PasteItem.h"
#include "app/data/PasteItemData.h"
#include "app/data/PasteStats.h"
#include "app/data/PersistenceController.h"

#include <QCoreApplication>

#include <cstdio>

using namespace tarnwick;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    PersistenceController controller(QString::fromLocal8Bit(argv[1]));
    if (controller.loadPersistentStoresAndWait().isError())
        return 3;
    auto context = controller.newContext();
    PasteStats* stats = PasteStats::getOrCreatePasteStats(*context);
    if (!stats)
        return 4;
    for (qint64 n = stats->totalItemCount() + 1;; ++n) {
        PasteItem* item = PasteItem::create(*context);
        item->setText(QStringLiteral("save-%1 ").arg(n).repeated(int(n % 40) + 1));
        item->setChecksum(QStringLiteral("c%1").arg(n));
        item->setTimestamp(QDateTime::fromMSecsSinceEpoch(n, Qt::UTC));
        PasteItemData* data = PasteItemData::create(*context);
        data->savePasteboardData({{QStringLiteral("public.utf8-plain-text"), QByteArray(int(n % 7) * 1500, 'x')}});
        item->setItemData(data);
        stats->setTotalItemCount(n);
        if (!context->save().ok())
            return 5;
        std::printf("%lld\n", static_cast<long long>(n));
        std::fflush(stdout);
    }
}
