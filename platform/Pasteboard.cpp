/*
 * Reads typed content from a pasteboard and its items, and hands out the pasteboards themselves.
 * An item keeps bytes that were set directly apart from bytes fetched on demand through a source
 * that remembers its answers. The lookups on Pasteboard walk items() and stay independent of how a
 * board stores them, so asking one for data may run a fetch. The general board is an atomic
 * pointer and named boards sit behind a mutex, whereas the observer list takes no lock here.
 */
#include "platform/Pasteboard.h"

#include "platform/InProcessPasteboard.h"

#include <QHash>
#include <QMutex>
#include <QStringDecoder>

#include <atomic>
#include <map>

namespace tarnwick {

struct PasteboardItem::Source {
    Fetch fetch;
    QMutex mutex;
    QHash<QString, std::optional<QByteArray>> fetched;

    // The lock is held across the fetch, so two threads asking for the same type run it once and
    // share the answer. The fetch must not ask this source again, as QMutex is not recursive.
    std::optional<QByteArray> get(const QString& type)
    {
        QMutexLocker lock(&mutex);
        if (auto it = fetched.constFind(type); it != fetched.constEnd())
            return *it;
        std::optional<QByteArray> data = fetch ? fetch(type) : std::nullopt;
        // A missing answer is stored too, so a fetch that gave nothing is not repeated.
        fetched.insert(type, data);
        return data;
    }
};

PasteboardItem::PasteboardItem(std::initializer_list<Representation> representations)
    : PasteboardItem(QList<Representation>(representations))
{
}

PasteboardItem::PasteboardItem(const QList<Representation>& representations)
{
    // Going through setData() drops empty types and lets a later duplicate replace the earlier
    // bytes.
    for (const auto& [type, data] : representations)
        setData(data, type);
}

PasteboardItem::PasteboardItem(const QStringList& types, Fetch fetch)
    : m_source(std::make_shared<Source>())
{
    m_source->fetch = std::move(fetch);
    for (const QString& type : types) {
        if (!type.isEmpty() && !m_types.contains(type))
            m_types.append(type);
    }
}

std::optional<QByteArray> PasteboardItem::data(const QString& type) const
{
    // Bytes set directly win over the source, so setData() on a promised type hides its fetch.
    for (const auto& [known, data] : m_known) {
        if (known == type)
            return data;
    }
    if (!m_source || !m_types.contains(type))
        return std::nullopt;
    return m_source->get(type);
}

void PasteboardItem::setData(const QByteArray& data, const QString& type)
{
    if (type.isEmpty())
        return;
    for (auto& [known, value] : m_known) {
        if (known == type) {
            value = data;
            return;
        }
    }
    m_known.append({type, data});
    if (!m_types.contains(type))
        m_types.append(type);
}

// Runs the fetches still outstanding. A type that yields no data is left out, so the result can be
// shorter than the type list.
QList<PasteboardItem::Representation> PasteboardItem::representations() const
{
    QList<Representation> result;
    for (const QString& type : m_types) {
        if (auto data = this->data(type))
            result.append({type, *data});
    }
    return result;
}

QStringList Pasteboard::types() const
{
    QStringList result;
    for (const PasteboardItem& item : items()) {
        for (const QString& type : item.types()) {
            if (!result.contains(type))
                result.append(type);
        }
    }
    return result;
}

std::optional<QString> Pasteboard::availableType(const QStringList& candidates) const
{
    const QStringList offered = types();
    // The caller's order decides, not the board's: candidates [b, a] against offered [a, b] give
    // b.
    for (const QString& candidate : candidates) {
        if (offered.contains(candidate))
            return candidate;
    }
    return std::nullopt;
}

std::optional<QByteArray> Pasteboard::data(const QString& type) const
{
    for (const PasteboardItem& item : items()) {
        // The first item offering the type settles the answer; if it yields nothing, later items
        // are not asked.
        if (item.hasType(type))
            return item.data(type);
    }
    return std::nullopt;
}

std::optional<QString> Pasteboard::string(const QString& type) const
{
    const auto bytes = data(type);
    if (!bytes)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(*bytes);
    // An error reported by the decoder gives none instead of text with replacement characters.
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Needs the actual bytes, so lazy types are fetched here. A type present in two items counts
// twice.
qint64 Pasteboard::totalDataSize() const
{
    qint64 total = 0;
    for (const PasteboardItem& item : items()) {
        for (const QString& type : item.types()) {
            if (auto bytes = item.data(type))
                total += bytes->size();
        }
    }
    return total;
}

QList<QUrl> Pasteboard::fileURLs() const
{
    QList<QUrl> result;
    for (const PasteboardItem& item : items()) {
        std::optional<QByteArray> bytes;
        if (item.hasType(PasteboardType::fileURL))
            bytes = item.data(PasteboardType::fileURL);
        // The general URL type is a fallback, used also when the file URL type is offered but
        // yields nothing.
        if (!bytes && item.hasType(PasteboardType::url))
            bytes = item.data(PasteboardType::url);
        if (!bytes)
            continue;
        const QUrl url(QString::fromUtf8(bytes->trimmed()), QUrl::StrictMode);
        // One bad entry empties the whole result, so callers never get a partial list. "/tmp/a"
        // fails here because it has no scheme.
        if (!url.isValid() || url.scheme().isEmpty())
            return {};
        result.append(url);
    }
    return result;
}

namespace {
std::atomic<Pasteboard*> g_general{nullptr};

Pasteboard& fallbackGeneral()
{
    static InProcessPasteboard board;
    return board;
}
} // namespace

int Pasteboard::addChangeObserver(ChangeObserver observer)
{
    // Ids only grow, so removing an observer does not free its id for another.
    m_changeObservers.emplace_back(++m_lastObserverId, std::move(observer));
    return m_lastObserverId;
}

void Pasteboard::removeChangeObserver(int id)
{
    std::erase_if(m_changeObservers, [id](const auto& entry) { return entry.first == id; });
}

void Pasteboard::announceChange() const
{
    // A copy: an observer may remove itself.
    const auto observers = m_changeObservers;
    // An observer removed during the round is still called in it, and one added waits for the next
    // change.
    for (const auto& [id, observer] : observers)
        observer();
}

Pasteboard& Pasteboard::general()
{
    Pasteboard* board = g_general.load(std::memory_order_acquire);
    return board ? *board : fallbackGeneral();
}

// The board is not owned and must outlive its use through general(). Null brings the in-process
// fallback back.
void Pasteboard::setGeneral(Pasteboard* board)
{
    g_general.store(board, std::memory_order_release);
}

// Creates the board on first request and returns the same one for that name afterwards. The lock
// covers the lookup and creation, not later use of the board.
Pasteboard& Pasteboard::named(const QString& name)
{
    static QMutex mutex;
    static std::map<QString, std::unique_ptr<InProcessPasteboard>> boards;
    QMutexLocker lock(&mutex);
    auto& board = boards[name];
    if (!board)
        board = std::make_unique<InProcessPasteboard>();
    return *board;
}

} // namespace tarnwick
