/*
 * Supplies the program's identifier, and its version and build texts from two macros fixed at
 * compile time. The versionAndBuild() without arguments passes infoDictionary() through the
 * overload taking a map, so the type check applies there too.
 */
#include "app/Bundle.h"

namespace tarnwick {

namespace {
const QString kShortVersionKey = QStringLiteral("CFBundleShortVersionString");
const QString kVersionKey = QStringLiteral("CFBundleVersion");
} // namespace

QString Bundle::mainBundleIdentifier()
{
    return QStringLiteral("app.tarnwick.Tarnwick");
}

QVariantMap Bundle::infoDictionary()
{
    return {
        {kShortVersionKey, QStringLiteral(TARNWICK_VERSION)},
        {kVersionKey, QStringLiteral(TARNWICK_BUILD)},
    };
}

VersionAndBuild Bundle::versionAndBuild()
{
    return versionAndBuild(infoDictionary());
}

VersionAndBuild Bundle::versionAndBuild(const QVariantMap& info)
{
    const QVariant version = info.value(kShortVersionKey);
    const QVariant build = info.value(kVersionKey);
    // A missing key yields an invalid QVariant, which fails this check as well. A number is not
    // converted: a build stored as 12 gives "?" for both.
    if (version.typeId() != QMetaType::QString || build.typeId() != QMetaType::QString)
        return {QStringLiteral("?"), QStringLiteral("?")};
    return {version.toString(), build.toString()};
}

} // namespace tarnwick
