/*
 * Builds predicate trees and gives each tree three readings: evaluated against values in memory,
 * compiled to SQL, and printed as text. The factories make immutable nodes that copies of a
 * predicate share. evaluateNode() and SqlCompiler are meant to select the same objects, so a rule
 * changed in one, such as how unset values or empty compounds behave, has to change in the other.
 * Text searches in both go through foldText(), which removes case and accent differences before
 * comparing.
 */
#include "app/data/Predicate.h"

#include <QDateTime>
#include <QLocale>
#include <QMetaType>

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <limits>
#include <optional>

namespace tarnwick {

// One struct serves every kind, and each kind uses only some fields: Compare has op and value,
// Contains and BeginsWith have text and options, In has values, and And, Or and Not have parts.
// The rest keep their defaults.
struct Predicate::Node {
    Kind kind = Kind::True;
    QString keyPath;
    CompareOp op = CompareOp::Equal;
    Value value;
    QString text;
    StringOptions options;
    QList<Value> values;
    QList<Predicate> parts;
};

namespace {

bool holdsObjectID(const Value& v)
{
    return v.metaType() == QMetaType::fromType<ObjectID>();
}

// A null variant, an empty relationship and a date that is no date all mean
// "not set", on both sides of a comparison.
bool isUnset(const Value& v)
{
    if (!v.isValid() || v.isNull())
        return true;
    if (holdsObjectID(v))
        return v.value<ObjectID>().isNull();
    if (v.metaType().id() == QMetaType::QDateTime)
        return !v.toDateTime().isValid();
    return false;
}

// Bool counts as a number, so true equals the integer 1.
bool isNumeric(const Value& v)
{
    switch (v.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

bool isFloating(const Value& v)
{
    const int id = v.metaType().id();
    return id == QMetaType::Double || id == QMetaType::Float;
}

template <typename T>
int threeWay(const T& a, const T& b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Code-point order, which is what SQLite's BINARY collation gives for UTF-8
// text; plain UTF-16 order differs for characters above U+FFFF.
int compareCodePoints(const QString& a, const QString& b)
{
    // The last argument asks for code-point order. U+FF5E then sorts before U+1F600, although the
    // latter begins with the smaller UTF-16 unit 0xD83D.
    const int r = u_strCompare(reinterpret_cast<const UChar*>(a.utf16()), int32_t(a.size()),
                               reinterpret_cast<const UChar*>(b.utf16()), int32_t(b.size()), true);
    return threeWay(r, 0);
}

// Incomparable is for values of unlike types, such as a string against a date. No operator holds
// for such a pair, not even NotEqual, whereas Different satisfies NotEqual.
enum class Relation { Less, Same, Greater, Different, Incomparable };

// How two set values relate. Different: unequal but without an order (ids).
Relation relate(const Value& a, const Value& b)
{
    auto fromInt = [](int r) { return r < 0 ? Relation::Less : (r > 0 ? Relation::Greater : Relation::Same); };
    if (isNumeric(a) && isNumeric(b)) {
        // One floating side makes both doubles, so 2 is less than 2.5. Two integers stay in 64
        // bits, since a double cannot hold every whole number beyond 2^53.
        if (isFloating(a) || isFloating(b))
            return fromInt(threeWay(a.toDouble(), b.toDouble()));
        return fromInt(threeWay(a.toLongLong(), b.toLongLong()));
    }
    if (a.metaType() != b.metaType())
        return Relation::Incomparable;
    switch (a.metaType().id()) {
    case QMetaType::QString:
        return fromInt(compareCodePoints(a.toString(), b.toString()));
    case QMetaType::QDateTime:
        // Instants are compared, so the same moment in two time zones is equal.
        return fromInt(threeWay(a.toDateTime().toMSecsSinceEpoch(), b.toDateTime().toMSecsSinceEpoch()));
    case QMetaType::QByteArray:
        return fromInt(a.toByteArray().compare(b.toByteArray()));
    default:
        break;
    }
    if (holdsObjectID(a))
        return a.value<ObjectID>() == b.value<ObjectID>() ? Relation::Same : Relation::Different;
    return Relation::Incomparable;
}

// Against an unset value only Equal and NotEqual have a meaning: they ask whether the attribute is
// missing or present. The ordering operators are then false.
bool compareHolds(const Value& attribute, CompareOp op, const Value& value)
{
    const bool attributeSet = !isUnset(attribute);
    if (isUnset(value)) {
        if (op == CompareOp::Equal)
            return !attributeSet;
        if (op == CompareOp::NotEqual)
            return attributeSet;
        return false;
    }
    // An unset attribute fails every operator against a set value, NotEqual included: a missing
    // name does not satisfy name != "a". The SQL form gets the same result from its IS NOT NULL
    // guard.
    if (!attributeSet)
        return false;
    const bool ordering = op != CompareOp::Equal && op != CompareOp::NotEqual;
    if (ordering && (holdsObjectID(attribute) || holdsObjectID(value)))
        return false; // ids only tell equal from unequal
    switch (relate(attribute, value)) {
    case Relation::Less:
        return op == CompareOp::NotEqual || op == CompareOp::Less || op == CompareOp::LessOrEqual;
    case Relation::Same:
        return op == CompareOp::Equal || op == CompareOp::LessOrEqual || op == CompareOp::GreaterOrEqual;
    case Relation::Greater:
        return op == CompareOp::NotEqual || op == CompareOp::Greater || op == CompareOp::GreaterOrEqual;
    case Relation::Different:
        return op == CompareOp::NotEqual;
    case Relation::Incomparable:
        return false;
    }
    return false;
}

bool hasFolding(StringOptions options)
{
    return options.caseInsensitive || options.diacriticInsensitive;
}

// Runs an ICU string transform with the usual preflight on overflow. On a
// failure the text is returned as it was, which still folds the same way
// every time.
template <typename Transform>
QString icuTransform(const QString& in, Transform transform)
{
    // ICU counts in int32_t. The limit of a quarter of its range leaves room for the 16 extra
    // units added to the buffer below.
    if (in.isEmpty() || in.size() > std::numeric_limits<int32_t>::max() / 4)
        return in;
    const auto* src = reinterpret_cast<const UChar*>(in.utf16());
    const auto srcLength = int32_t(in.size());
    QString out(in.size() + 16, Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = transform(src, srcLength, reinterpret_cast<UChar*>(out.data()), int32_t(out.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        // On overflow ICU reports the full length it needs, so the second call has a buffer that
        // fits.
        out.resize(length);
        status = U_ZERO_ERROR;
        length = transform(src, srcLength, reinterpret_cast<UChar*>(out.data()), int32_t(out.size()), &status);
    }
    if (U_FAILURE(status))
        return in;
    out.resize(length);
    return out;
}

QString normalize(const QString& text, const UNormalizer2* normalizer)
{
    // Without ICU's normaliser the text goes through unchanged, the same for needle and haystack.
    if (!normalizer)
        return text;
    return icuTransform(text, [normalizer](const UChar* src, int32_t n, UChar* dest, int32_t cap, UErrorCode* status) {
        return unorm2_normalize(normalizer, src, n, dest, cap, status);
    });
}

const UNormalizer2* nfd()
{
    // Looked up once and then kept. ICU owns the instance, so it must not be closed here.
    static const UNormalizer2* normalizer = [] {
        UErrorCode status = U_ZERO_ERROR;
        const UNormalizer2* n = unorm2_getNFDInstance(&status);
        return U_SUCCESS(status) ? n : nullptr;
    }();
    return normalizer;
}

const UNormalizer2* nfc()
{
    static const UNormalizer2* normalizer = [] {
        UErrorCode status = U_ZERO_ERROR;
        const UNormalizer2* n = unorm2_getNFCInstance(&status);
        return U_SUCCESS(status) ? n : nullptr;
    }();
    return normalizer;
}

// Expects decomposed text: "e" followed by U+0301 becomes "e", but a composed "é" is a single
// letter and would stay. foldText() therefore applies NFD first.
QString withoutNonSpacingMarks(const QString& text)
{
    QString out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const UChar*>(text.utf16());
    const auto length = int32_t(text.size());
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 c;
        // Steps by whole code points and moves i on, so a surrogate pair is kept or dropped as
        // one.
        U16_NEXT(s, i, length, c);
        if (u_charType(c) != U_NON_SPACING_MARK)
            out.append(QStringView(text).mid(start, i - start));
    }
    return out;
}

// The needle as it is searched for; empty means the search can match nothing.
QString foldedNeedle(const QString& text, StringOptions options)
{
    // Folding can also leave nothing: a lone U+0301 with diacriticInsensitive becomes empty.
    // Callers must test the folded result, because QString::contains() is true for an empty
    // needle.
    return text.isEmpty() ? QString() : foldText(text, options);
}

// Walks the tree recursively and stops at the first part that decides an And or an Or, so the
// reader may not be asked for later key paths. An empty And is true and an empty Or is false.
bool evaluateNode(const Predicate& p, const KeyPathReader& read)
{
    switch (p.kind()) {
    case Predicate::Kind::True:
        return true;
    case Predicate::Kind::False:
        return false;
    case Predicate::Kind::Compare:
        return compareHolds(read(p.keyPath()), p.op(), p.value());
    case Predicate::Kind::Contains:
    case Predicate::Kind::BeginsWith: {
        const QString needle = foldedNeedle(p.text(), p.options());
        if (needle.isEmpty())
            return false;
        const Value attribute = read(p.keyPath());
        if (isUnset(attribute) || attribute.metaType().id() != QMetaType::QString)
            return false;
        const QString haystack = foldText(attribute.toString(), p.options());
        // A plain case-sensitive search is enough, as both sides have already been folded with the
        // same options.
        return p.kind() == Predicate::Kind::Contains ? haystack.contains(needle) : haystack.startsWith(needle);
    }
    case Predicate::Kind::In: {
        const Value attribute = read(p.keyPath());
        for (const Value& v : p.values()) {
            // Reuses the Equal rule, so an unset entry in the list matches an unset attribute.
            if (compareHolds(attribute, CompareOp::Equal, v))
                return true;
        }
        return false;
    }
    case Predicate::Kind::And:
        for (const Predicate& part : p.parts()) {
            if (!evaluateNode(part, read))
                return false;
        }
        return true;
    case Predicate::Kind::Or:
        for (const Predicate& part : p.parts()) {
            if (evaluateNode(part, read))
                return true;
        }
        return false;
    case Predicate::Kind::Not:
        // Plain two-valued negation. For a missing name, NOT name == "a" is true while name != "a"
        // is false, so the two are not interchangeable.
        return !evaluateNode(p.parts().constFirst(), read);
    }
    return false;
}

// SQL

QString sqlOperator(CompareOp op)
{
    switch (op) {
    case CompareOp::Equal: return QStringLiteral("=");
    case CompareOp::NotEqual: return QStringLiteral("<>");
    case CompareOp::Less: return QStringLiteral("<");
    case CompareOp::LessOrEqual: return QStringLiteral("<=");
    case CompareOp::Greater: return QStringLiteral(">");
    case CompareOp::GreaterOrEqual: return QStringLiteral(">=");
    }
    return QStringLiteral("=");
}

// Gives "[c]", "[d]" or "[cd]", for descriptions and for the missing-column error.
QString optionSuffix(StringOptions options)
{
    if (!hasFolding(options))
        return QString();
    QString s = QStringLiteral("[");
    if (options.caseInsensitive)
        s += QLatin1Char('c');
    if (options.diacriticInsensitive)
        s += QLatin1Char('d');
    return s + QLatin1Char(']');
}

// Turns one predicate into SQL text and its bindings; bindings and error gather in members, so an
// instance serves a single run(). Each piece compile() returns is "0", "1" or a bracketed test
// that yields 0 or 1 and never NULL. NOT relies on this: NOT NULL is NULL again, and the row would
// be lost.
class SqlCompiler {
public:
    explicit SqlCompiler(const SqlMapping& mapping) : m_mapping(mapping) {}

    SqlFragment run(const Predicate& p)
    {
        SqlFragment fragment;
        fragment.sql = compile(p);
        // The bindings stay behind on an error, since the "0" has no placeholder for them to fill.
        if (!m_error.isEmpty()) {
            // Nothing should run, and if it does anyway it finds nothing.
            fragment.sql = QStringLiteral("0");
            fragment.error = m_error;
            return fragment;
        }
        fragment.bindings = m_bindings;
        return fragment;
    }

private:
    QString column(const QString& keyPath, StringOptions folding = {})
    {
        const QString col = m_mapping.columnFor(keyPath, folding);
        // Only the first error is kept. Compiling goes on with an empty column name, which the
        // callers turn into "0".
        if (col.isEmpty() && m_error.isEmpty()) {
            m_error = hasFolding(folding)
                ? QStringLiteral("No folded column for key path \"%1\" with %2").arg(keyPath, optionSuffix(folding))
                : QStringLiteral("Unknown key path \"%1\"").arg(keyPath);
        }
        return col;
    }

    // The bound form of a set value, or nothing when the mapping cannot
    // express it (such a value equals nothing).
    std::optional<QVariant> bound(const QString& keyPath, const Value& value)
    {
        QVariant b = m_mapping.bindValue(keyPath, value);
        if (!b.isValid() || b.isNull())
            return std::nullopt;
        return b;
    }

    // Appends the binding at the moment its mark is made, so marks must be created in the order in
    // which they appear in the text.
    QString placeholder(const QVariant& binding)
    {
        m_bindings.append(binding);
        return QStringLiteral("?");
    }

    QString compile(const Predicate& p)
    {
        switch (p.kind()) {
        case Predicate::Kind::True:
            return QStringLiteral("1");
        case Predicate::Kind::False:
            return QStringLiteral("0");
        case Predicate::Kind::Compare:
            return compileCompare(p);
        case Predicate::Kind::Contains:
        case Predicate::Kind::BeginsWith: {
            // Looked up before the needle is tested, so a bad key path is reported even when the
            // search text is empty.
            const QString col = column(p.keyPath(), p.options());
            const QString needle = foldedNeedle(p.text(), p.options());
            if (col.isEmpty() || needle.isEmpty())
                return QStringLiteral("0");
            const QString test = p.kind() == Predicate::Kind::Contains ? QStringLiteral("> 0") : QStringLiteral("= 1");
            // instr() gives a position counted from 1, or 0 when nothing is found: "board" in
            // "clipboard" is at 5, which satisfies Contains (> 0) but not BeginsWith (= 1). It has
            // no wildcards, so % and _ in the needle stand for themselves.
            return QStringLiteral("(%1 IS NOT NULL AND instr(%1, %2) %3)").arg(col, placeholder(needle), test);
        }
        case Predicate::Kind::In:
            return compileIn(p);
        case Predicate::Kind::And:
        case Predicate::Kind::Or: {
            const bool isAnd = p.kind() == Predicate::Kind::And;
            // Joining no parts would leave empty brackets, so the constants that evaluateNode()
            // arrives at are written out.
            if (p.parts().isEmpty())
                return isAnd ? QStringLiteral("1") : QStringLiteral("0");
            QStringList parts;
            for (const Predicate& part : p.parts())
                parts.append(compile(part));
            // A lone part needs no further brackets, as it is already a constant or bracketed.
            if (parts.size() == 1)
                return parts.constFirst();
            return QLatin1Char('(') + parts.join(isAnd ? QStringLiteral(" AND ") : QStringLiteral(" OR ")) + QLatin1Char(')');
        }
        case Predicate::Kind::Not:
            return QStringLiteral("(NOT %1)").arg(compile(p.parts().constFirst()));
        }
        return QStringLiteral("0");
    }

    // The SQL counterpart of compareHolds(), with its cases in the same order: unset value,
    // ordering on ids, then the real comparison.
    QString compileCompare(const Predicate& p)
    {
        const QString col = column(p.keyPath());
        if (col.isEmpty())
            return QStringLiteral("0");
        const CompareOp op = p.op();
        if (isUnset(p.value())) {
            if (op == CompareOp::Equal)
                return QStringLiteral("(%1 IS NULL)").arg(col);
            if (op == CompareOp::NotEqual)
                return QStringLiteral("(%1 IS NOT NULL)").arg(col);
            return QStringLiteral("0");
        }
        const bool ordering = op != CompareOp::Equal && op != CompareOp::NotEqual;
        if (ordering && holdsObjectID(p.value()))
            return QStringLiteral("0");
        const auto b = bound(p.keyPath(), p.value());
        // This covers NotEqual as well, just as compareHolds() is false for an Incomparable pair.
        if (!b)
            return QStringLiteral("0");
        // IS gives 0 for a NULL column where = would give NULL. A surrounding NOT then selects the
        // rows without a value, as evaluateNode() does.
        if (op == CompareOp::Equal)
            return QStringLiteral("(%1 IS %2)").arg(col, placeholder(*b));
        return QStringLiteral("(%1 IS NOT NULL AND %1 %2 %3)").arg(col, sqlOperator(op), placeholder(*b));
    }

    // SQL's IN never matches NULL, so unset entries become a test of their own. The values {unset,
    // 3} give ((c IS NOT NULL AND c IN (?)) OR (c IS NULL)) with 3 as the only binding.
    QString compileIn(const Predicate& p)
    {
        const QString col = column(p.keyPath());
        if (col.isEmpty())
            return QStringLiteral("0");
        bool matchesUnset = false;
        QStringList marks;
        for (const Value& v : p.values()) {
            if (isUnset(v)) {
                matchesUnset = true;
            } else if (const auto b = bound(p.keyPath(), v)) {
                // A set value the mapping cannot express is left out, as it can equal nothing. If
                // no entry remains, the result is "0".
                marks.append(placeholder(*b));
            }
        }
        QStringList alternatives;
        if (!marks.isEmpty())
            alternatives.append(QStringLiteral("(%1 IS NOT NULL AND %1 IN (%2))").arg(col, marks.join(QStringLiteral(", "))));
        if (matchesUnset)
            alternatives.append(QStringLiteral("(%1 IS NULL)").arg(col));
        if (alternatives.isEmpty())
            return QStringLiteral("0");
        if (alternatives.size() == 1)
            return alternatives.constFirst();
        return QLatin1Char('(') + alternatives.join(QStringLiteral(" OR ")) + QLatin1Char(')');
    }

    // Held by reference, so the mapping must outlive the compiler.
    const SqlMapping& m_mapping;
    QList<QVariant> m_bindings;
    QString m_error;
};

// Description

QString quoted(const QString& text)
{
    // Quotes, backslashes and line breaks are escaped, so a string value stays on one line and its
    // end can be seen.
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"': out += QStringLiteral("\\\""); break;
        case '\\': out += QStringLiteral("\\\\"); break;
        case '\n': out += QStringLiteral("\\n"); break;
        case '\r': out += QStringLiteral("\\r"); break;
        case '\t': out += QStringLiteral("\\t"); break;
        default: out += c; break;
        }
    }
    return out + QLatin1Char('"');
}

QString entityLabel(EntityKind kind)
{
    switch (kind) {
    case EntityKind::PasteItem: return QStringLiteral("PasteItem");
    case EntityKind::PasteList: return QStringLiteral("PasteList");
    case EntityKind::PasteStats: return QStringLiteral("PasteStats");
    case EntityKind::PasteItemData: return QStringLiteral("PasteItemData");
    case EntityKind::Application: return QStringLiteral("Application");
    case EntityKind::ExcludeRule: return QStringLiteral("ExcludeRule");
    }
    return QStringLiteral("Entity%1").arg(int(kind));
}

QString describeValue(const Value& v)
{
    if (isUnset(v))
        return QStringLiteral("nil");
    if (holdsObjectID(v)) {
        const ObjectID id = v.value<ObjectID>();
        return QStringLiteral("<%1 %2>").arg(entityLabel(id.entity())).arg(id.row());
    }
    switch (v.metaType().id()) {
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("YES") : QStringLiteral("NO");
    case QMetaType::Double:
    case QMetaType::Float:
        // The shortest digits that read back as the same number, so 0.1 prints as 0.1.
        return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return v.toString();
    case QMetaType::QString:
        return quoted(v.toString());
    case QMetaType::QDateTime:
        // Printed in UTC, which keeps the text independent of the machine's time zone.
        return v.toDateTime().toUTC().toString(Qt::ISODateWithMs);
    case QMetaType::QByteArray:
        return QLatin1Char('<') + QString::fromLatin1(v.toByteArray().toHex()) + QLatin1Char('>');
    default:
        return quoted(v.toString());
    }
}

QString describeOp(CompareOp op)
{
    switch (op) {
    case CompareOp::Equal: return QStringLiteral("==");
    case CompareOp::NotEqual: return QStringLiteral("!=");
    case CompareOp::Less: return QStringLiteral("<");
    case CompareOp::LessOrEqual: return QStringLiteral("<=");
    case CompareOp::Greater: return QStringLiteral(">");
    case CompareOp::GreaterOrEqual: return QStringLiteral(">=");
    }
    return QStringLiteral("==");
}

// Declared ahead because describe() and describeNested() call each other.
QString describe(const Predicate& p);

// Compounds of two or more parts are bracketed when they sit inside another
// predicate, so the text shows the tree's shape.
QString describeNested(const Predicate& p)
{
    const bool compound = p.kind() == Predicate::Kind::And || p.kind() == Predicate::Kind::Or;
    if (compound && p.parts().size() > 1)
        return QLatin1Char('(') + describe(p) + QLatin1Char(')');
    return describe(p);
}

// Does not bracket its own result; nested parts get their brackets from describeNested(). Or over
// a == 1 and an And of b == 2 and c == 3 prints as a == 1 OR (b == 2 AND c == 3).
QString describe(const Predicate& p)
{
    switch (p.kind()) {
    case Predicate::Kind::True:
        return QStringLiteral("TRUEPREDICATE");
    case Predicate::Kind::False:
        return QStringLiteral("FALSEPREDICATE");
    case Predicate::Kind::Compare:
        return QStringLiteral("%1 %2 %3").arg(p.keyPath(), describeOp(p.op()), describeValue(p.value()));
    case Predicate::Kind::Contains:
    case Predicate::Kind::BeginsWith:
        return QStringLiteral("%1 %2%3 %4")
            .arg(p.keyPath(), p.kind() == Predicate::Kind::Contains ? QStringLiteral("CONTAINS") : QStringLiteral("BEGINSWITH"),
                 optionSuffix(p.options()), quoted(p.text()));
    case Predicate::Kind::In: {
        QStringList items;
        for (const Value& v : p.values())
            items.append(describeValue(v));
        return QStringLiteral("%1 IN {%2}").arg(p.keyPath(), items.join(QStringLiteral(", ")));
    }
    case Predicate::Kind::And:
    case Predicate::Kind::Or: {
        const bool isAnd = p.kind() == Predicate::Kind::And;
        if (p.parts().isEmpty())
            return isAnd ? QStringLiteral("TRUEPREDICATE") : QStringLiteral("FALSEPREDICATE");
        QStringList parts;
        for (const Predicate& part : p.parts())
            parts.append(describeNested(part));
        return parts.join(isAnd ? QStringLiteral(" AND ") : QStringLiteral(" OR "));
    }
    case Predicate::Kind::Not:
        return QStringLiteral("NOT ") + describeNested(p.parts().constFirst());
    }
    return QString();
}

// Node is private to Predicate; members name it, these only build it.
template <typename Node>
std::shared_ptr<Node> makeNode(Predicate::Kind kind, const QString& keyPath = {})
{
    auto node = std::make_shared<Node>();
    node->kind = kind;
    node->keyPath = keyPath;
    return node;
}

} // namespace

// All default predicates share one True node. The accessors use m_node without a null test, so a
// constructor must always set it.
Predicate::Predicate()
{
    static const std::shared_ptr<const Node> node = makeNode<Node>(Kind::True);
    m_node = node;
}

Predicate Predicate::alwaysTrue()
{
    return Predicate();
}

Predicate Predicate::alwaysFalse()
{
    static const std::shared_ptr<const Node> node = makeNode<Node>(Kind::False);
    Predicate p;
    p.m_node = node;
    return p;
}

// The node is filled while it is still writable and handed over when complete. From then on it is
// reached as const, which is what lets copies share it.
Predicate Predicate::compare(const QString& keyPath, CompareOp op, const Value& value)
{
    auto node = makeNode<Node>(Kind::Compare, keyPath);
    node->op = op;
    node->value = value;
    Predicate p;
    p.m_node = std::move(node);
    return p;
}

// The text is stored as given and folded only when evaluated or compiled, so description() shows
// the original spelling.
Predicate Predicate::contains(const QString& keyPath, const QString& text, StringOptions options)
{
    auto node = makeNode<Node>(Kind::Contains, keyPath);
    node->text = text;
    node->options = options;
    Predicate p;
    p.m_node = std::move(node);
    return p;
}

Predicate Predicate::beginsWith(const QString& keyPath, const QString& text, StringOptions options)
{
    auto node = makeNode<Node>(Kind::BeginsWith, keyPath);
    node->text = text;
    node->options = options;
    Predicate p;
    p.m_node = std::move(node);
    return p;
}

Predicate Predicate::in(const QString& keyPath, const QList<Value>& values)
{
    auto node = makeNode<Node>(Kind::In, keyPath);
    node->values = values;
    Predicate p;
    p.m_node = std::move(node);
    return p;
}

// With no parts this matches everything, so a caller may pass a list of optional conditions that
// turned out empty.
Predicate Predicate::all(const QList<Predicate>& parts)
{
    auto node = makeNode<Node>(Kind::And);
    node->parts = parts;
    Predicate p;
    p.m_node = std::move(node);
    return p;
}

// With no parts this matches nothing, the opposite of all().
Predicate Predicate::any(const QList<Predicate>& parts)
{
    auto node = makeNode<Node>(Kind::Or);
    node->parts = parts;
    Predicate p;
    p.m_node = std::move(node);
    return p;
}

Predicate Predicate::negate(const Predicate& part)
{
    auto node = makeNode<Node>(Kind::Not);
    // Always exactly one part; evaluation, SQL and description take constFirst() without looking
    // at the size.
    node->parts = {part};
    Predicate p;
    p.m_node = std::move(node);
    return p;
}

// A field the kind does not use gives its default, so op() of a Contains is Equal. Check kind()
// before relying on the others.
Predicate::Kind Predicate::kind() const { return m_node->kind; }
const QString& Predicate::keyPath() const { return m_node->keyPath; }
CompareOp Predicate::op() const { return m_node->op; }
const Value& Predicate::value() const { return m_node->value; }
const QString& Predicate::text() const { return m_node->text; }
StringOptions Predicate::options() const { return m_node->options; }
const QList<Value>& Predicate::values() const { return m_node->values; }
const QList<Predicate>& Predicate::parts() const { return m_node->parts; }

QString Predicate::description() const
{
    return describe(*this);
}

QString foldText(const QString& text, StringOptions options)
{
    // Without options the text is not even normalised, so a composed and a decomposed "é" remain
    // different.
    if (!hasFolding(options) || text.isEmpty())
        return text;
    QString out = text;
    if (options.caseInsensitive) {
        // Full folding, so that "STRASSE" and "Straße" fold alike.
        out = icuTransform(out, [](const UChar* src, int32_t n, UChar* dest, int32_t cap, UErrorCode* status) {
            return u_strFoldCase(dest, cap, src, n, U_FOLD_CASE_DEFAULT, status);
        });
    }
    // Marks are removed after case folding because folding can produce them: "İ" folds to "i" and
    // U+0307, and the mark is then dropped. With both options "ÉCOLE" ends as "ecole", with
    // caseInsensitive alone as "école".
    if (options.diacriticInsensitive)
        out = withoutNonSpacingMarks(normalize(out, nfd()));
    // Composed form either way, so "e" + U+0301 and "é" fold alike and an
    // accent stays attached to its letter under [c].
    return normalize(out, nfc());
}

bool evaluate(const Predicate& predicate, const KeyPathReader& read)
{
    return evaluateNode(predicate, read);
}

SqlFragment compileToSql(const Predicate& predicate, const SqlMapping& mapping)
{
    // The compiler lasts for this one expression, so the mapping is needed only during the call.
    return SqlCompiler(mapping).run(predicate);
}

} // namespace tarnwick
