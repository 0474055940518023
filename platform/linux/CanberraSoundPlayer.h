#pragma once

#include "platform/Logger.h"
#include "platform/SoundPlayer.h"

#include <QStringList>

struct ca_context;

namespace tarnwick {

// Sounds through libcanberra: theme sounds by their id in the freedesktop
// sound theme, files by path. The program's default sound name, "Frog", has
// no theme sound of that name and plays the theme's "message" sound.
class CanberraSoundPlayer final : public SoundPlayer {
public:
    CanberraSoundPlayer();
    ~CanberraSoundPlayer() override;
    CanberraSoundPlayer(const CanberraSoundPlayer&) = delete;
    CanberraSoundPlayer& operator=(const CanberraSoundPlayer&) = delete;

    std::optional<Sound> soundNamed(const QString& name) const override;
    std::optional<Sound> soundWithContentsOfFile(const QString& path) const override;
    void play(const Sound& sound, float volume) override;

    // The theme sound id a name stands for.
    static QString themeSoundId(const QString& name);
    // The file of a theme sound in the sound folders of the XDG data
    // directories; empty when the theme has none.
    static QString themeSoundFile(const QString& id);

private:
    ca_context* context();

    ca_context* m_context = nullptr;
    bool m_contextFailed = false;
    Logger m_log{QStringLiteral("AppDelegate")};
};

} // namespace tarnwick
