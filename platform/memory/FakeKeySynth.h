#pragma once

#include "platform/KeySynth.h"

#include <QList>

namespace tarnwick {

// Records every paste instead of posting keys; `result` is what postPaste answers.
class FakeKeySynth final : public KeySynth {
public:
    bool postPaste(const PasteOptions& options) override;

    QList<PasteOptions> pastes;
    bool result = true;
};

} // namespace tarnwick
