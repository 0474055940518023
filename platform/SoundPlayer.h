#pragma once

#include <QString>

#include <optional>

namespace tarnwick {

// A sound that can be played: one of the desktop's sound theme, or a file.
struct Sound {
    enum class Kind { Themed, File };
    Kind kind = Kind::Themed;
    QString name; // theme sound id, or the file's absolute path

    bool operator==(const Sound&) const = default;
};

// Short sounds for feedback. Playing never waits for the sound to end, and a
// sound that cannot be played is dropped without a word. GUI thread.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;

    // A sound of the theme by its name; none when the theme has no such sound.
    virtual std::optional<Sound> soundNamed(const QString& name) const = 0;
    // A sound file; none when there is no readable file at the path.
    virtual std::optional<Sound> soundWithContentsOfFile(const QString& path) const = 0;
    // volume from 0 (silent) to 1 (full).
    virtual void play(const Sound& sound, float volume) = 0;
};

} // namespace tarnwick
