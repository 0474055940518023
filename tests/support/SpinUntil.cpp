/*
 * Polls the condition in a loop of up to 10 ms of event handling and a 200 µs sleep, testing it
 * once more after expiry.
 */
#include "tests/support/SpinUntil.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>

namespace tarnwick::test {

bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const QDeadlineTimer deadline(timeout.count());
    while (!done()) {
        if (deadline.hasExpired())
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::usleep(200);
    }
    return true;
}

} // namespace tarnwick::test
