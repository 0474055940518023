#include "platform/Logger.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tarnwick"));
    tarnwick::Logger log(QStringLiteral("AppDelegate"));
    log.info("Tarnwick %{public}s starting", {QStringLiteral(TARNWICK_VERSION)});
    return 0;
}
