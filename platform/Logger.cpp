/*
 * Formats log lines with private arguments masked, keeps the latest in a ring buffer and prints
 * those at or above the print level. Logger::write() does the whole job on the calling thread: it
 * formats first, then stores the entry and copies the settings under the mutex, then prints with
 * the mutex released. Ring, capacity, subsystem and print level live in one process-wide state
 * shared by the Logger objects, so the setters affect every category.
 */
#include "platform/Logger.h"

#include <QDateTime>

#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>

#ifdef TARNWICK_HAVE_SYSTEMD
#include <systemd/sd-journal.h>
#endif

namespace tarnwick {

namespace {

struct LogState {
    std::mutex mutex;
    std::deque<LogEntry> ring;
    int capacity = 2000;
    QString subsystem = QStringLiteral("app.tarnwick.Tarnwick");
    LogLevel printLevel = LogLevel::Info;
};

// Built on first use, so a Logger that is itself a static object can write before main() without
// depending on initialisation order.
LogState& state()
{
    static LogState s;
    return s;
}

bool toJournal()
{
#ifdef TARNWICK_HAVE_SYSTEMD
    // JOURNAL_STREAM names our stderr when the journal captures it.
    static const bool underJournal = !qEnvironmentVariableIsEmpty("JOURNAL_STREAM")
        && qEnvironmentVariableIsEmpty("TARNWICK_LOG_STDERR");
    return underJournal;
#else
    return false;
#endif
}

} // namespace

QString LogArg::toText() const
{
    if (auto s = std::get_if<QString>(&m_value))
        return *s;
    if (auto i = std::get_if<qint64>(&m_value))
        return QString::number(*i);
    // 17 significant digits let a double be read back exactly, at the price of 0.1 printing as
    // 0.10000000000000001.
    return QString::number(std::get<double>(m_value), 'g', 17);
}

QString logLevelName(LogLevel level)
{
    switch (level) {
    case LogLevel::Debug: return QStringLiteral("debug");
    case LogLevel::Info: return QStringLiteral("info");
    case LogLevel::Default: return QStringLiteral("default");
    case LogLevel::Error: return QStringLiteral("error");
    case LogLevel::Fault: return QStringLiteral("fault");
    }
    return {};
}

// Width and precision are skipped, not applied: "%03d" with 7 gives "7". The conversion letter
// matters just for masking; "%{public}s took %d ms" with "sync" and 12 gives "sync took 12 ms".
QString Logger::format(const char* format, std::initializer_list<LogArg> args)
{
    QString out;
    auto arg = args.begin();
    const char* p = format;
    while (*p) {
        if (*p != '%') {
            const char* start = p;
            while (*p && *p != '%')
                ++p;
            out += QString::fromUtf8(start, int(p - start));
            continue;
        }
        ++p;
        if (*p == '%') {
            out += QLatin1Char('%');
            ++p;
            continue;
        }
        enum class Privacy { Unset, Public, Private } privacy = Privacy::Unset;
        if (*p == '{') {
            const char* close = p;
            while (*close && *close != '}')
                ++close;
            const QByteArray mod(p + 1, int(close - p - 1));
            if (mod.contains("private"))
                privacy = Privacy::Private;
            else if (mod.contains("public"))
                privacy = Privacy::Public;
            p = *close ? close + 1 : close;
        }
        // Flags, width, precision and length modifiers.
        while (*p && std::strchr("-+ #0123456789.hlqjztL", *p))
            ++p;
        // A lone percent at the end acts as "%s", and p stays on the terminator so the loop ends:
        // "100%" without arguments gives "100<missing>".
        const char conv = *p ? *p++ : 's';
        if (arg == args.end()) {
            out += QStringLiteral("<missing>");
            continue;
        }
        const bool isString = conv == 's' || conv == '@';
        // A number under a bare "%s" still prints, since just text is masked by default.
        const bool hidden = privacy == Privacy::Private || (privacy == Privacy::Unset && isString && arg->isText());
        out += hidden ? QStringLiteral("<private>") : arg->toText();
        ++arg;
    }
    return out;
}

void Logger::write(LogLevel level, const char* fmt, std::initializer_list<LogArg> args) const
{
    LogEntry entry;
    entry.msecsSinceEpoch = QDateTime::currentMSecsSinceEpoch();
    entry.level = level;
    entry.category = m_category;
    entry.message = format(fmt, args);

    auto& s = state();
    QString subsystem;
    bool print = false;
    {
        std::lock_guard lock(s.mutex);
        s.ring.push_back(entry);
        while (int(s.ring.size()) > s.capacity)
            s.ring.pop_front();
        subsystem = s.subsystem;
        // Entries below the print level stay in the ring: with the default Info (1), Debug (0) is
        // stored and not printed.
        print = int(level) >= int(s.printLevel);
    }
    if (!print)
        return;

#ifdef TARNWICK_HAVE_SYSTEMD
    if (toJournal()) {
        // Syslog priorities indexed by LogLevel, so the order must follow the enum: Debug gives 7,
        // Fault gives 2.
        static const int priorities[] = {7, 6, 5, 3, 2};
        const QByteArray msg = entry.message.toUtf8();
        const QByteArray cat = m_category.toUtf8();
        const QByteArray sub = subsystem.toUtf8();
        sd_journal_send("MESSAGE=%s", msg.constData(), "PRIORITY=%d", priorities[int(level)],
                        "TARNWICK_CATEGORY=%s", cat.constData(), "TARNWICK_SUBSYSTEM=%s", sub.constData(), nullptr);
        return;
    }
#endif
    // The three values are filled in together, so a "%1" inside a message is not replaced by a
    // later one.
    const QByteArray line = QStringLiteral("[%1] %2: %3\n")
                                .arg(logLevelName(level), m_category, entry.message)
                                .toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
}

QList<LogEntry> Logger::recentEntries()
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return QList<LogEntry>(s.ring.begin(), s.ring.end());
}

void Logger::clearRecentEntries()
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.ring.clear();
}

void Logger::setRingCapacity(int entries)
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    // At least one entry is kept, so 0 acts as 1; a smaller capacity drops the oldest entries at
    // once.
    s.capacity = qMax(1, entries);
    while (int(s.ring.size()) > s.capacity)
        s.ring.pop_front();
}

void Logger::setSubsystem(const QString& subsystem)
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.subsystem = subsystem;
}

void Logger::setPrintLevel(LogLevel level)
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.printLevel = level;
}

} // namespace tarnwick
