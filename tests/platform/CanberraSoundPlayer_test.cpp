/*
 * Checks how CanberraSoundPlayer turns a sound name or a file path into a Sound. The test builds a
 * small theme on disk, hides the system's themes, and then expects a themed sound, a file sound or
 * nullopt, depending on what exists there.
 */
#include "platform/linux/CanberraSoundPlayer.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace tarnwick;

TEST(CanberraSoundPlayerTest, NamesResolveInTheSoundThemeAndNeverLeaveIt)
{
    // A theme of our own under the private XDG data folder.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString stereo = data + QStringLiteral("/sounds/freedesktop/stereo");
    ASSERT_TRUE(QDir().mkpath(stereo));
    for (const char* name : {"message.oga", "bell.wav"}) {
        QFile file(stereo + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("OggS");
    }
    // Points the system data folders at a path that does not exist. Otherwise an installed theme
    // could supply "complete", and the row that expects nullopt would depend on the machine.
    qputenv("XDG_DATA_DIRS", QFile::encodeName(QDir(data).filePath(QStringLiteral("nowhere"))));

    const CanberraSoundPlayer player;
    struct Case {
        QString name;
        std::optional<Sound> sound;
    };
    const Case cases[] = {
        {QStringLiteral("Frog"), Sound{Sound::Kind::Themed, QStringLiteral("message")}},
        {QStringLiteral("bell"), Sound{Sound::Kind::Themed, QStringLiteral("bell")}},
        {QStringLiteral("complete"), std::nullopt},
        {QStringLiteral("../stereo/message"), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(player.soundNamed(c.name), c.sound);
    }

    const QString file = stereo + QStringLiteral("/message.oga");
    EXPECT_EQ(player.soundWithContentsOfFile(file), (Sound{Sound::Kind::File, file}));
    // A folder exists but is not a sound file, so it is refused like a missing path.
    EXPECT_EQ(player.soundWithContentsOfFile(stereo), std::nullopt);
    EXPECT_EQ(player.soundWithContentsOfFile(stereo + QStringLiteral("/missing.oga")), std::nullopt);
}
