/*
 * Plays sounds through libcanberra, by theme id or by file path. The lookup methods check that a
 * file exists and return a Sound marked with its kind; play() reads that kind to choose the
 * property it hands to the library. The library context is made by the first audible play() and
 * kept until destruction.
 */
#include "platform/linux/CanberraSoundPlayer.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <canberra.h>

#include <cmath>

namespace tarnwick {

namespace {

// Themes are looked up in this order; the freedesktop theme is the one every
// desktop ships as the fallback.
const char* const kThemes[] = {"freedesktop"};
const char* const kExtensions[] = {".oga", ".ogg", ".wav"};

} // namespace

CanberraSoundPlayer::CanberraSoundPlayer() = default;

CanberraSoundPlayer::~CanberraSoundPlayer()
{
    if (m_context)
        ca_context_destroy(m_context);
}

QString CanberraSoundPlayer::themeSoundId(const QString& name)
{
    if (name == QLatin1String("Frog"))
        return QStringLiteral("message");
    return name;
}

QString CanberraSoundPlayer::themeSoundFile(const QString& id)
{
    // Ids are plain names ("message-new-instant"); anything with a path in
    // it is not looked up, so a name cannot point outside the theme.
    if (id.isEmpty() || id.contains(QLatin1Char('/')) || id.startsWith(QLatin1Char('.')))
        return {};
    QStringList roots{QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)};
    const QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share"));
    roots += dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const char* theme : kThemes) {
        // Folder order outranks extension order: a .wav in the user's data folder wins over an
        // .oga in /usr/share.
        for (const QString& root : roots) {
            const QString folder = QDir(root).filePath(QStringLiteral("sounds/%1/stereo").arg(QLatin1String(theme)));
            for (const char* extension : kExtensions) {
                const QString path = QDir(folder).filePath(id + QLatin1String(extension));
                if (QFileInfo(path).isFile())
                    return path;
            }
        }
    }
    return {};
}

std::optional<Sound> CanberraSoundPlayer::soundNamed(const QString& name) const
{
    const QString id = themeSoundId(name);
    if (themeSoundFile(id).isEmpty())
        return std::nullopt;
    // The file found only proves that the sound exists. The Sound carries the id, which
    // libcanberra resolves itself when playing.
    return Sound{Sound::Kind::Themed, id};
}

std::optional<Sound> CanberraSoundPlayer::soundWithContentsOfFile(const QString& path) const
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile() || !info.isReadable())
        return std::nullopt;
    // An absolute path keeps the Sound valid if the working directory changes later.
    return Sound{Sound::Kind::File, info.absoluteFilePath()};
}

ca_context* CanberraSoundPlayer::context()
{
    // A failed creation is remembered, so later calls return null at once instead of trying again
    // for each sound.
    if (m_context || m_contextFailed)
        return m_context;
    if (ca_context_create(&m_context) != CA_SUCCESS) {
        m_context = nullptr;
        m_contextFailed = true;
        return nullptr;
    }
    ca_context_change_props(m_context, CA_PROP_APPLICATION_NAME, "Tarnwick", CA_PROP_APPLICATION_ID, "app.tarnwick",
                            nullptr);
    return m_context;
}

void CanberraSoundPlayer::play(const Sound& sound, float volume)
{
    // Written as a negation so that NaN is turned away too; zero would have no finite logarithm
    // below.
    if (!(volume > 0.0f))
        return;
    ca_context* ca = context();
    if (!ca)
        return;
    // libcanberra takes the volume in decibels relative to full volume.
    const double decibels = 20.0 * std::log10(std::min(1.0, double(volume)));
    // A volume of 0.5 becomes "-6.02", and 1.0 or more becomes "0.00", so a sound is never
    // amplified.
    const QByteArray gain = QByteArray::number(decibels, 'f', 2);
    const QByteArray name = sound.kind == Sound::Kind::File ? QFile::encodeName(sound.name) : sound.name.toUtf8();
    const int result = ca_context_play(ca, 0, sound.kind == Sound::Kind::File ? CA_PROP_MEDIA_FILENAME : CA_PROP_EVENT_ID,
                                       name.constData(), CA_PROP_CANBERRA_VOLUME, gain.constData(), CA_PROP_CANBERRA_CACHE_CONTROL,
                                       "volatile", nullptr);
    if (result != CA_SUCCESS)
        m_log.debug("Cannot play sound: %{public}s", {QString::fromUtf8(ca_strerror(result))});
}

} // namespace tarnwick
