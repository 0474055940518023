/*
 * Owns one SQLite store and hands out the contexts that work on it. The constructor only sets up
 * the path and the change handler; the file is opened by the first load call, whose result is
 * kept. The view context, the background context and the task queue are made on first use under
 * one mutex and then stay until the destructor. History calls go past the contexts: each borrows a
 * connection from the store and gives it back.
 */
#include "app/data/PersistenceController.h"

#include "app/data/AppGroupPersistentContainer.h"
#include "app/data/ContextEngine.h"
#include "app/data/FetchedResultsController.h"
#include "app/data/SqliteStore.h"
#include "app/data/WorkQueue.h"
#include "platform/Logger.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>

#include <mutex>

namespace tarnwick {

namespace {

const Logger& controllerLog()
{
    static const Logger log(QStringLiteral("PersistenceController"));
    return log;
}

// A receiver on another thread gets signal arguments as queued copies, which Qt makes through the
// meta-type system. call_once covers controllers constructed on several threads at once.
void registerMetaTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        qRegisterMetaType<tarnwick::ObjectsDidChange>();
        qRegisterMetaType<tarnwick::PersistentHistoryToken>();
        qRegisterMetaType<tarnwick::FetchedResultsChange>();
        qRegisterMetaType<tarnwick::ObjectID>();
    });
}

// Always deferred when there is an application, even for a caller already on the GUI thread.
// Without one there is no event loop to post to, so the work runs at once on the calling thread.
void postToGuiThread(std::function<void()> work)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
    else
        work();
}

} // namespace

// loadMutex guards loadAttempted and loadResult; contextsMutex guards the creation of view,
// background and tasks. No method here takes both.
struct PersistenceController::Private {
    QString folder;
    std::shared_ptr<SqliteStore> store;
    std::mutex loadMutex;
    bool loadAttempted = false;
    StoreError loadResult;
    std::unique_ptr<ManagedObjectContext> view;
    std::unique_ptr<ManagedObjectContext> background;
    std::unique_ptr<WorkQueue> tasks;
    std::mutex contextsMutex;
};

PersistenceController& PersistenceController::shared()
{
    // Kept for the life of the process; never destroyed, so nothing depends
    // on the order of static destruction.
    static PersistenceController* instance = new PersistenceController(AppGroupPersistentContainer::defaultDirectoryPath());
    return *instance;
}

PersistenceController::PersistenceController(const QString& folder, QObject* parent) : QObject(parent), d(std::make_unique<Private>())
{
    registerMetaTypes();
    d->folder = QDir::cleanPath(folder);
    d->store = std::make_shared<SqliteStore>(d->folder + QStringLiteral("/Documents/Tarnwick.sqlite"));
    // The handler holds a bare this, which is why the destructor has to take it out again.
    d->store->setRemoteChangeHandler([this](const PersistentHistoryToken& token) { emit storeRemoteChange(token); });
}

// The queue goes before the contexts, and the handler last. The store is shared with contexts from
// newContext(), which may outlive this object; without the reset their saves would call into a
// destroyed controller.
PersistenceController::~PersistenceController()
{
    d->tasks.reset();
    d->background.reset();
    d->view.reset();
    d->store->setRemoteChangeHandler(nullptr);
}

QString PersistenceController::folder() const
{
    return d->folder;
}

QString PersistenceController::databasePath() const
{
    return d->store->path();
}

StoreError PersistenceController::loadPersistentStoresAndWait()
{
    // Held across open(), so a second caller waits for the first and gets the same result. A
    // failure is kept as well: the flag is set before the attempt and there is no retry.
    std::lock_guard lock(d->loadMutex);
    if (!d->loadAttempted) {
        d->loadAttempted = true;
        d->loadResult = d->store->open();
        if (d->loadResult.isError())
            controllerLog().error("Loading the history store failed: %{public}s", {d->loadResult.message()});
    }
    return d->loadResult;
}

void PersistenceController::loadPersistentStores(std::function<void(const StoreError& error)> completion)
{
    // Opening takes place on the calling thread and blocks it; only the completion is deferred.
    const StoreError result = loadPersistentStoresAndWait();
    if (completion)
        postToGuiThread([completion = std::move(completion), result] { completion(result); });
}

bool PersistenceController::isLoaded() const
{
    return d->store->isOpen();
}

ManagedObjectContext& PersistenceController::viewContext()
{
    std::lock_guard lock(d->contextsMutex);
    if (!d->view) {
        d->view.reset(new ManagedObjectContext(d->store, ManagedObjectContext::ConcurrencyType::MainQueue));
        d->view->setName(QStringLiteral("viewContext"));
        // The first caller may be on any thread. Qt lets an object be moved only from the thread
        // it lives in, which here is the one that has just created it.
        if (QCoreApplication* app = QCoreApplication::instance())
            d->view->moveToThread(app->thread());
    }
    return *d->view;
}

ManagedObjectContext& PersistenceController::backgroundContext()
{
    std::lock_guard lock(d->contextsMutex);
    if (!d->background) {
        d->background.reset(new ManagedObjectContext(d->store, ManagedObjectContext::ConcurrencyType::PrivateQueue));
        d->background->setName(QStringLiteral("backgroundContext"));
    }
    return *d->background;
}

void PersistenceController::performBackgroundTask(std::function<void(ManagedObjectContext& context)> task)
{
    {
        std::lock_guard lock(d->contextsMutex);
        if (!d->tasks)
            d->tasks = std::make_unique<WorkQueue>();
    }
    // The task captures the store and not this, so it keeps the store alive by itself. The context
    // is made inside the lambda because a Confined one belongs to the thread that creates it.
    std::shared_ptr<SqliteStore> store = d->store;
    d->tasks->post([store, task = std::move(task)] {
        ManagedObjectContext context(store, ManagedObjectContext::ConcurrencyType::Confined);
        context.setName(QStringLiteral("backgroundTask"));
        task(context);
    });
}

void PersistenceController::waitForBackgroundTasks()
{
    WorkQueue* tasks = nullptr;
    {
        std::lock_guard lock(d->contextsMutex);
        tasks = d->tasks.get();
    }
    // Draining happens outside the lock; otherwise a running task that asks for viewContext() or
    // posts another task would wait for the mutex while this call waits for the task.
    if (tasks)
        tasks->drain();
}

std::unique_ptr<ManagedObjectContext> PersistenceController::newContext(ManagedObjectContext::ConcurrencyType type)
{
    auto context = std::unique_ptr<ManagedObjectContext>(new ManagedObjectContext(d->store, type));
    if (type == ManagedObjectContext::ConcurrencyType::MainQueue) {
        if (QCoreApplication* app = QCoreApplication::instance())
            context->moveToThread(app->thread());
    }
    return context;
}

StoreResult<void> PersistenceController::save()
{
    return viewContext().save();
}

StoreResult<void> PersistenceController::deleteAll(EntityKind entity, ManagedObjectContext& context)
{
    const auto deleted = context.deleteAll(entity);
    if (!deleted.ok())
        return deleted.error();
    return {};
}

PersistentHistoryToken PersistenceController::currentHistoryToken() const
{
    StoreError error;
    auto connection = d->store->acquireConnection(&error);
    // Without a connection the token is null, which historyAfter() takes as the start of all kept
    // history.
    if (!connection)
        return {};
    const PersistentHistoryToken token = d->store->currentToken(*connection);
    d->store->releaseConnection(std::move(connection));
    return token;
}

StoreResult<QList<PersistentHistoryTransaction>> PersistenceController::historyAfter(const PersistentHistoryToken& token) const
{
    StoreError error;
    auto connection = d->store->acquireConnection(&error);
    if (!connection)
        return error;
    // A failed query is carried in result, so the connection is given back on that path too.
    auto result = d->store->historyAfter(*connection, token);
    d->store->releaseConnection(std::move(connection));
    return result;
}

StoreResult<void> PersistenceController::deleteHistoryBefore(const PersistentHistoryToken& token)
{
    StoreError error;
    auto connection = d->store->acquireConnection(&error);
    if (!connection)
        return error;
    auto result = d->store->deleteHistoryBefore(*connection, token);
    d->store->releaseConnection(std::move(connection));
    return result;
}

} // namespace tarnwick
