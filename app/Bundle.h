#pragma once

#include <QString>
#include <QVariantMap>

namespace tarnwick {

struct VersionAndBuild {
    QString version; // short version, "1.2.0"
    QString build;
    friend bool operator==(const VersionAndBuild&, const VersionAndBuild&) = default;
};

// What the program knows about itself, fixed when it was built.
class Bundle {
public:
    static QString mainBundleIdentifier();
    // "CFBundleShortVersionString" and "CFBundleVersion" of this build.
    static QVariantMap infoDictionary();

    static VersionAndBuild versionAndBuild();
    // Both values when both are text, else "?" for both.
    static VersionAndBuild versionAndBuild(const QVariantMap& info);
};

} // namespace tarnwick
