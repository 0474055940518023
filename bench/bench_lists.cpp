// The two list fetches the panel makes most: the "All" list and a smart list
// of three conditions, each with a search text, over 100,000 items.
#include "app/data/ManagedObjectContext.h"
#include "app/data/PasteItem.h"
#include "app/data/PasteList.h"
#include "app/data/PersistenceController.h"
#include "lists/FilterRuleCoder.h"
#include "lists/ItemFetchPredicate.h"
#include "lists/ListRecords.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace tarnwick;

namespace {

constexpr int kItems = 100000;

const char* const kSyllables[] = {"ka", "lo", "mi", "ne", "ru", "sa", "ti", "vo", "ze", "bra", "ch", "du", "fe",
                                  "gri", "ho", "ja", "qu", "ste", "wo", "xy", "é", "ü", "ç", "ø"};
const char* const kTypes[] = {"public.utf8-plain-text", "public.html", "public.url", "public.png", "public.file-url"};
const char* const kApps[] = {"org.gnome.TextEditor", "org.mozilla.firefox", "org.kde.konsole", "code", "org.gnome.Nautilus"};

// A vocabulary of a few thousand made-up words, some with accents.
const QStringList& vocabulary()
{
    // Built on the first call and reused afterwards; the fixed seed gives the same words in each
    // run.
    static const QStringList words = [] {
        QRandomGenerator random(7);
        QStringList list;
        for (int i = 0; i < 4000; ++i) {
            QString word;
            // One to three syllables, as bounded(3) yields 0 to 2. About a third of the words are
            // a single syllable out of 24, so the list holds many duplicates.
            for (int s = 1 + random.bounded(3); s > 0; --s)
                word += QString::fromUtf8(kSyllables[random.bounded(int(std::size(kSyllables)))]);
            list.append(word);
        }
        return list;
    }();
    return words;
}

// Clipboard texts are mostly short: a few words, some paragraphs, now and
// then a long page.
QString clipboardText(QRandomGenerator& random)
{
    const int kind = random.bounded(100);
    // Kinds 0 to 69 give 1 to 15 words, 70 to 94 give 15 to 79, and 95 to 99 give 80 to 399.
    const int words = kind < 70 ? 1 + random.bounded(15) : kind < 95 ? 15 + random.bounded(65) : 80 + random.bounded(320);
    QStringList parts;
    for (int i = 0; i < words; ++i)
        parts.append(vocabulary().at(random.bounded(int(vocabulary().size()))));
    // Words the benchmark searches for, in about 2% of the items each.
    if (random.bounded(50) == 0)
        parts.insert(random.bounded(int(parts.size()) + 1), QStringLiteral("Café"));
    // A separate draw, so one text can hold both search words. Positions run from 0 to
    // parts.size(), which includes either end.
    if (random.bounded(50) == 0)
        parts.insert(random.bounded(int(parts.size()) + 1), QStringLiteral("invoice"));
    return parts.join(QLatin1Char(' '));
}

// A store of 100,000 items, built once.
struct History {
    // Declared first so that it is destroyed last: the context and then the controller go before
    // the folder holding the database.
    QTemporaryDir folder;
    std::unique_ptr<PersistenceController> controller;
    std::unique_ptr<ManagedObjectContext> context;
    PasteList* all = nullptr;
    PasteList* smart = nullptr;

    History()
    {
        controller = std::make_unique<PersistenceController>(folder.path());
        if (controller->loadPersistentStoresAndWait().isError())
            qFatal("cannot open the benchmark store");
        context = controller->newContext();
        QRandomGenerator random(42);
        auto* pin = context->insertNewObject<PasteList>();
        pin->setListType(PasteList::NormalListType);
        // Items are 345 seconds apart, so the last one, 99,999 × 345 = 34,499,655 seconds after
        // the start, lies nearly 17 hours before now and no timestamp is in the future.
        const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-400);
        for (int i = 0; i < kItems; ++i) {
            auto* item = context->insertNewObject<PasteItem>();
            item->setText(clipboardText(random));
            if (i % 7 == 0)
                item->setTitle(clipboardText(random).left(60));
            item->setBaseUniformType(QString::fromUtf8(kTypes[random.bounded(int(std::size(kTypes)))]));
            item->setAppBundleID(QString::fromUtf8(kApps[random.bounded(int(std::size(kApps)))]));
            item->setTimestamp(start.addSecs(qint64(i) * 345));
            // Marks 2,000 items. A multiple of 100 is also one of 50, so the 1,000 items put in
            // the pin list below are all among them.
            item->setRemovedFromAll(i % 50 == 0);
            if (i % 100 == 0)
                item->setList(pin);
            // Saves at i = 9,999, 19,999 and so on. With 100,000 items the last batch ends exactly
            // at the last item; for a count that is no multiple of 10,000 the save after the loop
            // writes the rest.
            if (i % 10000 == 9999 && !context->save().ok())
                qFatal("cannot fill the benchmark store");
        }
        if (!context->save().ok())
            qFatal("cannot fill the benchmark store");
        all = PasteList::getOrCreateDefaultAllList(*context);
        smart = context->insertNewObject<PasteList>();
        smart->setListType(PasteList::SmartListType);
        // Type and application are each drawn from five values, so about 1 item in 25, some 4,000,
        // has both this type and this application.
        saveFilterRule(*smart, FilterRule{QStringLiteral("Recent text from the editor"), ComposeType::all,
                                          {PredicateType::uniformType(QStringLiteral("public.utf8-plain-text")),
                                           PredicateType::appBundleID(QStringLiteral("org.gnome.TextEditor")),
                                           PredicateType::creationDate(CreationDateType::dynamicDate(DynamicDateType::thisYear))}});
        if (!context->save().ok())
            qFatal("cannot save the benchmark lists");
    }

    static History& shared()
    {
        // The first call builds the store. fetchList makes it before its timed loop, so the
        // filling is not measured.
        static History history;
        return history;
    }
};

// `which` is a pointer to member, so a benchmark can name its list before the history exists.
void fetchList(benchmark::State& state, PasteList* History::*which, const char* query)
{
    History& history = History::shared();
    std::size_t found = 0;
    for (auto _ : state) {
        FetchRequest request(PasteItem::Kind, itemFetchPredicate(history.*which, QString::fromUtf8(query)),
                             {{QStringLiteral("timestamp"), false}});
        const auto ids = history.context->fetchObjectIDs(request);
        if (!ids.ok())
            state.SkipWithError(ids.error().message().toUtf8().constData());
        // SkipWithError does not leave the loop body, so a failed fetch still gets here and counts
        // as an empty list.
        found = ids.valueOr({}).size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["items"] = double(found);
}

// The stored word is "Café", so this query matches it only when both case and accents are folded.
void BM_AllListWithSearch(benchmark::State& state) { fetchList(state, &History::all, "cafe"); }
void BM_SmartListOfThreeConditionsWithSearch(benchmark::State& state) { fetchList(state, &History::smart, "INVOICE"); }

} // namespace

BENCHMARK(BM_AllListWithSearch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmartListOfThreeConditionsWithSearch)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
