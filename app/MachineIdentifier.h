#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarnwick {

// One network interface as the kernel lists it.
struct NetworkInterface {
    QString name;
    QString path; // its folder under the sysfs root
    bool builtIn = false; // backed by a physical device, not a virtual one
};

// The hardware address of the machine's primary network interface, read from
// sysfs. Stateless; every lookup reads the tree again.
class MachineIdentifier {
public:
    explicit MachineIdentifier(QString sysfsNetRoot = QStringLiteral("/sys/class/net"));

    // macAddress(), or empty data when there is none.
    QByteArray identifierData() const;
    // Tried in order, the first with a usable address wins: the first built-in
    // interface by name, the second one, then the first other interface
    // except the loopback.
    std::optional<QByteArray> macAddress() const;
    // The interface with that name when its built-in flag equals builtIn.
    std::optional<NetworkInterface> interfaceService(const QString& name, bool builtIn) const;

    // "aa:bb:cc:dd:ee:ff" to raw bytes; none for unparsable text or an all-zero address.
    static std::optional<QByteArray> parseMacAddress(QByteArrayView text);

private:
    QStringList interfaceNames() const; // sorted
    bool isBuiltIn(const QString& path) const;

    QString m_root;
};

} // namespace tarnwick
