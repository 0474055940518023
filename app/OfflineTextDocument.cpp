/*
 * Lets a text document load data: URLs through the base class and answers other resource requests
 * with nothing.
 */
#include "app/OfflineTextDocument.h"

#include <QUrl>

namespace tarnwick {

QVariant OfflineTextDocument::loadResource(int type, const QUrl& name)
{
    if (name.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) == 0)
        return QTextDocument::loadResource(type, name);
    return {};
}

} // namespace tarnwick
