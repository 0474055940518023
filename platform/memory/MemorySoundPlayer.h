#pragma once

#include "platform/FocusStatus.h"
#include "platform/SoundPlayer.h"

#include <QList>
#include <QSet>

#include <utility>

namespace tarnwick {

// Sounds for tests: the test says which names the theme has and which files
// exist; plays are recorded, not heard.
class MemorySoundPlayer final : public SoundPlayer {
public:
    std::optional<Sound> soundNamed(const QString& name) const override
    {
        return themeSounds.contains(name) ? std::optional<Sound>(Sound{Sound::Kind::Themed, name}) : std::nullopt;
    }
    std::optional<Sound> soundWithContentsOfFile(const QString& path) const override
    {
        return files.contains(path) ? std::optional<Sound>(Sound{Sound::Kind::File, path}) : std::nullopt;
    }
    void play(const Sound& sound, float volume) override { played.append({sound, volume}); }

    QSet<QString> themeSounds;
    QSet<QString> files;
    QList<std::pair<Sound, float>> played;
};

class FakeFocusStatus final : public FocusStatus {
public:
    bool isFocused() const override { return focused; }
    bool focused = false;
};

} // namespace tarnwick
