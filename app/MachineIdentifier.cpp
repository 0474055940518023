/*
 * Finds a hardware address by reading the address files of the network interfaces under a sysfs
 * root. macAddress sorts the interface names, splits them by whether they have a device entry, and
 * tries at most three candidates until one gives an address that parses. Nothing is cached, so the
 * answer can change as interfaces come and go.
 */
#include "app/MachineIdentifier.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace tarnwick {

namespace {

constexpr qint64 kMaxAddressText = 256;

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

} // namespace

MachineIdentifier::MachineIdentifier(QString sysfsNetRoot)
    : m_root(std::move(sysfsNetRoot))
{
}

QByteArray MachineIdentifier::identifierData() const
{
    return macAddress().value_or(QByteArray());
}

std::optional<QByteArray> MachineIdentifier::macAddress() const
{
    QStringList builtIn;
    QStringList others;
    for (const QString& name : interfaceNames()) {
        if (isBuiltIn(m_root + QLatin1Char('/') + name))
            builtIn << name;
        else if (name != QLatin1String("lo"))
            others << name;
    }

    struct Candidate { QString name; bool builtIn; };
    QList<Candidate> candidates;
    // With eth0, eth1 and eth2 built in and br0 and tun0 as others, the candidates are eth0, eth1
    // and br0; the rest are not tried.
    for (qsizetype i = 0; i < std::min<qsizetype>(builtIn.size(), 2); ++i)
        candidates.append({builtIn[i], true});
    if (!others.isEmpty())
        candidates.append({others.first(), false});

    for (const Candidate& c : candidates) {
        // The folder is checked again here, so an interface that has gone or changed kind since
        // the listing is skipped and the search goes on.
        const auto service = interfaceService(c.name, c.builtIn);
        if (!service)
            continue;
        QFile file(service->path + QStringLiteral("/address"));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        if (auto mac = parseMacAddress(file.read(kMaxAddressText)))
            return mac;
    }
    return std::nullopt;
}

std::optional<NetworkInterface> MachineIdentifier::interfaceService(const QString& name, bool builtIn) const
{
    // A name is one path component, never a way out of the sysfs root.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") || name == QLatin1String(".."))
        return std::nullopt;
    const QString path = m_root + QLatin1Char('/') + name;
    if (!QFileInfo(path).isDir())
        return std::nullopt;
    const bool isBuiltInInterface = isBuiltIn(path);
    if (isBuiltInInterface != builtIn)
        return std::nullopt;
    return NetworkInterface{name, path, isBuiltInInterface};
}

std::optional<QByteArray> MachineIdentifier::parseMacAddress(QByteArrayView text)
{
    // The kernel ends the address with a newline, which would otherwise make the last part three
    // characters long.
    const QByteArray trimmed = text.toByteArray().trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    QByteArray bytes;
    for (const QByteArray& part : trimmed.split(':')) {
        // Checking for exactly two hex digits first means the conversion below cannot fail and its
        // value fits one byte: "ff" gives 255.
        if (part.size() != 2 || !isHexDigit(part[0]) || !isHexDigit(part[1]))
            return std::nullopt;
        bytes.append(char(part.toUInt(nullptr, 16)));
    }
    if (std::all_of(bytes.cbegin(), bytes.cend(), [](char b) { return b == 0; }))
        return std::nullopt;
    return bytes;
}

QStringList MachineIdentifier::interfaceNames() const
{
    // Entries are symlinks into the device tree; QDir::Dirs follows them.
    QStringList names = QDir(m_root).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::NoSort);
    // The directory is read unsorted, so this sort decides which interface counts as first. It
    // compares character by character, so eth10 comes before eth2.
    std::sort(names.begin(), names.end());
    return names;
}

bool MachineIdentifier::isBuiltIn(const QString& path) const
{
    const QFileInfo device(path + QStringLiteral("/device"));
    // exists() follows a link and is false when the target cannot be reached, so a dangling device
    // link is accepted by the second test.
    return device.exists() || device.isSymLink();
}

} // namespace tarnwick
