#include "app/AppSettings.h"
#include "platform/Logger.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tarnwick"));
    tarnwick::Logger log(QStringLiteral("AppDelegate"));
    tarnwick::AppSettings::registerDefaults();
    log.info("Tarnwick %{public}s started", {QStringLiteral(TARNWICK_VERSION)});
    return 0;
}
