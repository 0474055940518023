#pragma once

#include "lists/FilterRule.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarnwick {

// The JSON form of a rule, shared with other installations through sync:
// compact, members in declaration order, strings escaped as the platform's
// JSON coder does ("/" as "\/"), instants as seconds since 2001 in the
// shortest text that reads back as the same double.
class FilterRuleCoder {
public:
    struct Error {
        enum class Kind { dataCorrupted, keyNotFound, valueNotFound, typeMismatch, invalidValue };
        Kind kind = Kind::dataCorrupted;
        QStringList codingPath; // keys, and "Index N" for array elements
        QString debugDescription;
    };

    // Fails only for a static date whose seconds are not finite.
    static std::optional<QByteArray> encode(const FilterRule& rule, Error* error = nullptr);
    // Strict: a missing member, a wrong type (null included) or an unknown
    // composeType fails the whole rule; members of other names are ignored.
    static std::optional<FilterRule> decode(const QByteArray& data, Error* error = nullptr);

    // The platform coder's text of a double: shortest round-trip digits,
    // decimal unless tiny or beyond 2^53, no ".0" on whole numbers.
    static QByteArray numberText(double value);
};

} // namespace tarnwick
