#pragma once

#include "app/data/FetchRequest.h"
#include "app/data/ObjectID.h"

#include <QByteArray>
#include <QSet>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

namespace tarnwick {

class SqliteConnection;

// The saved items' folded text and title, kept in memory with the few
// attributes that list and search predicates test (removedFromAll, list,
// timestamp, appBundleID, baseUniformType, secondaryUniformType), ordered by
// timestamp. Searching it costs a scan of that text, not of the table.
// Contexts still overlay their own unsaved changes on what it answers.
// Only the first `keptTextBytes` of each folded text are kept, so memory
// follows the number of items, not the size of what was copied; an item
// whose kept text cannot decide a search comes back marked for the
// database to decide.
class PasteItemSearchIndex {
public:
    static constexpr qsizetype keptTextBytes = 2048;

    PasteItemSearchIndex();
    ~PasteItemSearchIndex();

    // Whether the predicate and order can be answered here.
    static bool supports(const FetchRequest& request);

    bool isReady() const { return m_ready.load(); }
    // Loads every saved item; commits made meanwhile are replayed after.
    bool build(SqliteConnection& connection);
    // A build in progress gives up (the store is closing).
    void cancelBuild() { m_cancel = true; }
    bool isCancelled() const { return m_cancel.load(); }

    struct Hit {
        qint64 id;
        bool hasTimestamp;
        qint64 timestamp;
        bool undecided; // matches only if the whole text does
    };
    // Saved items matching the request, in its order (offset and limit not applied).
    std::vector<Hit> run(const FetchRequest& request) const;

    // One committed change of an item: field index and value, as the save wrote them.
    struct Change {
        qint64 id = 0;
        bool deleted = false;
        bool inserted = false;
        std::vector<std::pair<int, QVariant>> fields;
    };
    void apply(qint64 transaction, const std::vector<Change>& changes);

    struct Slot;

private:
    void applyLocked(const std::vector<Change>& changes);
    quint32 slotFor(qint64 id, bool create);
    void place(quint32 slot);
    void unplace(quint32 slot);
    void setText(Slot& slot, int which, const QByteArray& cd, const QByteArray& c);
    quint32 intern(const QByteArray& bytes);
    void compactIfWasteful();

    mutable std::shared_mutex m_lock;
    std::atomic<bool> m_ready{false};
    std::atomic<bool> m_cancel{false};
    bool m_building = false;
    std::vector<std::pair<qint64, std::vector<Change>>> m_backlog; // commits during a build

    std::vector<Slot> m_slots;                 // contiguous, so a scan streams through memory
    std::vector<quint32> m_freeSlots;
    std::unordered_map<qint64, quint32> m_slotOf;
    std::vector<quint32> m_ordered;            // live slots by (timestamp, id), items without timestamp first
    // Folded texts back to back, one arena per form (text [cd], text [c],
    // title [cd], title [c]) so a search streams through just the one it reads.
    std::array<std::vector<char>, 4> m_arenas;
    std::array<qint64, 4> m_garbage{};         // arena bytes no slot uses any more
    QHash<QByteArray, quint32> m_internedIds;  // short repeated strings (bundle ids, types) by number
    std::vector<QByteArray> m_interned;        // number - 1 -> bytes
};

} // namespace tarnwick
