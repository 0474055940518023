#pragma once

#include <QByteArrayView>
#include <QString>

struct UConverter;

namespace tarnwick {

// A Windows code page as RTF names them (\ansicpg, \cpg, \fcharset), turning
// bytes into text. 1252 is built in; others go through ICU. A code page that
// is unknown here (or not a positive number) reads bytes as UTF-8 when they
// are valid UTF-8, else as 1252.
class CodePage {
public:
    static constexpr int kWindows1252 = 1252;
    static constexpr int kUtf8 = 65001;

    explicit CodePage(int number);
    ~CodePage();
    CodePage(CodePage&& other) noexcept;
    CodePage& operator=(CodePage&& other) noexcept;
    CodePage(const CodePage&) = delete;
    CodePage& operator=(const CodePage&) = delete;

    int number() const { return m_number; }
    QString decode(QByteArrayView bytes) const;

    // The code page of an RTF font charset; 0 when the charset names none
    // (the document's code page applies).
    static int forCharset(int charset);
    // The Windows-1252 byte for a character, or -1 when it has none.
    static int windows1252Byte(char16_t character);
    static QString decodeWindows1252(QByteArrayView bytes);

private:
    int m_number = kWindows1252;
    UConverter* m_converter = nullptr; // for code pages other than 1252 and UTF-8
    bool m_unknown = false;
};

} // namespace tarnwick
