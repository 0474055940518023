/*
 * Answers D-Bus method calls from a table filled by addMethod(). introspect() describes that table
 * as XML, and handleMessage() looks a call up in it, rejects what does not fit and passes the rest
 * to the handler with a Reply. The copies of a Reply share one State, whose flag lets a single
 * answer out. A handler may therefore keep its Reply and answer after handleMessage() has
 * returned.
 */
#include "platform/BusObject.h"

#include <QDBusConnection>

#include <atomic>

namespace tarnwick {

// Holds the call and its connection until the answer is sent, as the reply message is built from
// the call.
struct BusObject::Reply::State {
    State(QDBusMessage call, QDBusConnection connection)
        : call(std::move(call))
        , connection(std::move(connection))
    {
    }
    ~State()
    {
        // Runs when the last Reply copy is gone; the flag is still false only if no copy was
        // called.
        if (!answered.exchange(true))
            connection.send(call.createErrorReply(QDBusError::Failed, QStringLiteral("The call was not answered")));
    }

    QDBusMessage call;
    QDBusConnection connection;
    std::atomic<bool> answered{false};
};

void BusObject::Reply::operator()(const QVariantList& outArguments) const
{
    if (!m_state->answered.exchange(true))
        m_state->connection.send(m_state->call.createReply(outArguments));
}

BusObject::BusObject(QObject* parent)
    : QDBusVirtualObject(parent)
{
}

BusObject::~BusObject() = default;

void BusObject::addMethod(const QString& interface, const QString& name, QList<Argument> outArguments, Handler handler)
{
    m_methods.append({interface, name, std::move(outArguments), std::move(handler)});
}

QString BusObject::introspect(const QString&) const
{
    QStringList interfaces;
    for (const Method& m : m_methods) {
        // Collects each interface name once, in the order of first use, so methods added in mixed
        // order still end up in one element per interface.
        if (!interfaces.contains(m.interface))
            interfaces.append(m.interface);
    }
    QString xml;
    for (const QString& interface : interfaces) {
        xml += QStringLiteral("  <interface name=\"%1\">\n").arg(interface);
        for (const Method& m : m_methods) {
            if (m.interface != interface)
                continue;
            if (m.outArguments.isEmpty()) {
                xml += QStringLiteral("    <method name=\"%1\"/>\n").arg(m.name);
                continue;
            }
            xml += QStringLiteral("    <method name=\"%1\">\n").arg(m.name);
            for (const Argument& a : m.outArguments)
                xml += QStringLiteral("      <arg name=\"%1\" type=\"%2\" direction=\"out\"/>\n").arg(a.name, a.signature);
            xml += QStringLiteral("    </method>\n");
        }
        xml += QStringLiteral("  </interface>\n");
    }
    return xml;
}

bool BusObject::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    if (message.type() != QDBusMessage::MethodCallMessage)
        return false;

    const QString interface = message.interface();
    bool interfaceIsOurs = false;
    const Method* found = nullptr;
    for (const Method& m : m_methods) {
        interfaceIsOurs = interfaceIsOurs || m.interface == interface;
        // D-Bus allows a call without an interface name; then the first method in the table with
        // that name is taken.
        if (m.name == message.member() && (interface.isEmpty() || interface == m.interface)) {
            found = &m;
            break;
        }
    }
    // The standard interfaces (introspection, peer) are left to the connection.
    if (!found && !interfaceIsOurs)
        return false;

    // The interface is in the table but the method is not, so the error is sent here and the
    // message counts as handled.
    if (!found) {
        connection.send(message.createErrorReply(QDBusError::UnknownMethod,
            QStringLiteral("No method %1 in interface %2").arg(message.member(), interface)));
        return true;
    }
    // A non-empty signature means that the caller passed arguments, which no method in the table
    // accepts.
    if (!message.signature().isEmpty()) {
        connection.send(message.createErrorReply(QDBusError::InvalidArgs,
            QStringLiteral("%1 takes no arguments").arg(message.member())));
        return true;
    }
    auto state = std::make_shared<Reply::State>(message, connection);
    // A caller that asked for no answer gets none, not even an error.
    state->answered = !message.isReplyRequired();
    // The state was marked as answered beforehand for calls without a reply, so both the handler's
    // answer and the destructor's error are suppressed.
    found->handler(Reply(std::move(state)));
    return true;
}

} // namespace tarnwick
