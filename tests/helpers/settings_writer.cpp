// Writes a settings suite in a loop until killed, for the crash-safety test.
// Each write stores one consistent state; after it is on disk the counter is
// printed, so the parent knows which states must have survived.
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QString>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: settings_writer <folder> <suite>\n");
        return 2;
    }
    QString error;
    auto defaults = tarnwick::UserDefaults::openInFolder(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]), &error);
    if (!defaults) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    // Continue from the stored state, so every run also checks what the last one left.
    qint64 counter = defaults->integerForKey(QStringLiteral("counter"));
    for (;;) {
        ++counter;
        const QVariantMap state {
            {QStringLiteral("counter"), counter},
            {QStringLiteral("payload"), QString(256 * 1024, QChar(char16_t(u'a' + counter % 26)))},
        };
        if (!defaults->setDictionary(state, QStringLiteral("state")) || !defaults->setInteger(counter, QStringLiteral("counter")))
            return 1;
        std::printf("%lld\n", static_cast<long long>(counter));
        std::fflush(stdout);
    }
}
