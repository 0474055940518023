#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace tarnwick {

// The picture that stands for a file that has no thumbnail of its own: the
// icon theme's icon for the file's type, found from its name alone (the file
// is never opened), else a generic document icon. Theme icons are only safe
// on the GUI thread, so call it there.
class FileIconRenderer {
public:
    static constexpr int kDefaultSize = 128;

    // PNG data of the icon, fitting size x size pixels (size at most 512).
    static std::optional<QByteArray> iconPng(const QString& fileName, int size = kDefaultSize);
};

} // namespace tarnwick
