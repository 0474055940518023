// Any snapshot turned into history items: no crash, no hang, no undefined
// behaviour, whatever the types, their order and their bytes.
//
// Input: one byte choosing the source application and the colour rule, then
// representations, each a type byte, a two-byte length and that many bytes.
// Type bytes with the high bit set start a new pasteboard item.
#include "app/AnyPasteboard.h"
#include "app/UniversalPasteboard.h"
#include "app/data/Application.h"
#include "app/data/ManagedObjectContext.h"
#include "app/data/PersistenceController.h"
#include "platform/Logger.h"
#include "platform/UserDefaults.h"

#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <memory>

using namespace tarnwick;

namespace {

const char* const kTypes[] = {
    "public.utf8-plain-text", "public.html", "public.rtf", "public.png", "public.jpeg", "public.tiff",
    "com.adobe.pdf", "public.file-url", "public.url", "public.url-name", "public.mathml", "com.apple.icns",
    "com.example.private", "public.svg-image", "NSStringPboardType", "public.plain-text",
};
const char* const kApplications[] = {
    nullptr, "com.microsoft.Word", "com.microsoft.edgemac", "ru.keepcoder.Telegram", "com.tencent.qq", "org.example.App",
};

struct Environment {
    QTemporaryDir folder;
    std::unique_ptr<UserDefaults> settings;
    std::unique_ptr<PersistenceController> store;
};

Environment* environment = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    Logger::setPrintLevel(LogLevel::Fault);
    environment = new Environment;
    environment->settings = UserDefaults::openInFolder(environment->folder.filePath(QStringLiteral("config")), QStringLiteral("fuzz"));
    environment->store = std::make_unique<PersistenceController>(environment->folder.filePath(QStringLiteral("store")));
    if (!environment->settings || environment->store->loadPersistentStoresAndWait().isError())
        __builtin_trap();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t flags = data[0];
    QList<UniversalPasteboard::Representations> items;
    QList<std::optional<QUrl>> urls;
    size_t at = 1;
    while (at + 3 <= size) {
        const uint8_t typeByte = data[at];
        const size_t length = std::min<size_t>(size - at - 3, size_t(data[at + 1]) | (size_t(data[at + 2]) << 8));
        const QByteArray bytes(reinterpret_cast<const char*>(data + at + 3), qsizetype(length));
        at += 3 + length;
        if (items.isEmpty() || (typeByte & 0x80)) {
            items.append(UniversalPasteboard::Representations());
            urls.append(std::nullopt);
        }
        const QString type = QString::fromLatin1(kTypes[typeByte % std::size(kTypes)]);
        items.last().append({type, bytes});
        if (type == QLatin1String("public.url"))
            urls.last() = QUrl::fromEncoded(bytes);
    }
    const UniversalPasteboard snapshot({}, items, urls);

    environment->settings->setBool(flags & 0x80, QStringLiteral("enableHexColorAutomaticRecognition"));
    auto context = environment->store->newContext();
    Application* application = nullptr;
    if (const char* bundleID = kApplications[(flags & 0x7f) % std::size(kApplications)]) {
        application = Application::create(*context);
        application->setBundleID(QString::fromLatin1(bundleID));
    }
    // Copied files are read with a small bound, so that a run stays fast.
    const auto result = AnyPasteboard(snapshot, *environment->settings, 1 << 20).createPasteItems(application, *context);
    if (result.newItems.size() + result.updatedItemIDs.size() > items.size())
        __builtin_trap();
    context->rollback();
    return 0;
}
