/*
 * Checks how ListBullets adds, numbers, removes and detects bullets in multi-line text. One table
 * feeds each input through three transforms, so the different treatment of blank lines and line
 * numbers shows side by side. A second table covers detection, which depends on the position of a
 * line as well as on its text.
 */
#include "app/BulletStyle.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

struct Transform {
    const char* input;
    const char* dash;
    const char* numbered;
    const char* without;
};

} // namespace

TEST(ListBullets, LineTransforms)
{
    // Adding trims each line and drops blank ones, but numbering still counts them: in the first
    // row "milk" is the third line and gets "3.". Removing keeps one output line for each input
    // line, so the empty piece after the last newline adds another "\n". It also takes bullets out
    // of the middle of a line, as "- a - b" becoming "a b" shows.
    const Transform cases[] = {
        {"Buy\n\n  milk \n", "- Buy\n- milk\n", "1. Buy\n3. milk\n", "Buy\n\nmilk\n\n"},
        {"", "", "", "\n"},
        {" \t\n\n", "", "", "\n\n\n"},
        // CR LF leaves an empty line between its two characters, which uses up a number.
        {"a\r\nb", "- a\n- b\n", "1. a\n3. b\n", "a\n\nb\n"},
        {"x\u2028y", "- x\n- y\n", "1. x\n2. y\n", "x\ny\n"},
        {"1. one\n2. two", "- 1. one\n- 2. two\n", "1. 1. one\n2. 2. two\n", "one\ntwo\n"},
        // Only the line's own number is a bullet.
        {"2. two\n1. one", "- 2. two\n- 1. one\n", "1. 2. two\n2. 1. one\n", "2. two\n1. one\n"},
        {"1. step 1. again", "- 1. step 1. again\n", "1. 1. step 1. again\n", "step again\n"},
        {"- a - b\n* c", "- - a - b\n- * c\n", "1. - a - b\n2. * c\n", "a b\nc\n"},
        {"- [x] done\n  - [ ] todo", "- - [x] done\n- - [ ] todo\n", "1. - [x] done\n2. - [ ] todo\n", "done\ntodo\n"},
        {"-no blank\n*x", "- -no blank\n- *x\n", "1. -no blank\n2. *x\n", "-no blank\n*x\n"},
    };
    for (const Transform& c : cases) {
        SCOPED_TRACE(c.input);
        const QString input = QString::fromUtf8(c.input);
        EXPECT_EQ(ListBullets::addingBullets(input, BulletStyle::dash), QString::fromUtf8(c.dash));
        EXPECT_EQ(ListBullets::addingNumberBullets(input), QString::fromUtf8(c.numbered));
        EXPECT_EQ(ListBullets::removingBullets(input), QString::fromUtf8(c.without));
    }
    EXPECT_EQ(ListBullets::addingBullets(QStringLiteral(" a\n\nb "), BulletStyle::star), QStringLiteral("* a\n* b\n"));
    EXPECT_EQ(ListBullets::addingBullets(QStringLiteral("a"), BulletStyle::checkedBox), QStringLiteral("- [x] a\n"));
    EXPECT_EQ(ListBullets::addingBullets(QStringLiteral("a"), BulletStyle::uncheckedBox), QStringLiteral("- [ ] a\n"));
}

TEST(ListBullets, HasListBullets)
{
    // A number counts only if it equals its line's position: "2. two" fails as the first line and
    // passes as the second.
    const std::pair<const char*, bool> cases[] = {
        {"- [x] done", true},     {"- [ ] open", true},  {"* star", true},      {"  - dash", true},
        {"2. two", false},        {"one\n2. two", true}, {"1. one", true},      {"-dash", false},
        {"", false},              {"plain\ntext", false}, {"\n\n3. three", true}, {"10. ten", false},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ListBullets::hasListBullets(QString::fromUtf8(text)), expected);
    }
}
