#pragma once

#include "app/RichText.h"

#include <QByteArray>

namespace tarnwick {

// Writes RichText as RTF that RtfReader reads back to an equal RichText.
// The output depends on nothing but the text: a fixed header, the font and
// colour tables in order of first use, one formatting group per run; equal
// texts give equal bytes, so the output can be hashed. Line spacing has no
// RTF form here and is left out; the tail indent is the negated right indent.
class RtfWriter {
public:
    static QByteArray write(const RichText& text);
};

} // namespace tarnwick
