#pragma once

#include <QString>

namespace tarnwick {

// The list markers the plain-text forms put before a line. In text a marker
// is always followed by one blank.
enum class BulletStyle { dash, star, checkedBox, uncheckedBox };

namespace ListBullets {

QString marker(BulletStyle style);

// The line operations below split at every newline character (CR LF gives an
// empty line between its two characters), trim each line of white space and
// newlines, and count every line, blank ones included, for the numbers.

// Whether some line begins with its own number and ". ", or with a marker and a blank.
bool hasListBullets(const QString& text);
// Each non-blank line as marker + " " + line + "\n"; blank lines are dropped.
QString addingBullets(const QString& text, BulletStyle style);
// Each non-blank line as its line number + ". " + line + "\n"; blank lines are
// dropped but keep their number.
QString addingNumberBullets(const QString& text);
// Each line without its number or marker, + "\n"; a blank line stays as "\n".
QString removingBullets(const QString& text);

} // namespace ListBullets

} // namespace tarnwick
