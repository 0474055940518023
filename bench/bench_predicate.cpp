/*
 * Times one search predicate in two uses: evaluated in memory against a single item, and compiled
 * to SQL. Both benchmarks build the predicate before their timed loop. Evaluation asks a callback
 * for each value by key path, here answered from a hash, while compilation asks Mapping for column
 * names and bind values.
 */
#include "app/data/Predicate.h"

#include <QDateTime>
#include <QHash>

#include <benchmark/benchmark.h>

using namespace tarnwick;

namespace {

const StringOptions caseAndDiacritics{true, true};

// The panel's search inside a smart list: what runs for every unsaved item.
Predicate searchPredicate()
{
    return Predicate::all({
        Predicate::any({Predicate::contains("text", "résumé", caseAndDiacritics),
                        Predicate::contains("title", "résumé", caseAndDiacritics)}),
        Predicate::any({Predicate::equal("appBundleID", QStringLiteral("org.example.editor")),
                        Predicate::contains("text", "draft", {true, false})}),
        Predicate::compare("timestamp", CompareOp::GreaterOrEqual, QDateTime::currentDateTimeUtc().addDays(-1)),
    });
}

class Mapping : public SqlMapping {
public:
    QString columnFor(const QString& keyPath, StringOptions folding) const override
    {
        // Accent folding decides first: "text" with both options becomes "text_cd", with case
        // folding alone "text_c", and without folding it stays "text".
        if (folding.caseInsensitive || folding.diacriticInsensitive)
            return keyPath + (folding.diacriticInsensitive ? "_cd" : "_c");
        return keyPath;
    }
    QVariant bindValue(const QString&, const Value& value) const override
    {
        if (value.metaType().id() == QMetaType::QDateTime)
            return value.toDateTime().toMSecsSinceEpoch();
        return value;
    }
};

void evaluateSearch(benchmark::State& state)
{
    const Predicate p = searchPredicate();
    QString text;
    // The phrase has 15 characters, so an argument of 64 gives 4 copies, or 60 characters.
    for (int i = 0; i < state.range(0) / 16; ++i)
        text += QStringLiteral("Ünïcödé texts, ");
    // Neither text nor title holds the searched word, so the first group fails only after the
    // whole text has been searched.
    const QHash<QString, Value> item = {{"text", text}, {"title", QStringLiteral("Notes")},
                                        {"appBundleID", QStringLiteral("org.example.editor")},
                                        {"timestamp", QDateTime::currentDateTimeUtc()}};
    for (auto _ : state)
        benchmark::DoNotOptimize(evaluate(p, [&](const QString& keyPath) { return item.value(keyPath); }));
    // QString holds UTF-16, two bytes per unit.
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}
BENCHMARK(evaluateSearch)->Arg(64)->Arg(4096)->Arg(256 * 1024);

void compileSearch(benchmark::State& state)
{
    const Predicate p = searchPredicate();
    const Mapping mapping;
    for (auto _ : state)
        benchmark::DoNotOptimize(compileToSql(p, mapping));
}
BENCHMARK(compileSearch);

} // namespace

BENCHMARK_MAIN();
