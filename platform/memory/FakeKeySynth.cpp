/*
 * Stores paste requests in call order and returns the preset result.
 */
#include "platform/memory/FakeKeySynth.h"

namespace tarnwick {

bool FakeKeySynth::postPaste(const PasteOptions& options)
{
    pastes.append(options);
    return result;
}

} // namespace tarnwick
