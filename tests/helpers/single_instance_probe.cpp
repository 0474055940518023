// A later start of the program, reduced to its single-instance check on the
// session bus: prints "run" or "handed over" and exits as the program would.
#include "app/SingleInstance.h"

#include <QCoreApplication>
#include <QDBusConnection>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    tarnwick::SingleInstance instance(QDBusConnection::sessionBus(), [] {});
    if (instance.start() == tarnwick::SingleInstance::Outcome::handedOver) {
        std::puts("handed over");
        return 0;
    }
    std::puts("run");
    return 1;
}
