#include "platform/HtmlTitle.h"

#include <benchmark/benchmark.h>

using namespace tarnwick;

namespace {

// A page as large as a fetch reads, with its og:title at the very end: the
// most markup the worker thread ever scans for one link.
QByteArray largePage(const char* charsetMeta)
{
    QByteArray page = "<!doctype html><html><head>";
    page += charsetMeta;
    page += "<title>Some &amp; page</title>";
    const QByteArray filler = "<link rel=\"stylesheet\" href=\"/a.css\"><script>var a = '<b>';</script><!-- note -->\n";
    while (page.size() < (1 << 20) - 200)
        page += filler;
    page += "<meta property=\"og:title\" content=\"The real title\"></head>";
    return page;
}

void findTitleUtf8(benchmark::State& state)
{
    const QByteArray page = largePage("<meta charset=\"utf-8\">");
    for (auto _ : state)
        benchmark::DoNotOptimize(HtmlTitle::find(page, {}, true));
    state.SetBytesProcessed(state.iterations() * page.size());
}
BENCHMARK(findTitleUtf8);

void findTitleLegacyCharset(benchmark::State& state)
{
    const QByteArray page = largePage("<meta charset=\"shift_jis\">");
    for (auto _ : state)
        benchmark::DoNotOptimize(HtmlTitle::find(page, {}, true));
    state.SetBytesProcessed(state.iterations() * page.size());
}
BENCHMARK(findTitleLegacyCharset);

} // namespace

BENCHMARK_MAIN();
