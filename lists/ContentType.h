#pragma once

#include <QString>

namespace tarnwick {

// One entry of the smart-list editor's content-type menu.
struct ContentType {
    QString uniformType;
    QString description;

    friend bool operator==(const ContentType& a, const ContentType& b)
    {
        return a.uniformType == b.uniformType && a.description == b.description;
    }
    friend bool operator!=(const ContentType& a, const ContentType& b) { return !(a == b); }
};

size_t qHash(const ContentType& value, size_t seed = 0);

} // namespace tarnwick
