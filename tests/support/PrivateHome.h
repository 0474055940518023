#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

namespace tarnwick::testing {

// Points HOME and the XDG folders of this process into `base`, so a test
// never reads or writes the user's own files.
inline void usePrivateHome(const QString& base)
{
    const struct {
        const char* name;
        const char* sub;
    } folders[] = {
        {"HOME", "home"},
        {"XDG_CONFIG_HOME", "home/.config"},
        {"XDG_DATA_HOME", "home/.local/share"},
        {"XDG_CACHE_HOME", "home/.cache"},
        {"XDG_STATE_HOME", "home/.local/state"},
        {"XDG_RUNTIME_DIR", "runtime"},
    };
    for (const auto& f : folders) {
        const QString path = base + QLatin1Char('/') + QLatin1String(f.sub);
        QDir().mkpath(path);
        qputenv(f.name, path.toUtf8());
    }
    QFile::setPermissions(base + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("TARNWICK_TEST_ROOT", base.toUtf8());
}

// Forgets the desktop session this process was started in: its X
// authority, Wayland, journal, session manager and bus, so only the display
// and bus a test starts of its own are ever reached.
inline void leaveDesktopSession()
{
    for (const char* name : {"XAUTHORITY", "WAYLAND_DISPLAY", "JOURNAL_STREAM", "SESSION_MANAGER", "XDG_SESSION_TYPE"})
        qunsetenv(name);
    qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    qputenv("NO_AT_BRIDGE", "1");
}

} // namespace tarnwick::testing
