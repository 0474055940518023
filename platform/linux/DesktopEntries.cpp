/*
 * Finds the installed application a window belongs to by matching window and process facts against
 * desktop entry files. application() passes a WindowOwner to find(), which brings the cached
 * entries up to date, tries the window's names first and its program last, and hands back an entry
 * to be shaped into a RunningApplication. The order of the cache settles ties: entries shown in
 * menus come before the others, and within each group the folders keep their given order. Lookups
 * may rebuild the cache, so they must not overlap on one object.
 */
#include "platform/linux/DesktopEntries.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>

namespace tarnwick {

namespace {

// Works in a single pass from left to right, so an escaped backslash followed by n stays a
// backslash and an n, not a line break. A lone backslash at the end is kept; before an unlisted
// character it is dropped. Exec values pass through here before execProgram() handles their
// quoting.
QString unescaped(const QString& value)
{
    QString result;
    result.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            result.append(c);
            continue;
        }
        const QChar next = value[++i];
        switch (next.unicode()) {
        case 's': result.append(QLatin1Char(' ')); break;
        case 'n': result.append(QLatin1Char('\n')); break;
        case 't': result.append(QLatin1Char('\t')); break;
        case 'r': result.append(QLatin1Char('\r')); break;
        default: result.append(next); break;
        }
    }
    return result;
}

// Most specific first: "de_DE" gives "de_DE" and "de". The C locale gives nothing, which leaves
// the plain Name in use.
QStringList localeSuffixes()
{
    const QString name = QLocale::system().name(); // "de_DE"
    QStringList result;
    if (!name.isEmpty() && name != QLatin1String("C")) {
        result.append(name);
        const qsizetype underscore = name.indexOf(QLatin1Char('_'));
        if (underscore > 0)
            result.append(name.left(underscore));
    }
    return result;
}

// Launchers that run many different programs say nothing about which one runs.
bool isGenericLauncher(const QString& program)
{
    static const QSet<QString> names{
        QStringLiteral("sh"), QStringLiteral("bash"), QStringLiteral("dash"), QStringLiteral("zsh"),
        QStringLiteral("env"), QStringLiteral("flatpak"), QStringLiteral("snap"), QStringLiteral("python"),
        QStringLiteral("python3"), QStringLiteral("perl"), QStringLiteral("ruby"), QStringLiteral("java"),
        QStringLiteral("node"), QStringLiteral("wine"), QStringLiteral("gjs"), QStringLiteral("xdg-open"),
    };
    return names.contains(program);
}

QString withoutSuffix(const QString& id)
{
    // 8 is the length of ".desktop".
    return id.endsWith(QLatin1String(".desktop")) ? id.chopped(8) : id;
}

bool sameText(const QString& a, const QString& b, Qt::CaseSensitivity cs)
{
    // Empty never matches. Otherwise a window without a class would match the first entry that has
    // no StartupWMClass.
    return !a.isEmpty() && a.compare(b, cs) == 0;
}

} // namespace

DesktopEntries::DesktopEntries(QStringList applicationFolders)
    : m_folders(std::move(applicationFolders))
{
}

QStringList DesktopEntries::defaultFolders()
{
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    if (home.isEmpty())
        home = QDir::homePath() + QStringLiteral("/.local/share");
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dirs.isEmpty())
        dirs = QStringLiteral("/usr/local/share:/usr/share");
    // The user's folder comes first, so an entry there takes the place of a system entry with the
    // same id.
    QStringList result{home + QStringLiteral("/applications")};
    for (const QString& dir : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        result.append(dir + QStringLiteral("/applications"));
    return result;
}

std::optional<DesktopEntries::Entry> DesktopEntries::read(const QString& path, const QString& id)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text) || file.size() > 1024 * 1024)
        return std::nullopt;
    Entry entry;
    entry.id = id.isEmpty() ? QFileInfo(path).fileName() : id;
    entry.path = QFileInfo(path).absoluteFilePath();
    QHash<QString, QString> values;
    bool inMainGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // Other groups, such as those for an entry's actions, have a Name and Exec of their
            // own that must not mix with the main ones.
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (!inMainGroup || equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        // The first of several equal keys wins.
        if (!values.contains(key))
            values.insert(key, unescaped(line.mid(equals + 1).trimmed()));
    }
    // An entry marked Hidden counts as deleted, while NoDisplay below only keeps it out of menus,
    // so it can still identify a window.
    if (values.value(QStringLiteral("Type")) != QLatin1String("Application")
        || values.value(QStringLiteral("Hidden")) == QLatin1String("true"))
        return std::nullopt;
    entry.name = values.value(QStringLiteral("Name"));
    // With "de_DE", Name[de_DE] is tried before Name[de]; an empty translation is passed over like
    // a missing one.
    for (const QString& suffix : localeSuffixes()) {
        const QString localized = values.value(QStringLiteral("Name[%1]").arg(suffix));
        if (!localized.isEmpty()) {
            entry.name = localized;
            break;
        }
    }
    entry.icon = values.value(QStringLiteral("Icon"));
    entry.startupWMClass = values.value(QStringLiteral("StartupWMClass"));
    entry.exec = values.value(QStringLiteral("Exec"));
    entry.noDisplay = values.value(QStringLiteral("NoDisplay")) == QLatin1String("true");
    return entry;
}

QString DesktopEntries::execProgram(const QString& exec)
{
    // Words as the desktop entry format quotes them: double quotes, with
    // backslash escaping inside.
    QStringList words;
    QString word;
    bool quoted = false;
    bool inWord = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (quoted) {
            if (c == QLatin1Char('\\') && i + 1 < exec.size())
                word.append(exec[++i]);
            else if (c == QLatin1Char('"'))
                quoted = false;
            else
                word.append(c);
        } else if (c == QLatin1Char('"')) {
            // An opening quote starts a word even if nothing follows inside, and text touching the
            // quotes joins it: /opt/"My App"/run is one word.
            quoted = true;
            inWord = true;
        } else if (c.isSpace()) {
            // Only a started word is stored, so a run of blanks adds no empty ones.
            if (inWord)
                words.append(word);
            word.clear();
            inWord = false;
        } else {
            word.append(c);
            inWord = true;
        }
    }
    // Stores the last word, which has no blank after it; this also covers a quote that is never
    // closed.
    if (inWord)
        words.append(word);

    qsizetype i = 0;
    // Steps over env with its options and assignments to reach the real program. In "env -u LANG
    // MODE=dark viewer %U", -u skips LANG as well, MODE=dark is skipped for its equals sign, and
    // "viewer" is returned.
    if (i < words.size() && QFileInfo(words[i]).fileName() == QLatin1String("env")) {
        ++i;
        while (i < words.size() && (words[i].startsWith(QLatin1Char('-')) || words[i].contains(QLatin1Char('=')))) {
            // Options of env that take the next word.
            if (words[i] == QLatin1String("-u") || words[i] == QLatin1String("-C"))
                ++i;
            ++i;
        }
    }
    return i < words.size() ? words[i] : QString();
}

// Fills in only the process fields; the window class and instance are left to the caller. With a
// pid of 0 or less, /proc is not read.
DesktopEntries::WindowOwner DesktopEntries::processInfo(qint64 pid)
{
    WindowOwner owner;
    owner.pid = pid;
    if (pid <= 0)
        return owner;
    const QString base = QStringLiteral("/proc/%1/").arg(pid);
    // The link target is empty when the process is gone or may not be inspected; find() can then
    // still use the command name.
    owner.executable = QFileInfo(base + QStringLiteral("exe")).symLinkTarget();
    QFile comm(base + QStringLiteral("comm"));
    // The kernel cuts this name short: "long-program-name" reads as "long-program-na", followed by
    // a line break that trimmed() removes.
    if (comm.open(QIODevice::ReadOnly))
        owner.command = QString::fromUtf8(comm.read(64)).trimmed();
    return owner;
}

void DesktopEntries::refreshIfChanged()
{
    QList<QDateTime> stamps;
    // A folder's time moves when a file directly in it is added, removed or renamed, which is the
    // sign to scan again. Checking it on each lookup costs one file query per folder.
    for (const QString& folder : m_folders)
        stamps.append(QFileInfo(folder).lastModified());
    if (m_loaded && stamps == m_stamps)
        return;
    m_loaded = true;
    // These times were taken before the scan, so a change made while it runs is noticed by the
    // next call.
    m_stamps = stamps;
    m_entries.clear();
    QSet<QString> seen;
    for (const QString& folder : m_folders) {
        const QDir root(folder);
        QStringList paths;
        QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            paths.append(it.next());
        // The iterator promises no order; sorting keeps the choice between equally good entries
        // the same from run to run.
        paths.sort();
        for (const QString& path : paths) {
            QString id = root.relativeFilePath(path);
            // A file in a subfolder gets a dash in its id: tools/viewer.desktop becomes
            // "tools-viewer.desktop".
            id.replace(QLatin1Char('/'), QLatin1Char('-'));
            if (seen.contains(id))
                continue;
            // The id is marked before the entry is read, so a Hidden copy in an earlier folder
            // also suppresses the one in a later folder.
            seen.insert(id);
            if (auto entry = read(path, id))
                m_entries.append(*entry);
        }
    }
    // Entries shown in menus describe an application better than helpers'.
    std::stable_sort(m_entries.begin(), m_entries.end(),
                     [](const Entry& a, const Entry& b) { return !a.noDisplay && b.noDisplay; });
}

// Goes from the strongest evidence to the weakest: the declared window class, the entry's id, the
// last part of the id, then the program. Each pass covers all entries before the next one starts,
// so a weak match early in the cache cannot beat a stronger one further down.
std::optional<DesktopEntries::Entry> DesktopEntries::find(const WindowOwner& owner)
{
    refreshIfChanged();
    const QStringList names{owner.windowClass, owner.instance};

    // Exact case is tried for both names first, so classes that differ only in case still find
    // their own entries.
    for (const Qt::CaseSensitivity cs : {Qt::CaseSensitive, Qt::CaseInsensitive}) {
        for (const QString& name : names) {
            for (const Entry& entry : m_entries) {
                if (sameText(name, entry.startupWMClass, cs))
                    return entry;
            }
        }
    }
    for (const QString& name : names) {
        for (const Entry& entry : m_entries) {
            const QString base = withoutSuffix(entry.id);
            if (sameText(name, base, Qt::CaseInsensitive))
                return entry;
        }
    }
    // Reverse-domain ids end with the application's own name.
    for (const QString& name : names) {
        for (const Entry& entry : m_entries) {
            const QString base = withoutSuffix(entry.id);
            // The window class "viewer" matches org.example.Viewer.desktop here. The dot is
            // required because an id without one was already compared whole.
            if (base.contains(QLatin1Char('.')) && sameText(name, base.section(QLatin1Char('.'), -1), Qt::CaseInsensitive))
                return entry;
        }
    }

    const QString exeName = QFileInfo(owner.executable).fileName();
    // With neither name known, no test below could succeed, so the Exec lines need no parsing.
    if (exeName.isEmpty() && owner.command.isEmpty())
        return std::nullopt;
    for (const Entry& entry : m_entries) {
        const QString program = execProgram(entry.exec);
        const QString programName = QFileInfo(program).fileName();
        // Without this, an entry started through python3 would claim any window of a python3
        // process.
        if (programName.isEmpty() || isGenericLauncher(programName))
            continue;
        // /proc names the real file, so links in the Exec path are resolved before comparing. The
        // check for an empty executable matters because canonicalFilePath() is empty for a program
        // that does not exist.
        if (!owner.executable.isEmpty() && QFileInfo(program).isAbsolute()
            && QFileInfo(program).canonicalFilePath() == owner.executable)
            return entry;
        // Covers an Exec with a bare name: "viewer" matches /usr/bin/viewer.
        if (programName == exeName)
            return entry;
        // comm holds at most 15 characters of the program's name.
        if (!owner.command.isEmpty() && programName.left(15) == owner.command)
            return entry;
    }
    return std::nullopt;
}

RunningApplication DesktopEntries::application(const WindowOwner& owner)
{
    RunningApplication app;
    app.processIdentifier = owner.pid;
    app.executablePath = owner.executable;
    if (const auto entry = find(owner)) {
        app.bundleIdentifier = withoutSuffix(entry->id);
        app.localizedName = entry->name.isEmpty() ? app.bundleIdentifier : entry->name;
        app.bundlePath = entry->path;
    } else {
        // Without an entry the window class, or else the instance, serves as both identifier and
        // name, and bundlePath stays empty. Both names can be empty, and then so is the
        // identifier.
        app.bundleIdentifier = owner.windowClass.isEmpty() ? owner.instance : owner.windowClass;
        app.localizedName = app.bundleIdentifier;
    }
    return app;
}

} // namespace tarnwick
