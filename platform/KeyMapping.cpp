/*
 * Translates stored key codes and modifier flags to and from X11 key symbols and masks, and Qt
 * keys and modifiers. Two constant tables drive everything: one row per key, one row per modifier.
 * Lookups by key code use a binary search, while reverse lookups scan the key table in order and
 * take the first match. There is no mutable state, and a key without a row comes back as an empty
 * optional.
 */
#include "platform/KeyMapping.h"

#include <X11/X.h>
#include <X11/keysym.h>

#include <algorithm>

namespace tarnwick::KeyMapping {

namespace {

// One physical key with its symbols in both layouts and its Qt keys. The zeros in the optional
// columns mean "no separate value", so readers must fall back to the plain column.
struct Entry {
    quint16 code;
    quint32 sym;        // ANSI layout, no Shift
    quint32 shiftedSym; // ANSI layout with Shift, 0 when the same key symbol
    quint32 dvorakSym;  // Dvorak layout, 0 when the same as ANSI
    int qtKey;
    int shiftedQtKey; // 0 when Qt reports the same key with Shift
    // Keypad rows share Qt keys with the main block: Qt::Key_1 stands in the rows for 18 and 83,
    // and only this flag tells them apart.
    bool keypad = false;
};

// Stored key codes are positions on the ANSI keyboard.
constexpr Entry kEntries[] = {
    {0, XK_a, XK_A, 0, Qt::Key_A, 0},
    {1, XK_s, XK_S, XK_o, Qt::Key_S, 0},
    {2, XK_d, XK_D, XK_e, Qt::Key_D, 0},
    {3, XK_f, XK_F, XK_u, Qt::Key_F, 0},
    {4, XK_h, XK_H, XK_d, Qt::Key_H, 0},
    {5, XK_g, XK_G, XK_i, Qt::Key_G, 0},
    {6, XK_z, XK_Z, XK_semicolon, Qt::Key_Z, 0},
    {7, XK_x, XK_X, XK_q, Qt::Key_X, 0},
    {8, XK_c, XK_C, XK_j, Qt::Key_C, 0},
    {9, XK_v, XK_V, XK_k, Qt::Key_V, 0},
    {11, XK_b, XK_B, XK_x, Qt::Key_B, 0},
    {12, XK_q, XK_Q, XK_apostrophe, Qt::Key_Q, 0},
    {13, XK_w, XK_W, XK_comma, Qt::Key_W, 0},
    {14, XK_e, XK_E, XK_period, Qt::Key_E, 0},
    {15, XK_r, XK_R, XK_p, Qt::Key_R, 0},
    {16, XK_y, XK_Y, XK_f, Qt::Key_Y, 0},
    {17, XK_t, XK_T, XK_y, Qt::Key_T, 0},
    {18, XK_1, XK_exclam, 0, Qt::Key_1, Qt::Key_Exclam},
    {19, XK_2, XK_at, 0, Qt::Key_2, Qt::Key_At},
    {20, XK_3, XK_numbersign, 0, Qt::Key_3, Qt::Key_NumberSign},
    {21, XK_4, XK_dollar, 0, Qt::Key_4, Qt::Key_Dollar},
    {22, XK_6, XK_asciicircum, 0, Qt::Key_6, Qt::Key_AsciiCircum},
    {23, XK_5, XK_percent, 0, Qt::Key_5, Qt::Key_Percent},
    {24, XK_equal, XK_plus, XK_bracketright, Qt::Key_Equal, Qt::Key_Plus},
    {25, XK_9, XK_parenleft, 0, Qt::Key_9, Qt::Key_ParenLeft},
    {26, XK_7, XK_ampersand, 0, Qt::Key_7, Qt::Key_Ampersand},
    {27, XK_minus, XK_underscore, XK_bracketleft, Qt::Key_Minus, Qt::Key_Underscore},
    {28, XK_8, XK_asterisk, 0, Qt::Key_8, Qt::Key_Asterisk},
    {29, XK_0, XK_parenright, 0, Qt::Key_0, Qt::Key_ParenRight},
    {30, XK_bracketright, XK_braceright, XK_equal, Qt::Key_BracketRight, Qt::Key_BraceRight},
    {31, XK_o, XK_O, XK_r, Qt::Key_O, 0},
    {32, XK_u, XK_U, XK_g, Qt::Key_U, 0},
    {33, XK_bracketleft, XK_braceleft, XK_slash, Qt::Key_BracketLeft, Qt::Key_BraceLeft},
    {34, XK_i, XK_I, XK_c, Qt::Key_I, 0},
    {35, XK_p, XK_P, XK_l, Qt::Key_P, 0},
    {36, XK_Return, 0, 0, Qt::Key_Return, 0},
    {37, XK_l, XK_L, XK_n, Qt::Key_L, 0},
    {38, XK_j, XK_J, XK_h, Qt::Key_J, 0},
    {39, XK_apostrophe, XK_quotedbl, XK_minus, Qt::Key_Apostrophe, Qt::Key_QuoteDbl},
    {40, XK_k, XK_K, XK_t, Qt::Key_K, 0},
    {41, XK_semicolon, XK_colon, XK_s, Qt::Key_Semicolon, Qt::Key_Colon},
    {42, XK_backslash, XK_bar, 0, Qt::Key_Backslash, Qt::Key_Bar},
    {43, XK_comma, XK_less, XK_w, Qt::Key_Comma, Qt::Key_Less},
    {44, XK_slash, XK_question, XK_z, Qt::Key_Slash, Qt::Key_Question},
    {45, XK_n, XK_N, XK_b, Qt::Key_N, 0},
    {46, XK_m, XK_M, 0, Qt::Key_M, 0},
    {47, XK_period, XK_greater, XK_v, Qt::Key_Period, Qt::Key_Greater},
    {48, XK_Tab, XK_ISO_Left_Tab, 0, Qt::Key_Tab, Qt::Key_Backtab},
    {49, XK_space, 0, 0, Qt::Key_Space, 0},
    {50, XK_grave, XK_asciitilde, 0, Qt::Key_QuoteLeft, Qt::Key_AsciiTilde},
    {51, XK_BackSpace, 0, 0, Qt::Key_Backspace, 0},
    {53, XK_Escape, 0, 0, Qt::Key_Escape, 0},
    {64, XK_F17, 0, 0, Qt::Key_F17, 0},
    {65, XK_KP_Decimal, 0, 0, Qt::Key_Period, 0, true},
    {67, XK_KP_Multiply, 0, 0, Qt::Key_Asterisk, 0, true},
    {69, XK_KP_Add, 0, 0, Qt::Key_Plus, 0, true},
    {75, XK_KP_Divide, 0, 0, Qt::Key_Slash, 0, true},
    {76, XK_KP_Enter, 0, 0, Qt::Key_Enter, 0, true},
    {78, XK_KP_Subtract, 0, 0, Qt::Key_Minus, 0, true},
    {79, XK_F18, 0, 0, Qt::Key_F18, 0},
    {80, XK_F19, 0, 0, Qt::Key_F19, 0},
    {81, XK_KP_Equal, 0, 0, Qt::Key_Equal, 0, true},
    {82, XK_KP_0, 0, 0, Qt::Key_0, 0, true},
    {83, XK_KP_1, 0, 0, Qt::Key_1, 0, true},
    {84, XK_KP_2, 0, 0, Qt::Key_2, 0, true},
    {85, XK_KP_3, 0, 0, Qt::Key_3, 0, true},
    {86, XK_KP_4, 0, 0, Qt::Key_4, 0, true},
    {87, XK_KP_5, 0, 0, Qt::Key_5, 0, true},
    {88, XK_KP_6, 0, 0, Qt::Key_6, 0, true},
    {89, XK_KP_7, 0, 0, Qt::Key_7, 0, true},
    {90, XK_F20, 0, 0, Qt::Key_F20, 0},
    {91, XK_KP_8, 0, 0, Qt::Key_8, 0, true},
    {92, XK_KP_9, 0, 0, Qt::Key_9, 0, true},
    {96, XK_F5, 0, 0, Qt::Key_F5, 0},
    {97, XK_F6, 0, 0, Qt::Key_F6, 0},
    {98, XK_F7, 0, 0, Qt::Key_F7, 0},
    {99, XK_F3, 0, 0, Qt::Key_F3, 0},
    {100, XK_F8, 0, 0, Qt::Key_F8, 0},
    {101, XK_F9, 0, 0, Qt::Key_F9, 0},
    {103, XK_F11, 0, 0, Qt::Key_F11, 0},
    {105, XK_F13, 0, 0, Qt::Key_F13, 0},
    {106, XK_F16, 0, 0, Qt::Key_F16, 0},
    {107, XK_F14, 0, 0, Qt::Key_F14, 0},
    {109, XK_F10, 0, 0, Qt::Key_F10, 0},
    {111, XK_F12, 0, 0, Qt::Key_F12, 0},
    {113, XK_F15, 0, 0, Qt::Key_F15, 0},
    {114, XK_Insert, 0, 0, Qt::Key_Insert, 0},
    {115, XK_Home, 0, 0, Qt::Key_Home, 0},
    {116, XK_Prior, 0, 0, Qt::Key_PageUp, 0},
    {117, XK_Delete, 0, 0, Qt::Key_Delete, 0},
    {118, XK_F4, 0, 0, Qt::Key_F4, 0},
    {119, XK_End, 0, 0, Qt::Key_End, 0},
    {120, XK_F2, 0, 0, Qt::Key_F2, 0},
    {121, XK_Next, 0, 0, Qt::Key_PageDown, 0},
    {122, XK_F1, 0, 0, Qt::Key_F1, 0},
    {123, XK_Left, 0, 0, Qt::Key_Left, 0},
    {124, XK_Right, 0, 0, Qt::Key_Right, 0},
    {125, XK_Down, 0, 0, Qt::Key_Down, 0},
    {126, XK_Up, 0, 0, Qt::Key_Up, 0},
};

// entryFor searches by bisection, so a row added out of order would make existing codes
// unfindable; this turns that mistake into a build error.
static_assert(std::is_sorted(std::begin(kEntries), std::end(kEntries),
    [](const Entry& a, const Entry& b) { return a.code < b.code; }));

// The search stops at the first row whose code is not smaller, which may be another key: 10 has no
// row and lands on 11, so the code is compared again. Codes above 126 reach the end and give null.
const Entry* entryFor(quint16 code)
{
    const auto it = std::lower_bound(std::begin(kEntries), std::end(kEntries), code,
        [](const Entry& e, quint16 c) { return e.code < c; });
    return it != std::end(kEntries) && it->code == code ? it : nullptr;
}

// A zero Dvorak symbol falls back to the ANSI one: code 1 gives XK_s or XK_o depending on the
// layout, but code 0 gives XK_a in both.
quint32 symIn(const Entry& e, KeyLayout layout)
{
    return layout == KeyLayout::dvorak && e.dvorakSym ? e.dvorakSym : e.sym;
}

struct ModifierPair {
    quint64 flag;
    quint32 x;
    Qt::KeyboardModifier qt;
};
// The pairing goes by role, not by name: the command flag becomes Control in X11 and Qt, while the
// control flag becomes Mod4 and Meta. All four modifier functions read these rows, so both
// directions stay in step.
constexpr ModifierPair kModifiers[] = {
    {ModifierFlag::shift, ShiftMask, Qt::ShiftModifier},
    {ModifierFlag::command, ControlMask, Qt::ControlModifier},
    {ModifierFlag::option, Mod1Mask, Qt::AltModifier},
    {ModifierFlag::control, Mod4Mask, Qt::MetaModifier},
};

} // namespace

// Codes come out in ascending order, as the table is sorted.
QList<quint16> keyCodes()
{
    QList<quint16> codes;
    for (const auto& e : kEntries)
        codes.append(e.code);
    return codes;
}

// Gives the symbol without Shift; Shift travels separately through xModifiers.
std::optional<quint32> xKeySym(quint16 keyCode, KeyLayout layout)
{
    const Entry* e = entryFor(keyCode);
    if (!e)
        return std::nullopt;
    return symIn(*e, layout);
}

std::optional<quint16> keyCodeForXKeySym(quint32 keySym, KeyLayout layout)
{
    // Letters are stored in lower case, so capitals are folded first: XK_O becomes XK_o, which is
    // code 31 in ANSI and code 1 in Dvorak.
    if (keySym >= XK_A && keySym <= XK_Z)
        keySym += XK_a - XK_A;
    for (const auto& e : kEntries)
        if (symIn(e, layout) == keySym)
            return e.code;
    // Shifted symbols are known for ANSI only. XK_plus gives code 24 there, but in Dvorak that
    // position carries XK_bracketright, so using this column would name the wrong key. The result
    // holds no trace of Shift: XK_exclam and XK_1 both give 18.
    if (layout == KeyLayout::ansi)
        for (const auto& e : kEntries)
            if (e.shiftedSym == keySym)
                return e.code;
    return std::nullopt;
}

quint32 xModifiers(quint64 modifierFlags)
{
    quint32 x = 0;
    for (const auto& m : kModifiers)
        if (modifierFlags & m.flag)
            x |= m.x;
    return x;
}

// State bits without a row, such as LockMask, are dropped, so Caps Lock does not alter the flags.
quint64 modifierFlagsForX(quint32 xState)
{
    quint64 flags = 0;
    for (const auto& m : kModifiers)
        if (xState & m.x)
            flags |= m.flag;
    return flags;
}

Qt::KeyboardModifiers qtModifiers(quint64 modifierFlags)
{
    Qt::KeyboardModifiers qt;
    for (const auto& m : kModifiers)
        if (modifierFlags & m.flag)
            qt |= m.qt;
    return qt;
}

// The keypad bit has no row and is lost here, which is why keyStrokeForQt tests it separately.
quint64 modifierFlagsForQt(Qt::KeyboardModifiers modifiers)
{
    quint64 flags = 0;
    for (const auto& m : kModifiers)
        if (modifiers & m.qt)
            flags |= m.flag;
    return flags;
}

// Uses the unshifted Qt key even when Shift is held: code 18 with shift gives Shift and Qt::Key_1,
// not Qt::Key_Exclam. Keypad keys also get KeypadModifier, which keyStrokeForQt needs to find the
// same row again.
std::optional<QKeyCombination> qtKeyCombination(const KeyStroke& stroke)
{
    const Entry* e = entryFor(stroke.keyCode);
    if (!e)
        return std::nullopt;
    Qt::KeyboardModifiers modifiers = qtModifiers(stroke.modifierFlags);
    if (e->keypad)
        modifiers |= Qt::KeypadModifier;
    return QKeyCombination(modifiers, Qt::Key(e->qtKey));
}

std::optional<KeyStroke> keyStrokeForQt(QKeyCombination combination)
{
    const int key = combination.key();
    const bool keypad = combination.keyboardModifiers().testFlag(Qt::KeypadModifier);
    const quint64 flags = modifierFlagsForQt(combination.keyboardModifiers());
    // The keypad state must match as well as the key: Qt::Key_Minus gives 78 with KeypadModifier
    // and 27 without it.
    for (const auto& e : kEntries)
        if (e.keypad == keypad && e.qtKey == key)
            return KeyStroke{e.code, flags};
    // Qt may report the shifted character as the key, so Qt::Key_Exclam leads to 18 and
    // Qt::Key_Backtab to 48. This runs second so that a plain key wins over a shifted one.
    if (!keypad)
        for (const auto& e : kEntries)
            if (!e.keypad && e.shiftedQtKey == key)
                return KeyStroke{e.code, flags};
    return std::nullopt;
}

} // namespace tarnwick::KeyMapping
