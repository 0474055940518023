/*
 * Translates between raw key codes, key enumerators and their characters, with kEntries as the
 * single source. table() inverts that list once, from key code to list position, and both
 * fromRawValue() and character() go through it. The two key lists are also derived from kEntries,
 * so the order of its rows is the order callers see. Each derived value is built on first use and
 * then shared by reference.
 */
#include "app/TarnwickKeyCode.h"

#include <array>

namespace tarnwick::TarnwickKeyCodes {

namespace {
using K = TarnwickKeyCode;
struct Entry {
    K code;
    char character;
};
constexpr Entry kEntries[] = {
    {K::key1, '1'}, {K::key2, '2'}, {K::key3, '3'}, {K::key4, '4'}, {K::key5, '5'}, {K::key6, '6'},
    {K::key7, '7'}, {K::key8, '8'}, {K::key9, '9'}, {K::key0, '0'}, {K::keyQ, 'Q'}, {K::keyW, 'W'},
    {K::keyE, 'E'}, {K::keyR, 'R'}, {K::keyT, 'T'}, {K::keyY, 'Y'}, {K::keyU, 'U'}, {K::keyI, 'I'},
    {K::keyO, 'O'}, {K::keyP, 'P'}, {K::keyA, 'A'}, {K::keyS, 'S'}, {K::keyD, 'D'}, {K::keyF, 'F'},
    {K::keyG, 'G'}, {K::keyH, 'H'}, {K::keyJ, 'J'}, {K::keyK, 'K'}, {K::keyL, 'L'}, {K::keyZ, 'Z'},
    {K::keyX, 'X'}, {K::keyC, 'C'}, {K::keyV, 'V'}, {K::keyB, 'B'}, {K::keyN, 'N'}, {K::keyM, 'M'},
};

// Key codes 0...46; gaps have no case.
const std::array<int, 47>& table()
{
    static const std::array<int, 47> t = [] {
        std::array<int, 47> a;
        // The -1 marks codes without a key and must be set first, since position 0 is a real
        // entry.
        a.fill(-1);
        for (int i = 0; i < int(std::size(kEntries)); ++i)
            a[size_t(kEntries[i].code)] = i;
        return a;
    }();
    return t;
}
} // namespace

const QList<TarnwickKeyCode>& allCases()
{
    static const QList<TarnwickKeyCode> all = [] {
        QList<TarnwickKeyCode> l;
        for (const auto& e : kEntries)
            l.append(e.code);
        return l;
    }();
    return all;
}

const QList<TarnwickKeyCode>& digitKeyCodes()
{
    static const QList<TarnwickKeyCode> digits = [] {
        QList<TarnwickKeyCode> l;
        for (const auto& e : kEntries)
            if (e.character >= '0' && e.character <= '9')
                l.append(e.code);
        return l;
    }();
    return digits;
}

std::optional<TarnwickKeyCode> fromRawValue(quint16 keyCode)
{
    if (keyCode > 46)
        return std::nullopt;
    // Code 18 gives position 0 and so key1; code 10 gives -1 and so no key.
    const int index = table()[keyCode];
    if (index < 0)
        return std::nullopt;
    return kEntries[index].code;
}

QChar character(TarnwickKeyCode code)
{
    // Expects one of the enumerators, because the code indexes the table directly.
    const auto index = table()[size_t(code)];
    return index < 0 ? QChar() : QChar::fromLatin1(kEntries[index].character);
}

} // namespace tarnwick::TarnwickKeyCodes
