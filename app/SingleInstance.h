#pragma once

#include "platform/Scheduler.h"

#include <QDBusConnection>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace tarnwick {

class BusObject;

// One running program per user, through the program's name on the session
// bus: the first start owns it; a later start asks the owner to reopen (it
// opens its settings window) and is told to exit with status 0. Without a
// session bus every start runs, and says so once in the log.
class SingleInstance final {
public:
    enum class Outcome {
        run,         // this process is the program; it owns the bus name when there is a bus
        handedOver,  // another instance runs and has been asked to reopen: exit with status 0
    };

    static const QString busName;              // "app.tarnwick.Tarnwick"
    static const QString objectPath;           // "/app/tarnwick/Tarnwick"
    static const QString applicationInterface; // "app.tarnwick.Tarnwick.Application", method Reopen

    // How long a later start waits for the running instance to answer.
    static constexpr std::chrono::milliseconds reopenTimeout{5000};

    // `reopen` runs on the GUI thread of `mainScheduler` when a later start hands over.
    SingleInstance(QDBusConnection sessionBus, std::function<void()> reopen, Scheduler& mainScheduler = Scheduler::main());
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // The program's object on the bus; other parts add their methods to it before start().
    BusObject& busObject() { return *m_object; }

    // Call once, on the GUI thread, before the event loop runs.
    Outcome start();
    bool ownsBusName() const { return m_ownsName; }

private:
    void withdraw();

    QDBusConnection m_bus;
    std::unique_ptr<BusObject> m_object;
    bool m_registered = false;
    bool m_ownsName = false;
};

} // namespace tarnwick
