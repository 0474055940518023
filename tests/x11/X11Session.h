#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

#include <sys/types.h>

// A private X server (Xvfb on a display number it picks itself) for the
// processes of one test binary, and a small window manager on demand. The
// machine's own display is never used.
class X11Session {
public:
    static X11Session& instance();

    static bool xvfbInstalled();
    // Starts the server and points DISPLAY at it.
    bool start();
    bool running() const { return m_server > 0; }
    // dock: jwm also shows a tray along the bottom edge whose dock takes in
    // system-tray icons, on a black background.
    enum class Tray { none, dock };
    // Starts jwm and waits until it manages the screen (and, with a dock,
    // owns the tray selection). A jwm started with the other tray is
    // restarted, as a desktop's panel would be.
    bool startWindowManager(Tray tray = Tray::none);
    void stopWindowManager();
    void stop();

    // Path of the helper client that plays "another application".
    static QString clientPath();

private:
    X11Session() = default;
    ~X11Session() { stop(); }

    pid_t m_server = 0;
    pid_t m_windowManager = 0;
    Tray m_tray = Tray::none;
    QString m_configPath;
};

// Spins the event loop until `done` holds or the time runs out.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(5));

struct ProcessResult {
    int exitCode = -1;
    QByteArray output;
};
// Runs a program while our own event loop keeps answering X requests.
ProcessResult runProgram(const QString& program, const QStringList& arguments, const QByteArray& input = {},
                         std::chrono::milliseconds timeout = std::chrono::seconds(5));
// Another application copies: xclip takes the clipboard with one target.
// True when it did.
bool copyWithXclip(const QByteArray& data, const QString& target = QStringLiteral("UTF8_STRING"));
