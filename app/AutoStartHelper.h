#pragma once

#include "app/Bundle.h"

#include <QString>

#include <concepts>

namespace tarnwick {

// A login launcher the launch-at-login operations know by its name.
template <typename T>
concept AutoStartProtocol = requires {
    { T::helperName() } -> std::convertible_to<QString>;
};

// The program's own login launcher.
struct AutoStartHelper {
    static QString helperName() { return QStringLiteral("Helper"); }
};

// The launcher's identifier: the main bundle identifier, ".", the launcher name.
template <AutoStartProtocol T>
QString helperBundleIdentifier()
{
    return Bundle::mainBundleIdentifier() + QLatin1Char('.') + QString(T::helperName());
}

} // namespace tarnwick
