/*
 * Translates a FilterRule to and from compact JSON bytes. encode writes the text by hand, with its
 * own escaping and number format, while decode lets the JSON library build a tree and then checks
 * it member by member. Decoding goes in stages: a nesting scan, the parse, then name, compose type
 * and conditions, and the first failure ends it. The helpers report through fail and return an
 * empty result that their callers pass up, so a half-read rule is not returned. No state is kept
 * between calls.
 */
#include "lists/FilterRuleCoder.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>

namespace tarnwick {

namespace {

using Json = nlohmann::ordered_json;
using Error = FilterRuleCoder::Error;

const QString kUnableToDecodeEnum = QStringLiteral("Unabled to decode enum.");
// Rules arrive from other installations; deeper nesting than this is refused
// before parsing, since the JSON library recurses on it.
constexpr int kMaximumNesting = 512;

// Counts open brackets in one pass over the raw bytes, without recursing. The 512th open level is
// accepted and the 513th returns true. Only depth is judged here; mismatched or missing brackets
// are left for the parser to reject.
bool nestsTooDeeply(const QByteArray& data)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : data) {
        // Brackets inside a string are text, so a rule name such as "[[[" must not count. The
        // escaped flag skips the byte after a backslash; without it an escaped quote would look
        // like the end of the string and the rest would be misread.
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaximumNesting)
                return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

void appendString(QByteArray& out, const QString& text)
{
    static const char hex[] = "0123456789abcdef";
    out.append('"');
    const QByteArray utf8 = text.toUtf8();
    for (char ch : utf8) {
        // The cast keeps bytes of 0x80 and above positive. As signed chars they would fall under
        // the 0x20 test below, and non-ASCII letters would be escaped as control characters
        // instead of being copied.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '/': out.append("\\/"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        default:
            if (c < 0x20) {
                out.append("\\u00");
                out.append(hex[c >> 4]);
                out.append(hex[c & 0xf]);
            } else {
                out.append(ch);
            }
        }
    }
    out.append('"');
}

QString jsonTypeName(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::null: return QStringLiteral("null");
    case Json::value_t::object: return QStringLiteral("a dictionary");
    case Json::value_t::array: return QStringLiteral("an array");
    case Json::value_t::string: return QStringLiteral("a string");
    case Json::value_t::boolean: return QStringLiteral("bool");
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return QStringLiteral("a number");
    default: return QStringLiteral("an unknown value");
    }
}

void fail(Error* error, Error::Kind kind, QStringList path, QString description)
{
    if (error)
        *error = Error{kind, std::move(path), std::move(description)};
}

// The member `key` of `object`, which must be present, non-null and of the
// expected JSON type; nullptr after reporting otherwise.
const Json* member(const Json& object, const char* key, Json::value_t expected, const char* expectedName,
                   const QStringList& path, Error* error)
{
    const auto it = object.find(key);
    if (it == object.end()) {
        fail(error, Error::Kind::keyNotFound, path,
             QStringLiteral("No value associated with key \"%1\".").arg(QLatin1String(key)));
        return nullptr;
    }
    const Json& value = *it;
    // From here on the key exists, so the path names it; the missing-key report above stops at the
    // enclosing object.
    const QStringList here = path + QStringList{QLatin1String(key)};
    if (value.is_null()) {
        fail(error, Error::Kind::valueNotFound, here,
             QStringLiteral("Expected %1 value but found null instead.").arg(QLatin1String(expectedName)));
        return nullptr;
    }
    // number_float stands for any number here: the parser keeps 5 as an integer and 5.5 as a
    // float, and both must pass as a Double. Booleans are not numbers and still fail.
    const bool matches = expected == Json::value_t::number_float ? value.is_number() : value.type() == expected;
    if (!matches) {
        fail(error, Error::Kind::typeMismatch, here,
             QStringLiteral("Expected to decode %1 but found %2 instead.")
                 .arg(QLatin1String(expectedName), jsonTypeName(value)));
        return nullptr;
    }
    return &value;
}

// The first of `keys` present in `object`, in document order.
const char* firstKnownKey(const Json& object, std::initializer_list<const char*> keys)
{
    // This relies on Json being ordered_json, which keeps members as written. With both
    // containText and appBundleID present, the one written first wins and the other is ignored.
    for (auto it = object.begin(); it != object.end(); ++it) {
        for (const char* key : keys) {
            if (it.key() == key)
                return key;
        }
    }
    return nullptr;
}

// The key selects the case: a period name as a string, or seconds as a number. A value of the
// wrong JSON type still fails the rule; only an unrecognised period name is tolerated.
std::optional<CreationDateType> decodeCreationDate(const Json& object, const QStringList& path, Error* error)
{
    const char* key = firstKnownKey(object, {"dynamicDate", "staticDate"});
    if (!key) {
        fail(error, Error::Kind::dataCorrupted, path, kUnableToDecodeEnum);
        return std::nullopt;
    }
    if (qstrcmp(key, "dynamicDate") == 0) {
        const Json* raw = member(object, key, Json::value_t::string, "String", path, error);
        if (!raw)
            return std::nullopt;
        // An unknown period is read as today rather than failing the rule.
        const auto period = dynamicDateTypeFromRawValue(QString::fromStdString(raw->get<std::string>()));
        return CreationDateType::dynamicDate(period.value_or(DynamicDateType::today));
    }
    const Json* seconds = member(object, key, Json::value_t::number_float, "Double", path, error);
    if (!seconds)
        return std::nullopt;
    return CreationDateType::staticDate(seconds->get<double>());
}

std::optional<PredicateType> decodePredicate(const Json& element, const QStringList& path, Error* error)
{
    if (!element.is_object()) {
        fail(error, element.is_null() ? Error::Kind::valueNotFound : Error::Kind::typeMismatch, path,
             QStringLiteral("Expected to decode Dictionary<String, Any> but found %1 instead.").arg(jsonTypeName(element)));
        return std::nullopt;
    }
    const char* key = firstKnownKey(element, {"appBundleID", "creationDate", "uniformType", "containText"});
    if (!key) {
        fail(error, Error::Kind::dataCorrupted, path, kUnableToDecodeEnum);
        return std::nullopt;
    }
    // creationDate is the one kind that holds a nested object, so it is handled first. The other
    // three share a single string lookup below and differ only in which PredicateType they build.
    if (qstrcmp(key, "creationDate") == 0) {
        const Json* object = member(element, key, Json::value_t::object, "Dictionary<String, Any>", path, error);
        if (!object)
            return std::nullopt;
        const auto date = decodeCreationDate(*object, path + QStringList{QStringLiteral("creationDate")}, error);
        if (!date)
            return std::nullopt;
        return PredicateType::creationDate(*date);
    }
    const Json* text = member(element, key, Json::value_t::string, "String", path, error);
    if (!text)
        return std::nullopt;
    const QString value = QString::fromStdString(text->get<std::string>());
    if (qstrcmp(key, "appBundleID") == 0)
        return PredicateType::appBundleID(value);
    if (qstrcmp(key, "uniformType") == 0)
        return PredicateType::uniformType(value);
    return PredicateType::containText(value);
}

// Judges the value, not its spelling: 1 and 1.0 both give all, while 1.5 is refused as not a whole
// number and 2 as an unknown raw value.
std::optional<ComposeType> decodeComposeType(const Json& number, Error* error)
{
    const QStringList path{QStringLiteral("composeType")};
    qint64 raw = 0;
    if (number.is_number_integer()) {
        // An unsigned value above the signed range is clamped, so it does not turn negative in the
        // conversion; it then fails below as an invalid value.
        raw = number.is_number_unsigned() && number.get<std::uint64_t>() > std::uint64_t(INT64_MAX)
                  ? INT64_MAX
                  : number.get<qint64>();
    } else {
        const double d = number.get<double>();
        // The magnitude test has to come before the cast, since converting a double outside the
        // range of qint64 is undefined. The bound of 9.0e18 lies just under the limit of about
        // 9.22e18.
        if (d != std::trunc(d) || std::fabs(d) > 9.0e18) {
            fail(error, Error::Kind::dataCorrupted, path,
                 QStringLiteral("Parsed JSON number <%1> does not fit in Int.")
                     .arg(QString::fromLatin1(FilterRuleCoder::numberText(d))));
            return std::nullopt;
        }
        raw = qint64(d);
    }
    if (raw == 0)
        return ComposeType::any;
    if (raw == 1)
        return ComposeType::all;
    fail(error, Error::Kind::dataCorrupted, path,
         QStringLiteral("Cannot initialize ComposeType from invalid Int value %1").arg(raw));
    return std::nullopt;
}

} // namespace

QByteArray FilterRuleCoder::numberText(double value)
{
    // Zero is handled apart because its magnitude is below 1e-4 and it would otherwise come out in
    // exponent form.
    if (value == 0)
        return std::signbit(value) ? QByteArrayLiteral("-0") : QByteArrayLiteral("0");
    char buffer[64];
    // Exponent form below 1e-4 (decimal exponent under -3) and beyond 2^53,
    // as the platform prints doubles.
    const double magnitude = std::fabs(value);
    const bool exponential = magnitude < 1e-4 || magnitude > 9007199254740992.0;
    // Without a precision, to_chars gives the fewest digits that read back as the same double: 5.0
    // becomes 5, 0.5 stays 0.5 and 0.00001 becomes 1e-05. Both forms fit well within the 64 bytes,
    // so the error code is not checked.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                      exponential ? std::chars_format::scientific : std::chars_format::fixed);
    return QByteArray(buffer, int(result.ptr - buffer));
}

// A rule named Text with one condition gives
// {"ruleName":"Text","composeType":1,"predicateTypes":[{"uniformType":"public.text"}]}. The
// literal pieces fix the member order, so editing them changes the bytes that are stored and
// synced.
std::optional<QByteArray> FilterRuleCoder::encode(const FilterRule& rule, Error* error)
{
    QByteArray out;
    out.append("{\"ruleName\":");
    appendString(out, rule.ruleName);
    out.append(",\"composeType\":");
    out.append(QByteArray::number(int(rule.composeType)));
    out.append(",\"predicateTypes\":[");
    for (qsizetype i = 0; i < rule.predicateTypes.size(); ++i) {
        const PredicateType& condition = rule.predicateTypes.at(i);
        if (i > 0)
            out.append(',');
        out.append('{');
        appendString(out, PredicateType::keyName(condition.kind()));
        out.append(':');
        if (condition.kind() != PredicateType::CodingKeys::creationDate) {
            appendString(out, condition.text());
        } else if (condition.date().kind() == CreationDateType::Case::dynamicDate) {
            out.append("{\"dynamicDate\":");
            appendString(out, rawValue(condition.date().period()));
            out.append('}');
        } else {
            const double seconds = condition.date().staticSeconds();
            // JSON has no notation for infinity or NaN, so the whole encode fails and the text
            // built so far is dropped.
            if (!std::isfinite(seconds)) {
                fail(error, Error::Kind::invalidValue,
                     {QStringLiteral("predicateTypes"), QStringLiteral("Index %1").arg(i),
                      QStringLiteral("creationDate"), QStringLiteral("staticDate")},
                     QStringLiteral("Unable to encode Double.%1 directly in JSON.")
                         .arg(std::isnan(seconds) ? QStringLiteral("nan") : QStringLiteral("infinity")));
                return std::nullopt;
            }
            out.append("{\"staticDate\":");
            out.append(numberText(seconds));
            out.append('}');
        }
        out.append('}');
    }
    out.append("]}");
    return out;
}

std::optional<FilterRule> FilterRuleCoder::decode(const QByteArray& data, Error* error)
{
    if (nestsTooDeeply(data)) {
        fail(error, Error::Kind::dataCorrupted, {}, QStringLiteral("Too many nested arrays or dictionaries."));
        return std::nullopt;
    }
    // With exceptions off, a syntax error yields a discarded value instead of a throw, so that has
    // to be tested before root is used.
    const Json root = Json::parse(data.constBegin(), data.constEnd(), nullptr, /*allow_exceptions=*/false);
    if (root.is_discarded()) {
        fail(error, Error::Kind::dataCorrupted, {}, QStringLiteral("The given data was not valid JSON."));
        return std::nullopt;
    }
    if (!root.is_object()) {
        fail(error, root.is_null() ? Error::Kind::valueNotFound : Error::Kind::typeMismatch, {},
             QStringLiteral("Expected to decode Dictionary<String, Any> but found %1 instead.").arg(jsonTypeName(root)));
        return std::nullopt;
    }

    FilterRule rule;
    const Json* name = member(root, "ruleName", Json::value_t::string, "String", {}, error);
    if (!name)
        return std::nullopt;
    rule.ruleName = QString::fromStdString(name->get<std::string>());

    const Json* compose = member(root, "composeType", Json::value_t::number_float, "Int", {}, error);
    if (!compose)
        return std::nullopt;
    const auto composeType = decodeComposeType(*compose, error);
    if (!composeType)
        return std::nullopt;
    rule.composeType = *composeType;

    const Json* conditions = member(root, "predicateTypes", Json::value_t::array, "Array<Any>", {}, error);
    if (!conditions)
        return std::nullopt;
    // Conditions keep their array order, and the zero-based position goes into the path, so a
    // fault in the second one is reported under "Index 1". An empty array gives a rule without
    // conditions.
    for (std::size_t i = 0; i < conditions->size(); ++i) {
        const QStringList path{QStringLiteral("predicateTypes"), QStringLiteral("Index %1").arg(qsizetype(i))};
        auto condition = decodePredicate((*conditions)[i], path, error);
        if (!condition)
            return std::nullopt;
        rule.predicateTypes.append(*condition);
    }
    return rule;
}

} // namespace tarnwick
