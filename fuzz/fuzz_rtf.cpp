// Any bytes read as RTF: no crash, no hang, no undefined behaviour, and what
// the reader gives survives a write and a second read unchanged.
#include "app/RtfReader.h"
#include "app/RtfWriter.h"

#include <cstddef>
#include <cstdint>

using namespace tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    // Also behind a header, so that mutations need not keep one.
    for (const QByteArray& rtf : {input, QByteArray("{\\rtf1 ") + input}) {
        const std::optional<RichText> text = RtfReader::read(rtf);
        if (!text)
            continue;
        const QByteArray written = RtfWriter::write(*text);
        const std::optional<RichText> again = RtfReader::read(written);
        if (!again || *again != *text)
            __builtin_trap();
        if (RtfWriter::write(*again) != written)
            __builtin_trap();
    }
    return 0;
}
