#pragma once

#include <QChar>
#include <QList>

#include <optional>

namespace tarnwick {

// The 36 keys of quick insert and in-panel key handling, by their virtual key
// code on the ANSI layout (the stored form; mapped to X key symbols at the edge).
enum class TarnwickKeyCode : quint16 {
    key1 = 18, key2 = 19, key3 = 20, key4 = 21, key5 = 23, key6 = 22, key7 = 26, key8 = 28, key9 = 25, key0 = 29,
    keyQ = 12, keyW = 13, keyE = 14, keyR = 15, keyT = 17, keyY = 16, keyU = 32, keyI = 34, keyO = 31, keyP = 35,
    keyA = 0, keyS = 1, keyD = 2, keyF = 3, keyG = 5, keyH = 4, keyJ = 38, keyK = 40, keyL = 37,
    keyZ = 6, keyX = 7, keyC = 8, keyV = 9, keyB = 11, keyN = 45, keyM = 46,
};

namespace TarnwickKeyCodes {
// The 36 cases in declaration order.
const QList<TarnwickKeyCode>& allCases();
// key1 ... key9, then key0.
const QList<TarnwickKeyCode>& digitKeyCodes();
std::optional<TarnwickKeyCode> fromRawValue(quint16 keyCode);
QChar character(TarnwickKeyCode code);
inline quint16 rawValue(TarnwickKeyCode code) { return quint16(code); }
} // namespace TarnwickKeyCodes

} // namespace tarnwick
