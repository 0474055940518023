/*
 * Checks how a CopyPasteAction puts its items on the clipboard, and how the form of the text is
 * chosen. The result depends on three inputs: the preferred form in the action, the frontmost
 * application, and, for the userDefaults form, the current event together with two settings. The
 * write tests use a memory clipboard and compare the types, the text and the change count
 * afterwards. The choice of plain text is first tested alone as a pure function, then through a
 * real write.
 */
#include "app/CopyPasteAction.h"
#include "app/CurrentEvent.h"
#include "platform/memory/MemoryPasteboard.h"
#include "tests/app/ItemFixture.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using PT = CopyPasteAction::PreferTextType;

TEST(CopyPasteAction, PreferTextTypeRawValuesRoundTripExactly)
{
    // The list has to follow the order of the enum, because the loop turns the index i straight
    // into a PT value. A new form inserted in the middle needs its text at the same place here.
    const QStringList raw = {"userDefaults", "plainText", "originText", "plainTextWithDashBullet",
                             "plainTextWithStarBullet", "plainTextWithNumberedBullet", "plainTextWithoutBullet",
                             "markdownForURL"};
    for (int i = 0; i < raw.size(); ++i) {
        SCOPED_TRACE(raw[i].toStdString());
        EXPECT_EQ(CopyPasteAction::rawValue(PT(i)), raw[i]);
        EXPECT_EQ(CopyPasteAction::preferTextTypeFromRawValue(raw[i]), PT(i));
    }
    // Matching is exact: other capitals, a trailing blank, an unknown word or an empty text give
    // no value rather than a default.
    for (const char* bad : {"", "PlainText", "plaintext", "plainText ", "markdown"})
        EXPECT_FALSE(CopyPasteAction::preferTextTypeFromRawValue(QString::fromLatin1(bad)).has_value()) << bad;
}

TEST(CopyPasteAction, SplitKeepsOrderActionAndForm)
{
    // Made-up addresses that serve only as two distinct identities. This works as long as
    // splitting copies the pointers without looking into the items.
    auto* a = reinterpret_cast<PasteItem*>(0x10);
    auto* b = reinterpret_cast<PasteItem*>(0x20);
    const CopyPasteAction action{CopyPasteAction::Action::paste, PT::plainTextWithStarBullet, {a, b}};
    const auto parts = action.splitIntoSingleItemActions();
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts[0].pasteItems, QList<PasteItem*>{a});
    EXPECT_EQ(parts[1].pasteItems, QList<PasteItem*>{b});
    for (const auto& p : parts) {
        EXPECT_EQ(p.action, CopyPasteAction::Action::paste);
        EXPECT_EQ(p.preferTextType, PT::plainTextWithStarBullet);
    }
    EXPECT_TRUE(CopyPasteAction{}.splitIntoSingleItemActions().isEmpty());
}

namespace {

// Adds a clipboard and two short helpers to the item fixture, which keeps the tables below
// readable.
class CopyPasteActionWrite : public tarnwick::testing::ItemTest {
protected:
    static std::optional<RunningApplication> target(const char* bundleID)
    {
        RunningApplication app;
        app.bundleIdentifier = QString::fromUtf8(bundleID);
        return app;
    }
    // An item without plain text gives an empty string, so a missing representation shows up as a
    // failed comparison, not a crash.
    static QString text(const PasteboardItem& item)
    {
        return QString::fromUtf8(item.data(QString(PasteboardType::string)).value_or(QByteArray()));
    }

    MemoryPasteboard board;
};

} // namespace

TEST_F(CopyPasteActionWrite, EmptyActionLeavesTheClipboardAlone)
{
    board.setContents({PasteboardItem{{QStringLiteral("public.utf8-plain-text"), "the user's copy"}}});
    const qint64 before = board.changeCount();
    // No application, a file manager and an ordinary application: an empty action must leave the
    // clipboard uncleared whichever way the target would be handled.
    for (const auto& frontmost : {std::optional<RunningApplication>(), target("com.apple.finder"), target("org.example.Editor")}) {
        const CopyPasteAction empty{CopyPasteAction::Action::paste, PT::plainText, {}};
        EXPECT_EQ(empty.write(board, frontmost), before);
        EXPECT_EQ(board.changeCount(), before);
        ASSERT_EQ(board.items().size(), 1);
        EXPECT_EQ(text(board.items().first()), QStringLiteral("the user's copy"));
    }
}

TEST_F(CopyPasteActionWrite, FileManagersGetEveryItemWholeInOneWrite)
{
    const QList<PasteItem*> items = {
        richText(QStringLiteral("one")),
        item({rep("public.file-url", "file:///tmp/a"), rep("public.utf8-plain-text", "/tmp/a")}),
        item({rep("public.png", "png")}),
    };
    for (const char* manager : {"com.apple.finder", "org.gnome.Nautilus", "org.kde.dolphin", "thunar", "nemo", "pcmanfm"}) {
        SCOPED_TRACE(manager);
        board.setContents({PasteboardItem{{QStringLiteral("public.utf8-plain-text"), "old"}}});
        // Taken after the old contents are set, so the difference counts only what write() does.
        const qint64 before = board.changeCount();
        // The dash form has no effect here: a file manager receives each item with its stored
        // types, so the first one keeps its RTF. The third item has no text at all and must still
        // be written.
        const CopyPasteAction action{CopyPasteAction::Action::paste, PT::plainTextWithDashBullet, items};
        const qint64 after = action.write(board, target(manager));
        EXPECT_EQ(after, board.changeCount());
        // A separate write for each of the three items would end at before + 4.
        EXPECT_EQ(after, before + 2); // the clear and a single write
        const auto written = board.items();
        ASSERT_EQ(written.size(), 3);
        EXPECT_EQ(written[0].types(), (QStringList{QStringLiteral("public.rtf"), QStringLiteral("public.utf8-plain-text")}));
        EXPECT_EQ(written[1].types(), (QStringList{QStringLiteral("public.file-url"), QStringLiteral("public.utf8-plain-text")}));
        EXPECT_EQ(written[2].types(), QStringList{QStringLiteral("public.png")});
    }
}

TEST_F(CopyPasteActionWrite, EachItemInItsFormElsewhere)
{
    // Carries one type of its own for each rule tested: com.microsoft.ole.source is left out when
    // the original form goes to exactly com.microsoft.Word, while com.microsoft.Link-Source stays.
    // The plain forms reduce the item to its text, and numbering turns "a\nb" into "1. a\n2. b\n".
    PasteItem* word = item({rep("public.rtf", "{rtf"), rep("com.microsoft.ole.source", "ole"),
                            rep("com.microsoft.Link-Source", "link"), rep("public.utf8-plain-text", "a\nb")},
                           QStringLiteral("a\nb"), true);
    struct Case {
        const char* name;
        const char* target; // nullptr: no frontmost application
        PT form;
        QList<QStringList> expectedTypes;
        QString expectedText;
    } cases[] = {
        {"word original: no embedded objects, on the first item", "com.microsoft.Word", PT::originText,
         {{"public.rtf", "com.microsoft.Link-Source", "public.utf8-plain-text"}}, "a\nb"},
        {"word plain text: no word rule", "com.microsoft.Word", PT::plainText, {{"public.utf8-plain-text"}}, "a\nb"},
        {"editor original", "org.example.Editor", PT::originText,
         {{"public.rtf", "com.microsoft.ole.source", "com.microsoft.Link-Source", "public.utf8-plain-text"}}, "a\nb"},
        {"no target, numbered", nullptr, PT::plainTextWithNumberedBullet, {{"public.utf8-plain-text"}}, "1. a\n2. b\n"},
        {"similar id is not the word processor", "com.microsoft.Word2", PT::originText,
         {{"public.rtf", "com.microsoft.ole.source", "com.microsoft.Link-Source", "public.utf8-plain-text"}}, "a\nb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset for each case, so text left by the previous case can't make the next one pass.
        board.setContents({PasteboardItem{{QStringLiteral("public.utf8-plain-text"), "old"}}});
        const CopyPasteAction action{CopyPasteAction::Action::copy, c.form, {word}};
        const qint64 after = action.write(board, c.target ? target(c.target) : std::nullopt);
        EXPECT_EQ(after, board.changeCount());
        const auto written = board.items();
        // Fatal, since the loop below indexes expectedTypes by the number of items written.
        ASSERT_EQ(written.size(), c.expectedTypes.size());
        for (int i = 0; i < written.size(); ++i)
            EXPECT_EQ(written[i].types(), c.expectedTypes[i]);
        EXPECT_EQ(text(written.first()), c.expectedText);
    }

    // Several items: one board item each, in order.
    const CopyPasteAction three{CopyPasteAction::Action::paste, PT::plainText,
                                {richText(QStringLiteral("x")), richText(QStringLiteral("y")), richText(QStringLiteral("z"))}};
    three.write(board, target("org.example.Editor"));
    const auto written = board.items();
    ASSERT_EQ(written.size(), 3);
    // Joining the three texts checks the content and the order in one comparison.
    EXPECT_EQ(text(written[0]) + text(written[1]) + text(written[2]), QStringLiteral("xyz"));
}

TEST(CopyPasteActionPlainText, ModifierXorDefault)
{
    // The rows follow one rule: the modifier counts as held if there is an event, the mask is not
    // negative and flags & mask equals the mask; the result is held XOR (pasteTextOption == 1).
    // With mask option | command = 0x180000 and only command down, the AND gives 0x100000, so it
    // is not held. With option held and pasteTextOption 1 the two cancel out and the original form
    // is kept.
    constexpr quint64 option = 0x80000, command = 0x100000, shift = 0x20000;
    struct Case {
        std::optional<quint64> flags; // none: no current event
        qint64 mask;
        qint64 pasteTextOption;
        bool plain;
    } cases[] = {
        {option, qint64(option), 0, true},
        {option | shift | 0x100, qint64(option), 0, true}, // the whole flag word, extra bits allowed
        {0, qint64(option), 0, false},
        {command, qint64(option), 0, false},
        {std::nullopt, qint64(option), 0, false},
        {option, qint64(option), 1, false},
        {0, qint64(option), 1, true},
        {std::nullopt, qint64(option), 1, true},
        {command, qint64(option | command), 0, false}, // every bit of the mask
        {0, 0, 0, true},                                // an empty mask is held whenever there is an event
        {std::nullopt, 0, 0, false},
        {option, -1, 0, false}, // no valid mask: never held
        {option, -1, 1, true},
        {option, qint64(option), 2, true}, // only 1 chooses plain text by default
    };
    for (const Case& c : cases) {
        // In this message -1 as flags stands for no current event.
        SCOPED_TRACE(::testing::Message() << "flags " << (c.flags ? qint64(*c.flags) : -1) << " mask " << c.mask
                                          << " option " << c.pasteTextOption);
        EXPECT_EQ(CopyPasteAction::shouldPastePlainText(c.flags, c.mask, c.pasteTextOption), c.plain);
    }
}

TEST_F(CopyPasteActionWrite, UserDefaultsFormFollowsTheCurrentEvent)
{
    PasteItem* rich = richText(QStringLiteral("rich"));
    // One action serves for the whole test, so any change in the written types comes from the
    // event and the settings as they are at the time of each write.
    const CopyPasteAction action{CopyPasteAction::Action::paste, PT::userDefaults, {rich}};
    const auto writtenTypes = [&] {
        action.write(board, target("org.example.Editor"));
        return board.items().first().types();
    };
    const QStringList original{QStringLiteral("public.rtf"), QStringLiteral("public.utf8-plain-text")};
    const QStringList plain{QStringLiteral("public.utf8-plain-text")};

    EXPECT_EQ(writtenTypes(), original);
    {
        // The event is current only until the end of this block, so the scope object needs a name;
        // a temporary would be gone before the write.
        CurrentEvent::Scope returnKey(0x80000); // Option held on Return
        EXPECT_EQ(writtenTypes(), plain);
        // Moves the mask to 0x20000 while the event still carries 0x80000, so the same key press
        // no longer counts as held.
        setSetting(SettingsKey::plainTextMode, qint64(0x20000));
        EXPECT_EQ(writtenTypes(), original);
    }
    setSetting(SettingsKey::pasteTextOption, qint64(1));
    EXPECT_EQ(writtenTypes(), plain); // later, from the scheduler: no event, the default
    {
        // The mask is still 0x20000 and now matches, which reverses the plain default set above.
        CurrentEvent::Scope returnKey(0x20000);
        EXPECT_EQ(writtenTypes(), original);
    }
}
