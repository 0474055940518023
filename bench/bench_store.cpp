// History store: lookups, a capture's save, folded search, the live "All"
// list and opening, at 10,000 and 100,000 items of realistic sizes.
#include "app/data/Application.h"
#include "app/data/ContextEngine.h"
#include "app/data/FetchedResultsController.h"
#include "app/data/ManagedObjectContext.h"
#include "app/data/PasteItem.h"
#include "app/data/PasteItemData.h"
#include "app/data/PasteList.h"
#include "app/data/PasteStats.h"
#include "app/data/PersistenceController.h"
#include "platform/Logger.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

using namespace tarnwick;

namespace {

// Word lengths and text lengths roughly like a clipboard history: mostly
// short snippets, some paragraphs, a few long documents; some links with titles.
class Corpus {
public:
    // The seed fixes both the vocabulary and every later draw, so the same sequence of calls gives
    // the same texts in each run.
    explicit Corpus(quint32 seed) : m_random(seed)
    {
        static const char* syllables[] = {"ka", "ro", "mi", "tel", "sun", "dar", "en", "lo", "vi", "que", "bra", "ño",
                                          "za", "pé", "st", "or", "il", "an", "gu", "ür"};
        for (int i = 0; i < 3000; ++i) {
            QString word;
            // At least one syllable, so no word is empty and text() can index its first character.
            const int parts = 1 + int(m_random.bounded(4));
            for (int p = 0; p < parts; ++p)
                word += QString::fromUtf8(syllables[m_random.bounded(int(std::size(syllables)))]);
            m_words << word;
        }
    }
    QString text()
    {
        const quint32 kind = m_random.bounded(100);
        // Kinds 0 to 59 ask for 10 to 79 characters, 60 to 91 for 80 to 479, and 92 to 99 for 500
        // to 3,999.
        const int length = kind < 60 ? 10 + int(m_random.bounded(70)) : kind < 92 ? 80 + int(m_random.bounded(400))
                                                                                  : 500 + int(m_random.bounded(3500));
        QString text;
        // The length is a minimum: the word that reaches it is kept whole, and its separator
        // stays, so a text always ends in a space or a line break.
        while (text.size() < length) {
            // A copy, so the capital letter below does not change the vocabulary.
            QString word = m_words[m_random.bounded(int(m_words.size()))];
            if (m_random.bounded(8) == 0)
                word[0] = word[0].toUpper();
            text += word + (m_random.bounded(12) == 0 ? QStringLiteral(".\n") : QStringLiteral(" "));
        }
        return text;
    }
    // About one item in ten gets a title, cut from a newly drawn text; the others get a null
    // string.
    QString title() { return m_random.bounded(10) == 0 ? text().left(60) : QString(); }
    // Shares the generator by reference: each draw a caller makes here shifts all the texts that
    // follow.
    QRandomGenerator& random() { return m_random; }

private:
    QRandomGenerator m_random;
    QStringList m_words;
};

QString checksumOf(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex());
}

// One capture as the store step does it: the source application counted, a
// lookup by checksum, the new item with its raw data, the statistics record.
void capture(ManagedObjectContext& context, const QString& bundleID, const QString& text)
{
    // Changes stay in the context until the caller saves it. A new application is named after the
    // last part of its ID, "App1" for "org.example.App1".
    Application* app = Application::findApplication(bundleID, context);
    if (!app) {
        app = Application::create(context);
        app->setBundleID(bundleID);
        app->setName(bundleID.section(QLatin1Char('.'), -1));
    }
    app->setCopyCount(app->copyCount() + 1);
    app->markChangedForSync();
    const QString checksum = checksumOf(text);
    // A known text only raises the item's copy count and renews its timestamp. It returns before
    // the statistics, whose total therefore counts items and not copies.
    if (PasteItem* existing = PasteItem::fetchPasteItem(checksum, context)) {
        existing->setCopyCount(existing->copyCount() + 1);
        existing->setTimestamp(QDateTime::currentDateTimeUtc());
        existing->markChangedForSync();
        return;
    }
    PasteItem* item = PasteItem::create(context);
    item->setChecksum(checksum);
    item->setText(text);
    item->setTimestamp(QDateTime::currentDateTimeUtc());
    item->setApp(app);
    item->setAppBundleID(bundleID);
    item->setBaseUniformType(QStringLiteral("public.text"));
    item->markChangedForSync();
    PasteItemData* data = PasteItemData::create(context);
    const QByteArray utf8 = text.toUtf8();
    data->savePasteboardData({{QStringLiteral("public.utf8-plain-text"), utf8},
                              {QStringLiteral("public.html"), "<meta charset=\"utf-8\"><p>" + utf8 + "</p>"}});
    item->setItemData(data);
    // A missing statistics record is not created here; dataset() stores one in advance, so these
    // benchmarks include its update.
    if (PasteStats* stats = PasteStats::findPasteStats(context)) {
        stats->setTotalItemCount(stats->totalItemCount() + 1);
        stats->markChangedForSync();
    }
}

struct Dataset {
    QTemporaryDir folder;
    QStringList checksums;
};

// Built once per size and kept for the whole run.
Dataset& dataset(int items)
{
    // The static map keeps each folder until the program exits. References to map elements stay
    // valid when another size is added, so the returned Dataset can be held.
    static std::map<int, std::unique_ptr<Dataset>> built;
    auto& slot = built[items];
    if (slot)
        return *slot;
    slot = std::make_unique<Dataset>();
    // Local, so the store is closed when the function returns and each benchmark opens it anew.
    PersistenceController controller(slot->folder.path());
    if (controller.loadPersistentStoresAndWait().isError())
        std::abort();
    // Seeded with the item count: a size gets the same texts in each run, and the two sizes get
    // different ones.
    Corpus corpus{quint32(items)};
    auto context = controller.newContext();
    // Stored before any benchmark runs, so OpenStore finds its list and capture() its statistics
    // record instead of having to create them.
    PasteList::getOrCreateDefaultAllList(*context);
    PasteStats::getOrCreatePasteStats(*context);
    QList<Application*> apps;
    for (int i = 0; i < 30; ++i) {
        Application* app = Application::create(*context);
        app->setBundleID(QStringLiteral("org.example.App%1").arg(i));
        app->setName(QStringLiteral("App %1").arg(i));
        app->setIcon(QByteArray(6000, char(i)));
        apps << app;
    }
    QList<PasteList*> lists;
    for (int i = 0; i < 3; ++i) {
        PasteList* list = PasteList::create(*context);
        list->setName(QStringLiteral("List %1").arg(i));
        lists << list;
    }
    // Applications and lists are saved ahead of the items, which refer to them.
    context->save();
    const qint64 start = QDateTime::currentMSecsSinceEpoch() - qint64(items) * 60'000;
    for (int i = 0; i < items; ++i) {
        const QString text = corpus.text();
        PasteItem* item = PasteItem::create(*context);
        // The index keeps checksums unique even for equal texts. As a text ends in a space or line
        // break, its own digits cannot run into the index.
        const QString checksum = checksumOf(text + QString::number(i));
        slot->checksums << checksum;
        item->setChecksum(checksum);
        item->setText(text);
        item->setTitle(corpus.title());
        item->setTimestamp(QDateTime::fromMSecsSinceEpoch(start + qint64(i) * 60'000, Qt::UTC));
        item->setApp(apps[corpus.random().bounded(int(apps.size()))]);
        item->setBaseUniformType(QStringLiteral("public.text"));
        // One item in 20 goes into one of the three lists.
        if (corpus.random().bounded(20) == 0)
            item->setList(lists[corpus.random().bounded(int(lists.size()))]);
        // One item in 10 carries 20,000 to 49,999 bytes; at 100,000 items that is about 10,000
        // thumbnails and 350 MB.
        if (corpus.random().bounded(10) == 0)
            item->setThumbnailImage(QByteArray(20'000 + int(corpus.random().bounded(30'000)), 'p'));
        PasteItemData* data = PasteItemData::create(*context);
        data->savePasteboardData({{QStringLiteral("public.utf8-plain-text"), text.toUtf8()},
                                  {QStringLiteral("public.html"), "<p>" + text.toUtf8() + "</p>"}});
        item->setItemData(data);
        if (i % 2000 == 1999) {
            context->save();
            // The objects in `apps` and `lists` belong to the context about to be replaced. Their
            // IDs are taken after the save and while that context still exists, then looked up in
            // the new one; without this the next setApp or setList would use dangling pointers.
            QList<ObjectID> appIDs, listIDs;
            for (Application* app : apps)
                appIDs << app->objectID();
            for (PasteList* list : lists)
                listIDs << list->objectID();
            context = controller.newContext();
            for (int a = 0; a < apps.size(); ++a)
                apps[a] = context->existingObject<Application>(appIDs[a]);
            for (int l = 0; l < lists.size(); ++l)
                lists[l] = context->existingObject<PasteList>(listIDs[l]);
        }
    }
    // Writes what the last full batch left over; with 10,000 or 100,000 items that is nothing, as
    // both are multiples of 2,000.
    context->save();
    return *slot;
}

// Opened and settled: the background search index is built.
std::unique_ptr<PersistenceController> openSettled(const QString& folder)
{
    auto controller = std::make_unique<PersistenceController>(folder);
    if (controller->loadPersistentStoresAndWait().isError())
        std::abort();
    // Without this wait the index build would run beside the timed loop and compete with it for
    // CPU and disk.
    contextEngine(controller->viewContext()).store->waitForSearchIndex();
    return controller;
}

// Shared by the live queries and by OpenStore, so that all of them measure the same request.
FetchRequest allList()
{
    return FetchRequest(EntityKind::PasteItem, Predicate::equal(QStringLiteral("removedFromAll"), false),
                        {SortDescriptor{QStringLiteral("timestamp"), false}});
}

// A hit in either the text or the title is enough, with case and accents folded in both.
FetchRequest search(const QString& query)
{
    const StringOptions cd{true, true};
    return FetchRequest(EntityKind::PasteItem,
                        Predicate::all({Predicate::any({Predicate::contains(QStringLiteral("text"), query, cd),
                                                        Predicate::contains(QStringLiteral("title"), query, cd)})}),
                        {SortDescriptor{QStringLiteral("timestamp"), false}});
}

void FetchByChecksum(benchmark::State& state)
{
    Dataset& data = dataset(int(state.range(0)));
    auto opened = openSettled(data.folder.path());
    PersistenceController& controller = *opened;
    auto context = controller.newContext();
    QRandomGenerator random(1);
    for (auto _ : state) {
        // The checksum comes from the stored items, so the lookup looks for one that exists; the
        // fixed seed repeats the same order in each run.
        const QString& checksum = data.checksums[random.bounded(int(data.checksums.size()))];
        benchmark::DoNotOptimize(PasteItem::fetchPasteItem(checksum, *context));
    }
}

void CaptureSave(benchmark::State& state)
{
    Dataset& data = dataset(int(state.range(0)));
    // Captures are written to the shared dataset folder and stay there, so a benchmark of the same
    // size that runs later opens a store that holds them too.
    auto opened = openSettled(data.folder.path());
    PersistenceController& controller = *opened;
    Corpus corpus(99);
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Making the text is not timed. n has already been raised when the application is chosen
        // below, so the text ending in 0 goes to App1; n % 30 stays within the 30 stored
        // applications.
        const QString text = corpus.text() + QString::number(n++);
        state.ResumeTiming();
        // A fresh context for each capture, whose creation and destruction count towards the time.
        auto context = controller.newContext();
        capture(*context, QStringLiteral("org.example.App%1").arg(n % 30), text);
        if (!context->save().ok())
            state.SkipWithError("save failed");
    }
}

void SearchFolded(benchmark::State& state)
{
    Dataset& data = dataset(int(state.range(0)));
    auto opened = openSettled(data.folder.path());
    PersistenceController& controller = *opened;
    auto context = controller.newContext();
    // "Télsun" needs accent folding to match "telsun", which about 11 of the 3,000 vocabulary
    // words should contain. "zaquebra" needs three given syllables in a row and may be absent,
    // while "e" occurs in almost any text.
    const QStringList queries{QStringLiteral("Télsun"), QStringLiteral("kar"), QStringLiteral("zaquebra"), QStringLiteral("e")};
    const QString query = queries[int(state.range(1))];
    qsizetype found = 0;
    for (auto _ : state) {
        const auto ids = context->fetchObjectIDs(search(query));
        // A failed fetch shows as -1 in the label, apart from a search that finds nothing.
        found = ids.ok() ? ids.value().size() : -1;
        benchmark::DoNotOptimize(found);
    }
    state.SetLabel(QStringLiteral("\"%1\": %2 found").arg(query).arg(found).toStdString());
}

void LiveQueryRefreshAfterInsert(benchmark::State& state)
{
    Dataset& data = dataset(int(state.range(0)));
    auto opened = openSettled(data.folder.path());
    PersistenceController& controller = *opened;
    FetchedResultsController results(allList(), controller.viewContext());
    results.performFetch();
    int refreshes = 0;
    // With `results` as the context object the lambda runs in this thread, so a plain int is
    // enough.
    QObject::connect(&results, &FetchedResultsController::didChangeContent, &results, [&refreshes] { ++refreshes; });
    Corpus corpus(5);
    auto writer = controller.newContext();
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        capture(*writer, QStringLiteral("org.example.App1"), corpus.text() + QString::number(n++));
        writer->save();
        // Only a refresh after this read ends the wait below, so the change has to reach `results`
        // through the event loop and not within save().
        const int before = refreshes;
        state.ResumeTiming();
        // Times the span from the finished save to the refreshed list. processEvents returns when
        // nothing is pending, so the loop keeps polling.
        while (refreshes == before)
            QCoreApplication::processEvents();
    }
    state.SetLabel(QStringLiteral("%1 ids").arg(results.count()).toStdString());
}

void LiveQueryFirstFetch(benchmark::State& state)
{
    Dataset& data = dataset(int(state.range(0)));
    auto opened = openSettled(data.folder.path());
    PersistenceController& controller = *opened;
    for (auto _ : state) {
        // New in each iteration, so no earlier result list is reused; its construction and
        // destruction are timed along with the fetch.
        FetchedResultsController results(allList(), controller.viewContext());
        results.performFetch();
        benchmark::DoNotOptimize(results.count());
    }
}

// Until the store answers: loaded, the "All" list found, its items counted.
void OpenStore(benchmark::State& state)
{
    Dataset& data = dataset(int(state.range(0)));
    for (auto _ : state) {
        // Opened without waiting for the search index, unlike openSettled, since the index is not
        // needed before the store can answer.
        auto controller = std::make_unique<PersistenceController>(data.folder.path());
        if (controller->loadPersistentStoresAndWait().isError())
            state.SkipWithError("open failed");
        benchmark::DoNotOptimize(PasteList::getOrCreateDefaultAllList(controller->viewContext()));
        benchmark::DoNotOptimize(controller->viewContext().count(allList()));
        // Closing the store is left out of the time, yet it must happen before the next iteration
        // opens the same folder.
        state.PauseTiming();
        controller.reset();
        state.ResumeTiming();
    }
}

// The background work after opening: reading every item into the search index.
void BuildSearchIndex(benchmark::State& state)
{
    Dataset& data = dataset(int(state.range(0)));
    // The store's own index is finished first, so only the build below is at work during the
    // timing.
    auto controller = openSettled(data.folder.path());
    SqliteStore& store = *contextEngine(controller->viewContext()).store;
    for (auto _ : state) {
        // An index separate from the store's, empty at the start of each iteration, so every build
        // reads all the items again.
        PasteItemSearchIndex index;
        StoreError error;
        auto connection = store.acquireConnection(&error);
        benchmark::DoNotOptimize(index.build(*connection));
        // Hands the borrowed connection back in each iteration, so the loop does not gather
        // connections.
        store.releaseConnection(std::move(connection));
    }
}

} // namespace

BENCHMARK(FetchByChecksum)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(CaptureSave)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);
// Makes eight runs, each size with each query. The second argument is an index into the four
// queries of SearchFolded and has to stay within 0 to 3.
BENCHMARK(SearchFolded)->ArgsProduct({{10'000, 100'000}, {0, 1, 2, 3}})->Unit(benchmark::kMillisecond);
BENCHMARK(LiveQueryRefreshAfterInsert)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(LiveQueryFirstFetch)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenStore)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BuildSearchIndex)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Keeps lesser log messages out of the results and their printing out of the timings.
    Logger::setPrintLevel(LogLevel::Fault);
    benchmark::Initialize(&argc, argv);
    // A mistyped option ends the program before any dataset is built, as the datasets are made
    // only when a benchmark first asks for them.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
