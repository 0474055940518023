/*
 * Answers paste item searches from memory. build loads the rows into slots and shared byte arenas,
 * apply brings them up to date with later commits, and run turns a predicate into a Node tree and
 * tests the slots in timestamp order. supports has to accept a request before run gets it, because
 * run does not check key paths or value types again. m_lock guards the shared state: build and
 * apply change it under an exclusive hold, run reads it under a shared one. Long texts are kept
 * only in part, so a hit can be marked undecided.
 */
#include "app/data/PasteItemSearchIndex.h"

#include "app/data/EntitySqlMapping.h"
#include "app/data/PasteItem.h"
#include "app/data/SqliteConnection.h"

#include <QDateTime>

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarnwick {

namespace {

enum class Column { TextCD, TextC, TitleCD, TitleC, RemovedFromAll, Timestamp, List, AppBundleID, BaseType, SecondaryType };

// When ok is false, column holds just its default and must not be used.
struct Resolved {
    bool ok = false;
    Column column = Column::TextCD;
};

// Two folded forms are kept per text: without case and diacritics, and without case alone. A
// search that respects case has no matching form and is refused.
Resolved textColumn(const QString& keyPath, StringOptions options)
{
    const bool text = keyPath == QLatin1String("text");
    if (!text && keyPath != QLatin1String("title"))
        return {};
    if (options.caseInsensitive && options.diacriticInsensitive)
        return {true, text ? Column::TextCD : Column::TitleCD};
    if (options.caseInsensitive && !options.diacriticInsensitive)
        return {true, text ? Column::TextC : Column::TitleC};
    return {};
}

// A key path missing here makes the whole request unsupported. A new one also needs a Column, a
// place in Slot, loading in both build and applyLocked, and a case in numberOf and evaluateNode.
Resolved scalarColumn(const QString& keyPath)
{
    if (keyPath == QLatin1String("removedFromAll"))
        return {true, Column::RemovedFromAll};
    if (keyPath == QLatin1String("timestamp"))
        return {true, Column::Timestamp};
    if (keyPath == QLatin1String("list"))
        return {true, Column::List};
    if (keyPath == QLatin1String("appBundleID"))
        return {true, Column::AppBundleID};
    if (keyPath == QLatin1String("baseUniformType"))
        return {true, Column::BaseType};
    if (keyPath == QLatin1String("secondaryUniformType"))
        return {true, Column::SecondaryType};
    return {};
}

bool isString(Column column)
{
    return column == Column::AppBundleID || column == Column::BaseType || column == Column::SecondaryType;
}

// "Not set" as predicates see it: a null variant, an empty id, a date that is no date.
bool isUnset(const Value& value)
{
    if (!value.isValid() || value.isNull())
        return true;
    if (value.metaType() == QMetaType::fromType<ObjectID>())
        return value.value<ObjectID>().isNull();
    if (value.metaType().id() == QMetaType::QDateTime)
        return !value.toDateTime().isValid();
    return false;
}

// Whether a value can be compared with a column here exactly as SQL and
// in-memory evaluation compare it.
bool valueFits(Column column, const Value& value)
{
    // An unset value fits any column: evaluation then only asks whether the attribute is set and
    // compares no number.
    if (isUnset(value))
        return true;
    switch (column) {
    case Column::RemovedFromAll:
        // Integers are taken as they are, so a comparison with 2 equals neither false (0) nor true
        // (1).
        switch (value.metaType().id()) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            return true;
        default:
            return false;
        }
    case Column::Timestamp:
        return value.metaType().id() == QMetaType::QDateTime && value.toDateTime().isValid();
    case Column::List:
        // A slot keeps only the row of its list. Without the entity check, the id of application 5
        // would match items in list 5.
        return value.metaType() == QMetaType::fromType<ObjectID>() && value.value<ObjectID>().entity() == EntityKind::PasteList;
    default:
        return isString(column) && value.metaType().id() == QMetaType::QString;
    }
}

bool supportedPredicate(const Predicate& predicate)
{
    switch (predicate.kind()) {
    case Predicate::Kind::True:
    case Predicate::Kind::False:
        return true;
    case Predicate::Kind::And:
    case Predicate::Kind::Or:
    case Predicate::Kind::Not:
        // One unsupported part refuses the whole tree, since run cannot leave a part unanswered.
        for (const Predicate& part : predicate.parts()) {
            if (!supportedPredicate(part))
                return false;
        }
        return true;
    case Predicate::Kind::Contains:
    case Predicate::Kind::BeginsWith:
        return textColumn(predicate.keyPath(), predicate.options()).ok;
    case Predicate::Kind::Compare: {
        const Resolved resolved = scalarColumn(predicate.keyPath());
        if (!resolved.ok || !valueFits(resolved.column, predicate.value()))
            return false;
        // Order comparisons only where both sides order numbers.
        const bool equality = predicate.op() == CompareOp::Equal || predicate.op() == CompareOp::NotEqual;
        // Strings are compared by their interned numbers, which follow the order of first
        // appearance and not the alphabet, so only equality has a meaning for them.
        return equality || resolved.column == Column::Timestamp;
    }
    case Predicate::Kind::In: {
        const Resolved resolved = scalarColumn(predicate.keyPath());
        if (!resolved.ok || resolved.column == Column::Timestamp)
            return false;
        for (const Value& value : predicate.values()) {
            if (!valueFits(resolved.column, value))
                return false;
        }
        return true;
    }
    }
    return false;
}


// The two highest values are markers in textOffset, so real offsets have to stay below them.
// slotFor also returns noText when an id has no slot.
constexpr quint32 noText = 0xFFFFFFFFu;
constexpr quint32 sameAsFolded = 0xFFFFFFFEu; // the case-only form equals the [cd] form
constexpr quint32 noString = 0;         // interned number of "not set"
// It differs from noString on purpose: "not equal" to a string that no item has must hold for
// items with a value and fail for those without one.
constexpr quint32 unknownString = 0xFFFFFFFFu; // a value no item has

// The case-only form sits right after its [cd] form. setText and evaluateNode rely on this when
// they add or subtract one.
int textSlotOf(Column column)
{
    switch (column) {
    case Column::TextCD:
        return 0;
    case Column::TextC:
        return 1;
    case Column::TitleCD:
        return 2;
    default:
        return 3;
    }
}

// The numbering has to match the order in which build reads the three string columns and the
// indexes applyLocked writes.
int stringSlotOf(Column column)
{
    switch (column) {
    case Column::AppBundleID:
        return 0;
    case Column::BaseType:
        return 1;
    default:
        return 2;
    }
}

// Rough frequency of a byte in folded text (higher: more common).
int commonness(unsigned char byte)
{
    static const char* const frequent = "etaoinsrhldcumfpgwybvkxjqz";
    // The place in the list sets the score: "e" at 0 gives 200, "z" at 25 gives 100. Digits, at
    // 60, therefore count as rarer than any letter.
    if (byte >= 'a' && byte <= 'z')
        return 200 - int(std::strchr(frequent, byte) - frequent) * 4;
    if (byte == ' ')
        return 255;
    if (byte >= '0' && byte <= '9')
        return 60;
    if (byte >= 0x80 && byte <= 0xBF)
        return 90; // continuation bytes of accented letters
    if (byte == 0xC3 || byte == 0xC5)
        return 110;
    return 40;
}

// The two needle positions whose bytes are least likely in text.
struct RarePair {
    int first = 0;
    int second = 0;
};

// The choice affects speed only. containsBytes compares the whole needle before it answers true,
// so a poor guess costs time but not correctness.
RarePair rarePairOf(const QByteArray& needle)
{
    RarePair pair;
    for (int i = 1; i < needle.size(); ++i) {
        if (commonness(uchar(needle[i])) < commonness(uchar(needle[pair.first])))
            pair.first = i;
    }
    // Starts the second position away from the first. For "quiz", z scores 100 and q 104, which
    // gives first = 3 and second = 0. A needle of one byte has 0 for both.
    pair.second = pair.first == 0 ? qMin<int>(1, int(needle.size()) - 1) : 0;
    for (int i = 0; i < needle.size(); ++i) {
        // Positions that repeat the first rare byte are passed over, as testing the same byte
        // again rules out little. A needle such as "aa" still ends up with two equal bytes from
        // the starting choice.
        if (i != pair.first && needle[i] != needle[pair.first]
            && commonness(uchar(needle[i])) < commonness(uchar(needle[pair.second])))
            pair.second = i;
    }
    return pair;
}

// The rare positions are used as offsets without a check, so they must come from rarePairOf for
// this same needle.
bool containsBytes(const char* haystack, quint32 size, const QByteArray& needle, RarePair rare)
{
    const qsizetype length = needle.size();
    if (length == 0)
        return true;
    if (qsizetype(size) < length)
        return false;
#if defined(__SSE2__)
    if (length >= 2) {
        // Sixteen candidate starts at a time: both rare bytes must sit where the needle has them.
        const __m128i first = _mm_set1_epi8(needle[rare.first]);
        const __m128i second = _mm_set1_epi8(needle[rare.second]);
        const qsizetype starts = qsizetype(size) - length + 1; // valid start positions
        const qsizetype reach = qMax(rare.first, rare.second);
        qsizetype position = 0;
        // A block is read only if all sixteen starts are valid and both loads stay inside the
        // haystack. With 40 bytes and a needle of 4 there are 37 starts: blocks at 0 and 16, then
        // 32 to 36 one by one below.
        for (; position + 16 <= starts && position + 16 + reach <= qsizetype(size); position += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(haystack + position + rare.first));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(haystack + position + rare.second));
            // Bit k is set when start position + k has both rare bytes in place; only those starts
            // are compared in full.
            unsigned mask = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, second))));
            while (mask) {
                const qsizetype start = position + __builtin_ctz(mask);
                if (std::memcmp(haystack + start, needle.constData(), size_t(length)) == 0)
                    return true;
                // Clears the lowest set bit, 1010 becomes 1000, so the next round takes the next
                // candidate.
                mask &= mask - 1;
            }
        }
        // The remaining starts, fewer than sixteen of them unless the haystack is too short for a
        // block, get the same test singly.
        for (; position < starts; ++position) {
            if (haystack[position + rare.first] == needle[rare.first] && haystack[position + rare.second] == needle[rare.second]
                && std::memcmp(haystack + position, needle.constData(), size_t(length)) == 0)
                return true;
        }
        return false;
    }
#endif
    // Reached by needles of one byte, and by all other needles where SSE2 is not available.
    const int rareOffset = rare.first;
    const char rareByte = needle[rareOffset];
    // Candidates come from memchr on the needle's rarest byte, then are compared whole.
    const char* from = haystack + rareOffset;
    // The last address at which the rare byte can belong to a full match. With 10 bytes, a needle
    // of 3 and rare offset 2 the search covers 2 to 9, so a start lies between 0 and 7 and the
    // comparison stays in range.
    const char* const last = haystack + (qsizetype(size) - length) + rareOffset;
    while (from <= last) {
        const void* hit = std::memchr(from, rareByte, size_t(last - from + 1));
        if (!hit)
            return false;
        const char* start = static_cast<const char*>(hit) - rareOffset;
        if (std::memcmp(start, needle.constData(), size_t(length)) == 0)
            return true;
        from = static_cast<const char*>(hit) + 1;
    }
    return false;
}

bool compareNumbers(qint64 a, qint64 b, CompareOp op)
{
    bool result = false;
    switch (op) {
    case CompareOp::Equal:
        result = a == b;
        break;
    case CompareOp::NotEqual:
        result = a != b;
        break;
    case CompareOp::Less:
        result = a < b;
        break;
    case CompareOp::LessOrEqual:
        result = a <= b;
        break;
    case CompareOp::Greater:
        result = a > b;
        break;
    case CompareOp::GreaterOrEqual:
        result = a >= b;
        break;
    }
    return result;
}

} // namespace

// The searchable state of one item. Texts live in the arenas and are reached by offset and length,
// strings are interned numbers, so a slot has a fixed size and owns no memory of its own.
struct PasteItemSearchIndex::Slot {
    qint64 id = 0;
    qint64 timestamp = 0;
    qint64 list = 0; // 0: none
    quint32 textOffset[4] = {noText, noText, noText, noText}; // text [cd], text [c], title [cd], title [c]
    quint32 textLength[4] = {0, 0, 0, 0};
    quint32 strings[3] = {noString, noString, noString};      // appBundleID, baseUniformType, secondaryUniformType
    quint8 cut = 0; // bit k: text k is longer than what is kept
    bool hasTimestamp = false;
    bool removedFromAll = false;
    bool live = false;
};

namespace {

using Slot = PasteItemSearchIndex::Slot;

// Items without a timestamp come first, and the id breaks ties. As ids are unique, no two placed
// slots are equal, which lets unplace find exactly the one it looks for.
bool slotBefore(const Slot& a, const Slot& b)
{
    if (a.hasTimestamp != b.hasTimestamp)
        return !a.hasTimestamp;
    if (a.timestamp != b.timestamp)
        return a.timestamp < b.timestamp;
    return a.id < b.id;
}

// A predicate prepared for scanning: needles folded, strings turned into numbers.
struct Node {
    Predicate::Kind kind = Predicate::Kind::True;
    Column column = Column::TextCD;
    CompareOp op = CompareOp::Equal;
    bool nullValue = false;   // Compare with "not set"
    bool matchesUnset = false; // In with "not set" among its values
    // Its meaning follows the column: 0 or 1 for a flag, milliseconds since the epoch, a list row,
    // or an interned string number.
    qint64 number = 0;
    QByteArray bytes;
    RarePair rare;
    std::vector<qint64> numbers;
    std::vector<Node> parts;
};

using Arenas = std::array<const char*, 4>;

// The predicates are two-valued: a test on an attribute that is not set is
// false, and Not negates that answer. Here a text test on a text cut short
// can also be undecided; And, Or and Not carry that through, so an item is
// undecided only when the whole text could change the answer.
enum class Truth : quint8 { False, True, Undecided };

Truth truth(bool value)
{
    return value ? Truth::True : Truth::False;
}

Truth evaluateNode(const Node& node, const Slot& slot, const Arenas& arena)
{
    switch (node.kind) {
    case Predicate::Kind::True:
        return Truth::True;
    case Predicate::Kind::False:
        return Truth::False;
    case Predicate::Kind::And: {
        Truth result = Truth::True;
        for (const Node& part : node.parts) {
            const Truth t = evaluateNode(part, slot, arena);
            if (t == Truth::False)
                return Truth::False;
            // Undecided is remembered but does not end the loop, because a later False still
            // settles the whole And: a cut text combined with a failing flag test gives False.
            if (t == Truth::Undecided)
                result = Truth::Undecided;
        }
        return result;
    }
    case Predicate::Kind::Or: {
        Truth result = Truth::False;
        for (const Node& part : node.parts) {
            const Truth t = evaluateNode(part, slot, arena);
            if (t == Truth::True)
                return Truth::True;
            // The mirror image of And: a later True still wins over an undecided part.
            if (t == Truth::Undecided)
                result = Truth::Undecided;
        }
        return result;
    }
    case Predicate::Kind::Not: {
        if (node.parts.empty())
            return Truth::True;
        const Truth t = evaluateNode(node.parts.front(), slot, arena);
        // The negation of an open answer is just as open, so Undecided passes through unchanged.
        return t == Truth::Undecided ? t : truth(t == Truth::False);
    }
    case Predicate::Kind::Contains:
    case Predicate::Kind::BeginsWith: {
        // An empty needle matches no item. The test has to come first, since containsBytes would
        // answer true for it.
        if (node.bytes.isEmpty())
            return Truth::False;
        int which = textSlotOf(node.column);
        // Only the [cd] form was stored, so offset, length, cut bit and arena must all be taken
        // from the slot before this one.
        if (slot.textOffset[which] == sameAsFolded)
            --which;
        if (slot.textOffset[which] == noText)
            return Truth::False;
        const char* text = arena[size_t(which)] + slot.textOffset[which];
        const quint32 length = slot.textLength[which];
        const bool cut = (slot.cut >> which) & 1;
        if (node.kind == Predicate::Kind::Contains) {
            if (containsBytes(text, length, node.bytes, node.rare))
                return Truth::True;
            // A miss in the kept part says nothing about the part that was dropped.
            return cut ? Truth::Undecided : Truth::False;
        }
        // Compares as far as both sides reach. If "hel" is stored and "hello" is asked for, the
        // three bytes agree but the needle is longer: undecided for a cut text, False for a
        // complete one.
        const qsizetype compared = std::min(qsizetype(length), node.bytes.size());
        if (std::memcmp(text, node.bytes.constData(), size_t(compared)) != 0)
            return Truth::False;
        if (compared == node.bytes.size())
            return Truth::True;
        return cut ? Truth::Undecided : Truth::False;
    }
    case Predicate::Kind::Compare:
    case Predicate::Kind::In: {
        qint64 value = 0;
        bool set = true;
        switch (node.column) {
        case Column::RemovedFromAll:
            value = slot.removedFromAll ? 1 : 0;
            break;
        case Column::Timestamp:
            value = slot.timestamp;
            set = slot.hasTimestamp;
            break;
        case Column::List:
            value = slot.list;
            set = slot.list != 0;
            break;
        default:
            value = slot.strings[stringSlotOf(node.column)];
            set = value != noString;
            break;
        }
        if (node.kind == Predicate::Kind::In) {
            // An unset attribute matches only through an unset value in the list; its placeholder
            // number 0 is not compared.
            if (!set)
                return truth(node.matchesUnset);
            for (qint64 candidate : node.numbers) {
                if (candidate == value)
                    return Truth::True;
            }
            return Truth::False;
        }
        if (node.nullValue) {
            if (node.op == CompareOp::Equal)
                return truth(!set);
            if (node.op == CompareOp::NotEqual)
                return truth(set);
            // Nothing is less or greater than "not set", so order comparisons with it are false.
            return Truth::False;
        }
        // The set test matters because an unset attribute holds 0, which would otherwise pass as
        // an early date. It also makes "not equal" false for unset attributes.
        return truth(set && compareNumbers(value, node.number, node.op));
    }
    }
    return Truth::False;
}

} // namespace

PasteItemSearchIndex::PasteItemSearchIndex() = default;
PasteItemSearchIndex::~PasteItemSearchIndex() = default;

bool PasteItemSearchIndex::supports(const FetchRequest& request)
{
    if (request.entity != EntityKind::PasteItem)
        return false;
    // The slots are ordered by timestamp and hits can be sorted by id, so these are the two orders
    // on offer: one timestamp descriptor, or none.
    if (request.sortDescriptors.size() > 1
        || (request.sortDescriptors.size() == 1 && request.sortDescriptors.first().keyPath != QLatin1String("timestamp")))
        return false;
    return supportedPredicate(request.predicate);
}

// Gives equal byte strings the same number, so the scan compares integers. Entries are not removed
// one by one, which keeps the numbers held by slots valid.
quint32 PasteItemSearchIndex::intern(const QByteArray& bytes)
{
    if (bytes.isNull())
        return noString;
    const auto found = m_internedIds.constFind(bytes);
    if (found != m_internedIds.constEnd())
        return *found;
    m_interned.push_back(bytes);
    // Taken after the push, so the first string gets 1 and 0 stays free for noString.
    const quint32 number = quint32(m_interned.size());
    m_internedIds.insert(bytes, number);
    return number;
}

void PasteItemSearchIndex::setText(Slot& slot, int which, const QByteArray& cd, const QByteArray& c)
{
    // which: 0 text, 2 title.
    for (int k = which; k < which + 2; ++k) {
        // The old bytes stay in the arena and are only counted as garbage for compactIfWasteful.
        // Both forms are released before new ones are added, and with them their cut bits.
        if (slot.textOffset[k] != noText && slot.textOffset[k] != sameAsFolded)
            m_garbage[size_t(k)] += slot.textLength[k];
        slot.textOffset[k] = noText;
        slot.textLength[k] = 0;
        slot.cut &= quint8(~(1u << k));
    }
    if (cd.isNull())
        return;
    auto append = [this, &slot](int k, const QByteArray& bytes) {
        // Cut on a character boundary, so a kept prefix never ends in half a character.
        qsizetype size = bytes.size();
        if (size > keptTextBytes) {
            size = keptTextBytes;
            // Steps back over UTF-8 continuation bytes. If the limit falls between the two bytes
            // of "é", the size shrinks by one and the whole letter is left out.
            while (size > 0 && (uchar(bytes[size]) & 0xC0) == 0x80)
                --size;
            slot.cut |= quint8(1u << k);
        }
        std::vector<char>& arena = m_arenas[size_t(k)];
        // An offset and not a pointer is kept, because the insert below may move the arena.
        const quint32 offset = quint32(arena.size());
        arena.insert(arena.end(), bytes.constData(), bytes.constData() + size);
        slot.textLength[k] = quint32(size);
        return offset;
    };
    slot.textOffset[which] = append(which, cd);
    // Text without diacritics folds to the same bytes both ways, so it is stored once and the
    // second form just refers to the first.
    if (c == cd) {
        slot.textOffset[which + 1] = sameAsFolded;
    } else {
        slot.textOffset[which + 1] = append(which + 1, c);
    }
}

void PasteItemSearchIndex::compactIfWasteful()
{
    for (int k = 0; k < 4; ++k) {
        std::vector<char>& old = m_arenas[size_t(k)];
        // An arena is rewritten when its garbage is at least 1 MiB and also at least half of it:
        // 1.5 MiB out of 3 qualifies, 1 MiB out of 3 does not.
        if (m_garbage[size_t(k)] < (1 << 20) || m_garbage[size_t(k)] * 2 < qint64(old.size()))
            continue;
        std::vector<char> arena;
        arena.reserve(old.size() - size_t(m_garbage[size_t(k)]));
        // Finds the live texts through m_ordered, so each live slot must be placed by now. One
        // left out would keep an offset into the arena that is about to be replaced.
        for (quint32 index : m_ordered) {
            Slot& slot = m_slots[index];
            if (slot.textOffset[k] == noText || slot.textOffset[k] == sameAsFolded)
                continue;
            const quint32 offset = quint32(arena.size());
            const char* from = old.data() + slot.textOffset[k];
            arena.insert(arena.end(), from, from + slot.textLength[k]);
            slot.textOffset[k] = offset;
        }
        old = std::move(arena);
        m_garbage[size_t(k)] = 0;
    }
}

quint32 PasteItemSearchIndex::slotFor(qint64 id, bool create)
{
    const auto found = m_slotOf.find(id);
    if (found != m_slotOf.end())
        return found->second;
    if (!create)
        return noText;
    quint32 index;
    if (!m_freeSlots.empty()) {
        index = m_freeSlots.back();
        m_freeSlots.pop_back();
        // Resets the reused slot, so flags, strings and text marks of the deleted item cannot show
        // up in the new one.
        m_slots[index] = Slot();
    } else {
        // Growing the vector can move all slots, so a Slot reference taken before a creating call
        // must not be used after it.
        index = quint32(m_slots.size());
        m_slots.emplace_back();
    }
    m_slots[index].id = id;
    m_slots[index].live = true;
    m_slotOf.emplace(id, index);
    return index;
}

// Timestamp and id must have their final values here, as they decide the position.
void PasteItemSearchIndex::place(quint32 index)
{
    const auto at = std::lower_bound(m_ordered.begin(), m_ordered.end(), index,
                                     [this](quint32 a, quint32 b) { return slotBefore(m_slots[a], m_slots[b]); });
    m_ordered.insert(at, index);
}

// Has to run before the timestamp changes. The search uses the slot's current values, and with a
// new timestamp it would look in the wrong place and leave the old entry behind.
void PasteItemSearchIndex::unplace(quint32 index)
{
    const auto at = std::lower_bound(m_ordered.begin(), m_ordered.end(), index,
                                     [this](quint32 a, quint32 b) { return slotBefore(m_slots[a], m_slots[b]); });
    if (at != m_ordered.end() && *at == index)
        m_ordered.erase(at);
}

// Returns true if the index is ready and false if another build is still running or this one
// fails. The lock is held only at the start and for the swap, so commits are not held up while the
// rows are read.
bool PasteItemSearchIndex::build(SqliteConnection& connection)
{
    {
        std::unique_lock lock(m_lock);
        if (m_ready || m_building)
            return m_ready;
        // From here on apply puts commits into the backlog.
        m_building = true;
        m_backlog.clear();
    }
    // Built aside, then swapped in with the commits made meanwhile.
    PasteItemSearchIndex fresh;
    qint64 snapshot = 0;
    bool ok = true;
    {
        // The sequence number and the rows are read in one read transaction, so the number tells
        // which commits the rows already contain. If the table has no such entry, it stays 0.
        SqliteReadTransaction read(connection);
        SqliteQuery sequence(connection, QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = 'HistoryTransaction'"));
        if (sequence.next())
            snapshot = sequence.intValue(0);
        SqliteQuery rows(connection, QStringLiteral(
                                         "SELECT id, \"timestamp\", \"removedFromAll\", \"list\", \"appBundleID\", \"baseUniformType\", "
                                         "\"secondaryUniformType\", \"textFoldCD\", \"textFoldC\", \"titleFoldCD\", \"titleFoldC\" "
                                         "FROM \"PasteItem\" ORDER BY \"timestamp\", id"));
        while (rows.next()) {
            // Checked per row so that a long load can be given up early; a cancelled build counts
            // as failed.
            if (m_cancel.load(std::memory_order_relaxed)) {
                ok = false;
                break;
            }
            const quint32 index = fresh.slotFor(rows.intValue(0), true);
            Slot& slot = fresh.m_slots[index];
            slot.hasTimestamp = !rows.isNull(1);
            slot.timestamp = rows.intValue(1);
            slot.removedFromAll = rows.intValue(2) != 0;
            slot.list = rows.isNull(3) ? 0 : rows.intValue(3);
            // Columns 4 to 6, in the slot order of stringSlotOf.
            for (int k = 0; k < 3; ++k)
                slot.strings[k] = fresh.intern(rows.textBytes(4 + k));
            // The table already holds the folded forms, so nothing has to be folded while loading.
            fresh.setText(slot, 0, rows.textBytes(7), rows.textBytes(8));
            fresh.setText(slot, 2, rows.textBytes(9), rows.textBytes(10));
            fresh.m_ordered.push_back(index);
        }
        // The loop also ends on a read error, and a partial load must not be taken for a complete
        // one.
        ok = ok && rows.ok();
    }
    // Rows were appended without place, so they are sorted once here. It must be the same order
    // that place and unplace search by.
    std::sort(fresh.m_ordered.begin(), fresh.m_ordered.end(),
              [&fresh](quint32 a, quint32 b) { return slotBefore(fresh.m_slots[a], fresh.m_slots[b]); });

    std::unique_lock lock(m_lock);
    m_building = false;
    // The index stays not ready and the backlog is dropped; a later build reads those commits from
    // the store.
    if (!ok) {
        m_backlog.clear();
        return false;
    }
    m_slots = std::move(fresh.m_slots);
    m_freeSlots = std::move(fresh.m_freeSlots);
    m_slotOf = std::move(fresh.m_slotOf);
    m_ordered = std::move(fresh.m_ordered);
    m_arenas = std::move(fresh.m_arenas);
    m_garbage = fresh.m_garbage;
    m_internedIds = std::move(fresh.m_internedIds);
    m_interned = std::move(fresh.m_interned);
    for (const auto& [transaction, changes] : m_backlog) {
        // Commits up to the snapshot are in the rows already. With a snapshot of 7, transaction 7
        // is skipped and 8 is applied.
        if (transaction > snapshot)
            applyLocked(changes);
    }
    m_backlog.clear();
    // Set under the same hold of the lock as the replay, so no commit can slip in between backlog
    // and finished index.
    m_ready = true;
    return true;
}

void PasteItemSearchIndex::apply(qint64 transaction, const std::vector<Change>& changes)
{
    if (changes.empty())
        return;
    std::unique_lock lock(m_lock);
    // While a build runs, the commit is only copied to the backlog. Before any build it is
    // dropped, because build will read it from the store.
    if (m_building) {
        m_backlog.emplace_back(transaction, changes);
        return;
    }
    if (m_ready)
        applyLocked(changes);
}

// Needs m_lock held exclusively, as it moves slots, arenas and the order.
void PasteItemSearchIndex::applyLocked(const std::vector<Change>& changes)
{
    const EntityTable& table = EntityTable::forKind(EntityKind::PasteItem);
    for (const Change& change : changes) {
        const quint32 existing = slotFor(change.id, false);
        if (change.deleted) {
            if (existing != noText) {
                Slot& slot = m_slots[existing];
                // The slot leaves the order first. Clearing both texts then adds their bytes to
                // the garbage count, and the slot can be reused.
                unplace(existing);
                setText(slot, 0, QByteArray(), QByteArray());
                setText(slot, 2, QByteArray(), QByteArray());
                slot.live = false;
                m_slotOf.erase(change.id);
                m_freeSlots.push_back(existing);
            }
            continue;
        }
        // A change for an id without a slot is applied only if it is an insert.
        if (existing == noText && !change.inserted)
            continue;
        const quint32 index = existing == noText ? slotFor(change.id, true) : existing;
        // Taken out before the fields change, since unplace searches by the old timestamp; place
        // puts it back afterwards. A new slot is not in the order yet.
        if (existing != noText)
            unplace(index);
        for (const auto& [field, value] : change.fields) {
            Slot& slot = m_slots[index];
            const QString key = table.isRelationshipField(field) ? table.relationshipOfField(field).name
                                                                 : table.entity().attributes()[field].name;
            if (key == QLatin1String("timestamp")) {
                slot.hasTimestamp = !isUnset(value);
                // Milliseconds since the epoch, the same unit that run uses for the values it
                // compares with.
                slot.timestamp = isUnset(value) ? 0 : value.toDateTime().toMSecsSinceEpoch();
            } else if (key == QLatin1String("removedFromAll")) {
                slot.removedFromAll = value.toBool();
            } else if (key == QLatin1String("list")) {
                slot.list = isUnset(value) ? 0 : value.value<ObjectID>().row();
            } else if (key == QLatin1String("appBundleID")) {
                slot.strings[0] = intern(isUnset(value) ? QByteArray() : value.toString().toUtf8());
            } else if (key == QLatin1String("baseUniformType")) {
                slot.strings[1] = intern(isUnset(value) ? QByteArray() : value.toString().toUtf8());
            } else if (key == QLatin1String("secondaryUniformType")) {
                slot.strings[2] = intern(isUnset(value) ? QByteArray() : value.toString().toUtf8());
            } else if (key == QLatin1String("text") || key == QLatin1String("title")) {
                QByteArray cd, c;
                if (!isUnset(value)) {
                    // Folded with the same function and options as the needles in run, so a search
                    // can compare plain bytes.
                    cd = foldText(value.toString(), StringOptions{true, true}).toUtf8();
                    c = foldText(value.toString(), StringOptions{true, false}).toUtf8();
                }
                setText(slot, key == QLatin1String("text") ? 0 : 2, cd, c);
            }
        }
        place(index);
    }
    // Comes after the loop because compaction needs all live slots back in the order.
    compactIfWasteful();
}

// Collects the slots that match or may match. From the request it reads only the predicate and the
// sort order.
std::vector<PasteItemSearchIndex::Hit> PasteItemSearchIndex::run(const FetchRequest& request) const
{
    std::vector<Hit> hits;
    std::shared_lock lock(m_lock);
    const std::function<Node(const Predicate&)> prepare = [&](const Predicate& predicate) {
        Node node;
        node.kind = predicate.kind();
        auto stringNumber = [this](const Value& value) -> qint64 {
            // Only looks the string up. Interning it would change the index, and run holds just a
            // shared lock.
            const auto found = m_internedIds.constFind(value.toString().toUtf8());
            return found == m_internedIds.constEnd() ? qint64(unknownString) : qint64(*found);
        };
        auto numberOf = [&](Column column, const Value& value) -> qint64 {
            switch (column) {
            case Column::RemovedFromAll:
                return value.metaType().id() == QMetaType::Bool ? (value.toBool() ? 1 : 0) : value.toLongLong();
            case Column::Timestamp:
                return value.toDateTime().toMSecsSinceEpoch();
            case Column::List:
                return value.value<ObjectID>().row();
            default:
                return stringNumber(value);
            }
        };
        switch (predicate.kind()) {
        case Predicate::Kind::True:
        case Predicate::Kind::False:
            break;
        case Predicate::Kind::And:
        case Predicate::Kind::Or:
        case Predicate::Kind::Not:
            for (const Predicate& part : predicate.parts())
                node.parts.push_back(prepare(part));
            break;
        case Predicate::Kind::Contains:
        case Predicate::Kind::BeginsWith:
            node.column = textColumn(predicate.keyPath(), predicate.options()).column;
            // Folded with the options of the predicate, which are the ones textColumn used to pick
            // the stored form.
            node.bytes = predicate.text().isEmpty() ? QByteArray() : foldText(predicate.text(), predicate.options()).toUtf8();
            if (!node.bytes.isEmpty())
                node.rare = rarePairOf(node.bytes);
            break;
        case Predicate::Kind::Compare:
            node.column = scalarColumn(predicate.keyPath()).column;
            node.op = predicate.op();
            node.nullValue = isUnset(predicate.value());
            if (!node.nullValue)
                node.number = numberOf(node.column, predicate.value());
            break;
        case Predicate::Kind::In:
            node.column = scalarColumn(predicate.keyPath()).column;
            for (const Value& value : predicate.values()) {
                // Unset values become a flag, as they have no number to compare with.
                if (isUnset(value))
                    node.matchesUnset = true;
                else
                    node.numbers.push_back(numberOf(node.column, value));
            }
            break;
        }
        return node;
    };
    // Prepared once under the lock, so the interned numbers belong to the same state as the slots
    // scanned below.
    const Node root = prepare(request.predicate);
    // These pointers hold only while the lock is held, because apply may move or replace an arena.
    const Arenas arena{m_arenas[0].data(), m_arenas[1].data(), m_arenas[2].data(), m_arenas[3].data()};
    for (quint32 index : m_ordered) {
        const Slot& slot = m_slots[index];
        const Truth t = evaluateNode(root, slot, arena);
        // Undecided slots are returned as well, with the last field set, so they can be checked
        // against the whole text.
        if (t != Truth::False)
            hits.push_back(Hit{slot.id, slot.hasTimestamp, slot.timestamp, t == Truth::Undecided});
    }
    // The hits are copies, so sorting them no longer needs the lock.
    lock.unlock();
    // The scan delivers ascending timestamps, so that order needs no further work. Descending is
    // the exact reverse: equal timestamps then come by falling id, and items without a timestamp
    // come last.
    if (request.sortDescriptors.isEmpty())
        std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.id < b.id; });
    else if (!request.sortDescriptors.first().ascending)
        std::reverse(hits.begin(), hits.end());
    return hits;
}

} // namespace tarnwick
