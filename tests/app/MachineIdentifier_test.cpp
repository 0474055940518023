/*
 * Checks how a machine's hardware address is picked from a sysfs tree, how its text is parsed and
 * how it is hashed into a device identifier. The trees are built in a temporary folder whose root
 * is passed to MachineIdentifier, so the results do not depend on the network interfaces of the
 * test machine. Only the hash function called without an argument does, and there just the form of
 * the result is checked.
 */
#include "app/DeviceIdentifier.h"
#include "app/MachineIdentifier.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

using tarnwick::MachineIdentifier;

namespace {

struct Interface {
    const char* name;
    const char* address; // nullptr: no address file
    bool builtIn;
};

// A fake /sys/class/net: one folder per interface, "device" for a physical one.
class FakeSysfs {
public:
    explicit FakeSysfs(const std::vector<Interface>& interfaces)
    {
        for (const Interface& i : interfaces)
            add(i);
    }
    void add(const Interface& i)
    {
        const QString path = root() + QLatin1Char('/') + QLatin1String(i.name);
        QDir().mkpath(path);
        if (i.builtIn)
            QDir().mkpath(path + QStringLiteral("/device"));
        if (i.address) {
            QFile f(path + QStringLiteral("/address"));
            f.open(QIODevice::WriteOnly);
            // The newline is part of the file, so the parser has to accept it at the end of an
            // address.
            f.write(QByteArray(i.address) + '\n');
        }
    }
    // A subfolder of the temporary one, which lets tests put folders beside the root. It is
    // created only by add(), so with no interfaces the path does not exist.
    QString root() const { return m_dir.path() + QStringLiteral("/net"); }
    QString base() const { return m_dir.path(); }

private:
    // Deletes the whole tree when destroyed, so the FakeSysfs has to outlive each lookup made in
    // it.
    QTemporaryDir m_dir;
};

// Gives raw bytes and not text: "aabbcc000001" becomes the six bytes aa bb cc 00 00 01.
QByteArray mac(const char* hex) { return QByteArray::fromHex(hex); }

} // namespace

TEST(MachineIdentifier, PrefersBuiltInInterfacesThenAnyButLoopback)
{
    struct Case {
        const char* name;
        std::vector<Interface> interfaces;
        QByteArray expected; // empty: none
    };
    // The lists are unsorted where order matters, so the choice has to come from the names: eno1
    // wins though wlp2s0 is listed first, and docker0 wins over veth1. An address of only zeros
    // counts as none, just like a missing file, and the search goes on to the next interface.
    const Case cases[] = {
        {"first built-in by name", {{"wlp2s0", "aa:bb:cc:00:00:02", true}, {"eno1", "aa:bb:cc:00:00:01", true}}, mac("aabbcc000001")},
        {"built-in beats a virtual one sorted first",
            {{"br0", "02:00:00:00:00:09", false}, {"eth0", "aa:bb:cc:00:00:01", true}}, mac("aabbcc000001")},
        {"second built-in when the first has no address",
            {{"eno1", "00:00:00:00:00:00", true}, {"wlp2s0", "aa:bb:cc:00:00:02", true}}, mac("aabbcc000002")},
        {"second built-in when the first has no address file",
            {{"eno1", nullptr, true}, {"wlp2s0", "aa:bb:cc:00:00:02", true}}, mac("aabbcc000002")},
        {"no built-in: first other, loopback excluded",
            {{"lo", "00:00:00:00:00:01", false}, {"veth1", "02:00:00:00:00:02", false}, {"docker0", "02:00:00:00:00:01", false}},
            mac("020000000001")},
        {"loopback only", {{"lo", "00:00:00:00:00:00", false}}, {}},
        {"unparsable address", {{"eth0", "not a mac", true}}, {}},
        {"no interfaces", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSysfs sysfs(c.interfaces);
        const MachineIdentifier id(sysfs.root());
        EXPECT_EQ(id.identifierData(), c.expected);
        // Both accessors have to agree: the data is empty exactly when there is no address.
        EXPECT_EQ(id.macAddress().has_value(), !c.expected.isEmpty());
    }
}

TEST(MachineIdentifier, FollowsSysfsSymlinksAndMissingRoot)
{
    // Real sysfs entries are links into the device tree, and so is "device".
    FakeSysfs sysfs({});
    const QString device = sysfs.base() + QStringLiteral("/devices/pci0/net/eth0");
    QDir().mkpath(device);
    QDir().mkpath(sysfs.base() + QStringLiteral("/devices/pci0/hw"));
    QFile::link(sysfs.base() + QStringLiteral("/devices/pci0/hw"), device + QStringLiteral("/device"));
    QFile f(device + QStringLiteral("/address"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("00:11:22:33:44:55\n");
    // Writes out the buffered text, which a reader might otherwise not find in the file yet.
    f.close();
    // The empty interface list has not created the root, and the link below can't be made without
    // it.
    QDir().mkpath(sysfs.root());
    ASSERT_TRUE(QFile::link(device, sysfs.root() + QStringLiteral("/eth0")));

    const MachineIdentifier id(sysfs.root());
    // Asks for a built-in interface, so both links have to be followed: eth0 to its folder and
    // "device" to the hardware folder.
    ASSERT_TRUE(id.interfaceService(QStringLiteral("eth0"), true).has_value());
    EXPECT_EQ(id.identifierData(), mac("001122334455"));

    EXPECT_TRUE(MachineIdentifier(sysfs.base() + QStringLiteral("/missing")).identifierData().isEmpty());
}

TEST(MachineIdentifier, InterfaceServiceMatchesNameAndBuiltInFlag)
{
    FakeSysfs sysfs({{"eth0", "aa:bb:cc:00:00:01", true}, {"tap0", "aa:bb:cc:00:00:02", false}});
    // A folder beside the root that a crafted name could reach.
    QDir().mkpath(sysfs.base() + QStringLiteral("/outside"));
    const MachineIdentifier id(sysfs.root());
    struct Case {
        const char* name;
        bool builtIn;
        bool found;
    };
    // The flag has to match in both directions. The names "../outside", ".." and "" would all lead
    // to folders that exist, namely the one beside the root, its parent and the root itself, so a
    // plain test for existence would find them.
    const Case cases[] = {
        {"eth0", true, true}, {"eth0", false, false}, {"tap0", false, true}, {"tap0", true, false},
        {"wlan0", false, false}, {"../outside", false, false}, {"..", false, false}, {"", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.builtIn ? " built-in" : " not built-in"));
        const auto service = id.interfaceService(QString::fromUtf8(c.name), c.builtIn);
        ASSERT_EQ(service.has_value(), c.found);
        if (c.found) {
            EXPECT_EQ(service->name, QString::fromUtf8(c.name));
            EXPECT_EQ(service->builtIn, c.builtIn);
        }
    }
}

TEST(MachineIdentifier, ParsesAddressText)
{
    struct Case {
        const char* text;
        QByteArray expected; // empty: none
    };
    // Each part needs exactly two hex digits, in either case, with single colons between the parts
    // and none at the end. The last entry has 20 parts and gives 20 bytes, so the length is not
    // fixed at six.
    const Case cases[] = {
        {"aa:bb:cc:dd:ee:ff\n", mac("aabbccddeeff")},
        {"AA:0b:Cc:00:00:01", mac("aa0bcc000001")},
        {"00:00:00:00:00:00", {}},
        {"", {}},
        {"\n", {}},
        {"aa:bb:cc:dd:ee:f", {}},
        {"aa:bb:cc:dd:ee:fff", {}},
        {"aa-bb-cc-dd-ee-ff", {}},
        {"aa::bb:cc:dd:ee", {}},
        {"zz:bb:cc:dd:ee:ff", {}},
        {"aa:bb:cc:dd:ee:ff:", {}},
        // Addresses of other link types are longer; their bytes count too.
        {"80:00:02:08:fe:80:00:00:00:00:00:00:00:02:c9:03:00:0f:5e:91", mac("80000208fe800000000000000002c903000f5e91")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = MachineIdentifier::parseMacAddress(QByteArrayView(c.text));
        EXPECT_EQ(parsed.value_or(QByteArray()), c.expected);
        // value_or() above turns "no value" into empty bytes, so this line is what tells a missing
        // value from an empty one.
        EXPECT_EQ(parsed.has_value(), !c.expected.isEmpty());
    }
}

TEST(DeviceIdentifier, IsTheSha1HexOfTheAddress)
{
    // The digest is taken over the six raw bytes, not over the text with its colons.
    EXPECT_EQ(tarnwick::deviceIdentifierHash(mac("001122334455")), QStringLiteral("81981e4d41e4f19f489a808b1e4a5b58b7dad4cf"));
    // Machines without an address all share the digest of nothing.
    EXPECT_EQ(tarnwick::deviceIdentifierHash(QByteArray()), QStringLiteral("da39a3ee5e6b4b0d3255bfef95601890afd80709"));

    // The two trees differ only in the last byte of eth0 and share wlan0, so the hashes differ
    // only if eth0, first by name, is the one used.
    FakeSysfs a({{"eth0", "00:11:22:33:44:55", true}, {"wlan0", "00:11:22:33:44:66", true}});
    FakeSysfs b({{"eth0", "00:11:22:33:44:56", true}, {"wlan0", "00:11:22:33:44:66", true}});
    EXPECT_NE(tarnwick::deviceIdentifierHash(MachineIdentifier(a.root()).identifierData()),
        tarnwick::deviceIdentifierHash(MachineIdentifier(b.root()).identifierData()));

    const QString& once = tarnwick::deviceIdentifierHash();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{40}$")).match(once).hasMatch()) << once.toStdString();
    // Comparing addresses shows that both calls return a reference to the same stored string, so
    // binding it to a reference above is fine.
    EXPECT_EQ(&once, &tarnwick::deviceIdentifierHash());
}
