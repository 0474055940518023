#include "app/CopyPasteAction.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using PT = CopyPasteAction::PreferTextType;

TEST(CopyPasteAction, PreferTextTypeRawValuesRoundTripExactly)
{
    const QStringList raw = {"userDefaults", "plainText", "originText", "plainTextWithDashBullet",
                             "plainTextWithStarBullet", "plainTextWithNumberedBullet", "plainTextWithoutBullet",
                             "markdownForURL"};
    for (int i = 0; i < raw.size(); ++i) {
        SCOPED_TRACE(raw[i].toStdString());
        EXPECT_EQ(CopyPasteAction::rawValue(PT(i)), raw[i]);
        EXPECT_EQ(CopyPasteAction::preferTextTypeFromRawValue(raw[i]), PT(i));
    }
    for (const char* bad : {"", "PlainText", "plaintext", "plainText ", "markdown"})
        EXPECT_FALSE(CopyPasteAction::preferTextTypeFromRawValue(QString::fromLatin1(bad)).has_value()) << bad;
}

TEST(CopyPasteAction, SplitKeepsOrderActionAndForm)
{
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
