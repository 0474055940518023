#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <initializer_list>
#include <variant>

namespace tarnwick {

// One argument of a log line. Whether it prints is decided by the format:
// "%{public}s" prints it, "%{private}s" and a bare "%s"/"%@" print "<private>".
// Numbers ("%d", "%ld", "%lld", "%lu", "%f", "%{public}d" ...) are public unless marked private.
class LogArg {
public:
    LogArg(const QString& text) : m_value(text) {}
    LogArg(const char* text) : m_value(QString::fromUtf8(text)) {}
    LogArg(int v) : m_value(qint64(v)) {}
    LogArg(long v) : m_value(qint64(v)) {}
    LogArg(long long v) : m_value(qint64(v)) {}
    LogArg(unsigned v) : m_value(qint64(v)) {}
    LogArg(unsigned long v) : m_value(qint64(v)) {}
    LogArg(unsigned long long v) : m_value(qint64(v)) {}
    LogArg(double v) : m_value(v) {}
    LogArg(bool v) : m_value(qint64(v ? 1 : 0)) {}

    QString toText() const;
    bool isText() const { return std::holds_alternative<QString>(m_value); }

private:
    std::variant<QString, qint64, double> m_value;
};

enum class LogLevel { Debug, Info, Default, Error, Fault };

struct LogEntry {
    qint64 msecsSinceEpoch = 0;
    LogLevel level = LogLevel::Default;
    QString category;
    QString message; // already redacted
};

// Logger for one category. Lines go to the systemd journal when the process
// runs under it, else to stderr, and into an in-process ring buffer.
class Logger {
public:
    explicit Logger(QString category) : m_category(std::move(category)) {}

    void debug(const char* format, std::initializer_list<LogArg> args = {}) const { write(LogLevel::Debug, format, args); }
    void info(const char* format, std::initializer_list<LogArg> args = {}) const { write(LogLevel::Info, format, args); }
    void notice(const char* format, std::initializer_list<LogArg> args = {}) const { write(LogLevel::Default, format, args); }
    void error(const char* format, std::initializer_list<LogArg> args = {}) const { write(LogLevel::Error, format, args); }
    void fault(const char* format, std::initializer_list<LogArg> args = {}) const { write(LogLevel::Fault, format, args); }

    const QString& category() const { return m_category; }

    // Formats a line the way it is written: private arguments as "<private>".
    static QString format(const char* format, std::initializer_list<LogArg> args);

    // Recent entries, oldest first (bounded ring buffer, safe from any thread).
    static QList<LogEntry> recentEntries();
    static void clearRecentEntries();
    static void setRingCapacity(int entries);

    // Subsystem name written with every journal entry.
    static void setSubsystem(const QString& subsystem);
    // Lines below this level are kept in the ring buffer but not printed.
    static void setPrintLevel(LogLevel level);

private:
    void write(LogLevel level, const char* format, std::initializer_list<LogArg> args) const;

    QString m_category;
};

QString logLevelName(LogLevel level);

} // namespace tarnwick
