#include "platform/KeyMapping.h"

#include <gtest/gtest.h>

#include <cctype>

// After gtest: X.h defines macros (None, Bool) that clash with its names.
#include <X11/X.h>
#include <X11/keysym.h>

using namespace tarnwick;

namespace {

// Printing keys: on the ANSI layout the X key symbol is the character itself,
// and Qt's key is its upper-case form.
struct PrintingKey {
    quint16 code;
    char character;
};
constexpr PrintingKey kPrintingKeys[] = {
    {18, '1'}, {19, '2'}, {20, '3'}, {21, '4'}, {23, '5'}, {22, '6'}, {26, '7'}, {28, '8'}, {25, '9'}, {29, '0'},
    {12, 'q'}, {13, 'w'}, {14, 'e'}, {15, 'r'}, {17, 't'}, {16, 'y'}, {32, 'u'}, {34, 'i'}, {31, 'o'}, {35, 'p'},
    {0, 'a'}, {1, 's'}, {2, 'd'}, {3, 'f'}, {5, 'g'}, {4, 'h'}, {38, 'j'}, {40, 'k'}, {37, 'l'},
    {6, 'z'}, {7, 'x'}, {8, 'c'}, {9, 'v'}, {11, 'b'}, {45, 'n'}, {46, 'm'},
    {33, '['}, {30, ']'}, {43, ','}, {47, '.'}, {44, '/'}, {41, ';'}, {39, '\''}, {50, '`'},
    {27, '-'}, {24, '='}, {42, '\\'}, {49, ' '},
};

struct NamedKey {
    quint16 code;
    quint32 keySym;
    Qt::Key qtKey;
};
constexpr NamedKey kNamedKeys[] = {
    {36, XK_Return, Qt::Key_Return}, {48, XK_Tab, Qt::Key_Tab}, {51, XK_BackSpace, Qt::Key_Backspace},
    {53, XK_Escape, Qt::Key_Escape}, {117, XK_Delete, Qt::Key_Delete},
    {123, XK_Left, Qt::Key_Left}, {124, XK_Right, Qt::Key_Right}, {125, XK_Down, Qt::Key_Down}, {126, XK_Up, Qt::Key_Up},
    {115, XK_Home, Qt::Key_Home}, {119, XK_End, Qt::Key_End}, {116, XK_Prior, Qt::Key_PageUp}, {121, XK_Next, Qt::Key_PageDown},
    {122, XK_F1, Qt::Key_F1}, {120, XK_F2, Qt::Key_F2}, {99, XK_F3, Qt::Key_F3}, {118, XK_F4, Qt::Key_F4},
    {96, XK_F5, Qt::Key_F5}, {97, XK_F6, Qt::Key_F6}, {98, XK_F7, Qt::Key_F7}, {100, XK_F8, Qt::Key_F8},
    {101, XK_F9, Qt::Key_F9}, {109, XK_F10, Qt::Key_F10}, {103, XK_F11, Qt::Key_F11}, {111, XK_F12, Qt::Key_F12},
};

} // namespace

TEST(KeyMapping, KeysMapToXAndQtAndBack)
{
    const auto check = [](quint16 code, quint32 keySym, Qt::Key qtKey) {
        EXPECT_EQ(KeyMapping::xKeySym(code), keySym);
        EXPECT_EQ(KeyMapping::keyCodeForXKeySym(keySym), code);
        const KeyStroke stroke{code, ModifierFlag::command};
        EXPECT_EQ(KeyMapping::qtKeyCombination(stroke), QKeyCombination(Qt::ControlModifier, qtKey));
        EXPECT_EQ(KeyMapping::keyStrokeForQt(QKeyCombination(Qt::ControlModifier, qtKey)), stroke);
    };
    for (const auto& k : kPrintingKeys) {
        SCOPED_TRACE(testing::Message() << "key code " << k.code << " '" << k.character << "'");
        check(k.code, quint32(k.character), Qt::Key(std::toupper(k.character)));
    }
    for (const auto& k : kNamedKeys) {
        SCOPED_TRACE(testing::Message() << "key code " << k.code);
        check(k.code, k.keySym, k.qtKey);
    }
}

TEST(KeyMapping, EveryKeyRoundTripsAndNoTwoKeysShareASymbol)
{
    const auto codes = KeyMapping::keyCodes();
    EXPECT_GE(codes.size(), 36 + 12 + 4 + 4);
    for (quint16 code : codes) {
        SCOPED_TRACE(code);
        for (auto layout : {KeyLayout::ansi, KeyLayout::dvorak}) {
            const auto sym = KeyMapping::xKeySym(code, layout);
            ASSERT_TRUE(sym);
            EXPECT_EQ(KeyMapping::keyCodeForXKeySym(*sym, layout), code);
        }
        const auto qt = KeyMapping::qtKeyCombination({code, 0});
        ASSERT_TRUE(qt);
        EXPECT_EQ(KeyMapping::keyStrokeForQt(*qt), (KeyStroke{code, 0}));
    }
}

TEST(KeyMapping, ReverseLookupsAcceptWhatArrivesWithShift)
{
    const struct {
        quint32 keySym;
        quint16 code;
    } symbols[] = {{XK_V, 9}, {XK_braceleft, 33}, {XK_braceright, 30}, {XK_exclam, 18}, {XK_parenright, 29},
        {XK_question, 44}, {XK_ISO_Left_Tab, 48}, {XK_asciitilde, 50}};
    for (const auto& s : symbols) {
        SCOPED_TRACE(s.code);
        EXPECT_EQ(KeyMapping::keyCodeForXKeySym(s.keySym), s.code);
    }
    const struct {
        QKeyCombination qt;
        KeyStroke stroke;
    } combinations[] = {
        {QKeyCombination(Qt::ShiftModifier | Qt::ControlModifier, Qt::Key_BraceLeft), {33, 0x120000}},
        {QKeyCombination(Qt::ShiftModifier, Qt::Key_Backtab), {48, ModifierFlag::shift}},
        {QKeyCombination(Qt::ShiftModifier | Qt::MetaModifier, Qt::Key_V), {9, 0x60000}},
        {QKeyCombination(Qt::ShiftModifier, Qt::Key_Exclam), {18, ModifierFlag::shift}},
        // The keypad has key codes of its own.
        {QKeyCombination(Qt::KeypadModifier, Qt::Key_1), {83, 0}},
        {QKeyCombination(Qt::NoModifier, Qt::Key_1), {18, 0}},
        {QKeyCombination(Qt::KeypadModifier, Qt::Key_Enter), {76, 0}},
        {QKeyCombination(Qt::KeypadModifier | Qt::AltModifier, Qt::Key_Asterisk), {67, ModifierFlag::option}},
    };
    for (const auto& c : combinations) {
        SCOPED_TRACE(c.stroke.keyCode);
        EXPECT_EQ(KeyMapping::keyStrokeForQt(c.qt), c.stroke);
    }
}

TEST(KeyMapping, DvorakReadsKeyPositionsInThatLayout)
{
    const struct {
        quint16 code;
        quint32 dvorakSym;
    } cases[] = {
        {47, XK_v}, // where ANSI has '.', the key that types V
        {9, XK_k},
        {12, XK_apostrophe},
        {33, XK_slash},
        {27, XK_bracketleft},
        {1, XK_o},
        {0, XK_a},
        {18, XK_1},
        {36, XK_Return},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(KeyMapping::xKeySym(c.code, KeyLayout::dvorak), c.dvorakSym);
    }
    EXPECT_EQ(KeyMapping::keyCodeForXKeySym(XK_V, KeyLayout::dvorak), 47);
}

TEST(KeyMapping, UnknownKeyCodesMapToNothing)
{
    for (quint16 code : {10, 52, 54, 55, 56, 57, 63, 127, 200, 0xffff}) {
        SCOPED_TRACE(code);
        EXPECT_FALSE(KeyMapping::xKeySym(code));
        EXPECT_FALSE(KeyMapping::qtKeyCombination({code, 0}));
    }
    EXPECT_FALSE(KeyMapping::keyCodeForXKeySym(XK_Shift_L));
    EXPECT_FALSE(KeyMapping::keyStrokeForQt(QKeyCombination(Qt::Key_Shift)));
}

TEST(KeyMapping, ModifierMasks)
{
    struct Case {
        quint64 flags;
        quint32 x;
        Qt::KeyboardModifiers qt;
    };
    const Case cases[] = {
        {0, 0, Qt::NoModifier},
        {ModifierFlag::command, ControlMask, Qt::ControlModifier},
        {ModifierFlag::control, Mod4Mask, Qt::MetaModifier},
        {ModifierFlag::option, Mod1Mask, Qt::AltModifier},
        {ModifierFlag::shift, ShiftMask, Qt::ShiftModifier},
        {0x120000, ShiftMask | ControlMask, Qt::ShiftModifier | Qt::ControlModifier},
        {0x60000, ShiftMask | Mod4Mask, Qt::ShiftModifier | Qt::MetaModifier},
        {0x1E0000, ShiftMask | ControlMask | Mod1Mask | Mod4Mask,
            Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(KeyMapping::xModifiers(c.flags), c.x);
        EXPECT_EQ(KeyMapping::modifierFlagsForX(c.x), c.flags);
        EXPECT_EQ(KeyMapping::qtModifiers(c.flags), c.qt);
        EXPECT_EQ(KeyMapping::modifierFlagsForQt(c.qt), c.flags);
    }
    // Lock keys and bits outside the four modifiers take no part.
    EXPECT_EQ(KeyMapping::xModifiers(ModifierFlag::command | 0x10000 | 0x800000 | 0x1), unsigned(ControlMask));
    EXPECT_EQ(KeyMapping::modifierFlagsForX(ControlMask | LockMask | Mod2Mask | Mod5Mask), ModifierFlag::command);
    EXPECT_EQ(KeyMapping::modifierFlagsForQt(Qt::ControlModifier | Qt::KeypadModifier), ModifierFlag::command);
}
