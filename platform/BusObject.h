#pragma once

#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QList>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>

namespace tarnwick {

// One object on a D-Bus connection that answers a fixed table of methods
// without arguments, and nothing else: no properties, no signals, no children.
// Register it with QDBusConnection::registerVirtualObject(path, object,
// QDBusConnection::SingleNode) on the GUI thread; calls then arrive there.
class BusObject final : public QDBusVirtualObject {
    Q_OBJECT
public:
    // The answer to one call. Safe to call from any thread; only the first
    // call counts. When every copy is dropped unanswered, the caller gets a
    // "org.freedesktop.DBus.Error.Failed" error instead of waiting for a time-out.
    class Reply {
    public:
        void operator()(const QVariantList& outArguments = {}) const;

    private:
        friend class BusObject;
        struct State;
        explicit Reply(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        std::shared_ptr<State> m_state;
    };

    struct Argument {
        QString name;
        QString signature; // one complete D-Bus type, e.g. "i"
    };
    using Handler = std::function<void(Reply reply)>;

    explicit BusObject(QObject* parent = nullptr);
    ~BusObject() override;

    // Adds a method; only before the object is registered.
    void addMethod(const QString& interface, const QString& name, QList<Argument> outArguments, Handler handler);

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    struct Method {
        QString interface;
        QString name;
        QList<Argument> outArguments;
        Handler handler;
    };

    QList<Method> m_methods;
};

} // namespace tarnwick
