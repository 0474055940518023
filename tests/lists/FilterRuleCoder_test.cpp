/*
 * Pins down the JSON form of filter rules in both directions: the exact bytes written, the
 * variations accepted when reading, and the error kind and coding path for input that is refused.
 * The tables run row by row, with SCOPED_TRACE naming the row that fails. Rules that must encode
 * go through encoded, and whole rules are compared by expectSameRule; failing cases call encode or
 * decode directly and inspect the Error they fill in.
 */
#include "lists/FilterRuleCoder.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tarnwick;
using Kind = FilterRuleCoder::Error::Kind;

namespace {

void expectSameRule(const FilterRule& actual, const FilterRule& expected)
{
    EXPECT_EQ(actual.ruleName, expected.ruleName);
    EXPECT_EQ(actual.composeType, expected.composeType);
    // Asserted rather than expected, because the loop indexes actual by the length of expected. A
    // failed ASSERT returns from this helper only; the calling test goes on.
    ASSERT_EQ(actual.predicateTypes.size(), expected.predicateTypes.size());
    for (qsizetype i = 0; i < expected.predicateTypes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(actual.predicateTypes[i], expected.predicateTypes[i]);
        // Only a static date holds seconds, so for other conditions and for dynamic dates the
        // equality check above is enough.
        if (expected.predicateTypes[i].kind() == PredicateType::CodingKeys::creationDate
            && expected.predicateTypes[i].date().kind() == CreationDateType::Case::staticDate) {
            // Bit for bit, not merely close.
            EXPECT_EQ(std::signbit(actual.predicateTypes[i].date().staticSeconds()),
                      std::signbit(expected.predicateTypes[i].date().staticSeconds()));
        }
    }
}

QByteArray encoded(const FilterRule& rule)
{
    const auto bytes = FilterRuleCoder::encode(rule);
    EXPECT_TRUE(bytes.has_value());
    // The failure is already recorded above, so an empty array lets the caller run on to its own
    // check.
    return bytes.value_or(QByteArray());
}

} // namespace

TEST(FilterRuleCoder, WritesTheSharedFormByteForByte)
{
    // ComposeType::all is written as 1 and ComposeType::any as 0, as this rule and the next show.
    const FilterRule today{QStringLiteral("Today"), ComposeType::all,
                           {PredicateType::creationDate(CreationDateType::dynamicDate(DynamicDateType::today))}};
    const FilterRule text{QStringLiteral("Text"), ComposeType::any,
                          {PredicateType::appBundleID(QStringLiteral("com.apple.Finder")),
                           PredicateType::containText(QStringLiteral("Untitled")),
                           PredicateType::creationDate(CreationDateType::staticDate(0.0))}};
    const FilterRule escapes{QString::fromUtf8("a/b\"c\\d\n\t\r\b\f\x01\x1f é ✓ 😀"), ComposeType::all,
                             {PredicateType::uniformType(QStringLiteral("public.file-url"))}};
    // Four more periods and a static date with a fraction. The .25 is exact in binary, so no
    // further digits appear in the text.
    const FilterRule periods{QStringLiteral("P"), ComposeType::all,
                             {PredicateType::creationDate(CreationDateType::dynamicDate(DynamicDateType::yesterday)),
                              PredicateType::creationDate(CreationDateType::dynamicDate(DynamicDateType::thisWeek)),
                              PredicateType::creationDate(CreationDateType::dynamicDate(DynamicDateType::thisMonth)),
                              PredicateType::creationDate(CreationDateType::dynamicDate(DynamicDateType::thisYear)),
                              PredicateType::creationDate(CreationDateType::staticDate(725846400.25))}};
    // The written form has a fixed member order (ruleName, composeType, predicateTypes) and no
    // spaces. A slash is escaped as \/, characters beyond ASCII stay raw UTF-8, and a whole number
    // of seconds has no decimal point: 0.0 becomes 0.
    const struct {
        const char* name;
        FilterRule rule;
        const char* bytes;
    } cases[] = {
        {"today", today, R"({"ruleName":"Today","composeType":1,"predicateTypes":[{"creationDate":{"dynamicDate":"today"}}]})"},
        {"text", text,
         R"({"ruleName":"Text","composeType":0,"predicateTypes":[{"appBundleID":"com.apple.Finder"},{"containText":"Untitled"},{"creationDate":{"staticDate":0}}]})"},
        {"no conditions", FilterRule{QStringLiteral("Empty"), ComposeType::any, {}},
         R"({"ruleName":"Empty","composeType":0,"predicateTypes":[]})"},
        {"escapes", escapes,
         "{\"ruleName\":\"a\\/b\\\"c\\\\d\\n\\t\\r\\b\\f\\u0001\\u001f \xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x98\x80\","
         "\"composeType\":1,\"predicateTypes\":[{\"uniformType\":\"public.file-url\"}]}"},
        {"periods", periods,
         R"({"ruleName":"P","composeType":1,"predicateTypes":[{"creationDate":{"dynamicDate":"yesterday"}},{"creationDate":{"dynamicDate":"thisWeek"}},{"creationDate":{"dynamicDate":"thisMonth"}},{"creationDate":{"dynamicDate":"thisYear"}},{"creationDate":{"staticDate":725846400.25}}]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encoded(c.rule), QByteArray(c.bytes));
        // Decodes the literal bytes, not the encoder's output, so that a mistake made alike in
        // both directions can't cancel itself out.
        const auto back = FilterRuleCoder::decode(QByteArray(c.bytes));
        ASSERT_TRUE(back.has_value());
        expectSameRule(*back, c.rule);
    }
}

TEST(FilterRuleCoder, NumbersArePrintedAsThePlatformDoesAndReadBackExactly)
{
    // The rows sit on both sides of the switch to exponent form. At the small end 0.0001 is
    // written plainly and 0.00001 becomes 1e-05, with at least two exponent digits. At the large
    // end 9007199254740992, which is 2 to the power 53, is still plain, while the next double,
    // 9007199254740994, becomes 9.007199254740994e+15. The last row is the smallest positive
    // double, for which one digit is enough to read it back.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.0, "0"},
        {-0.0, "-0"},
        {1.5, "1.5"},
        {100.0, "100"},
        {-2.5, "-2.5"},
        {0.1, "0.1"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        {725846400.123456, "725846400.123456"},
        {9007199254740992.0, "9007199254740992"},
        {9007199254740994.0, "9.007199254740994e+15"},
        {1e16, "1e+16"},
        {-1.25e300, "-1.25e+300"},
        {5e-324, "5e-324"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FilterRuleCoder::numberText(c.value), QByteArray(c.text));
        const FilterRule rule{QStringLiteral("n"), ComposeType::all,
                              {PredicateType::creationDate(CreationDateType::staticDate(c.value))}};
        // decode takes complete rules, so the number travels inside a static date condition.
        const auto back = FilterRuleCoder::decode(encoded(rule));
        ASSERT_TRUE(back.has_value());
        const double read = back->predicateTypes.at(0).date().staticSeconds();
        // Zero is compared by value only: -0.0 == 0.0 holds, so the "-0" row passes whichever sign
        // is read back. The other values must return exactly, with no tolerance.
        EXPECT_EQ(read, c.value == 0 ? 0.0 : c.value);
    }
}

TEST(FilterRuleCoder, RoundTripKeepsEveryConditionInOrder)
{
    // The same uniform type stands at positions 0 and 4, so dropping duplicates or reordering
    // would be noticed. The first text holds a quote and a backslash, which JSON must escape,
    // beside % and _, which must pass unchanged. The null QString may come back as an empty one,
    // since Qt compares the two as equal.
    FilterRule rule{QStringLiteral("Mixed ✓"), ComposeType::any, {}};
    rule.predicateTypes = {
        PredicateType::uniformType(QStringLiteral("public.image")),
        PredicateType::containText(QStringLiteral("a%b_c'd\"e\\f")),
        PredicateType::creationDate(CreationDateType::staticDate(694224000.987654321)),
        PredicateType::appBundleID(QString()),
        PredicateType::uniformType(QStringLiteral("public.image")),
        PredicateType::creationDate(CreationDateType::dynamicDate(DynamicDateType::thisWeek)),
        PredicateType::creationDate(CreationDateType::staticDate(-1234.5)),
    };
    const auto back = FilterRuleCoder::decode(encoded(rule));
    ASSERT_TRUE(back.has_value());
    expectSameRule(*back, rule);
}

TEST(FilterRuleCoder, ReadsToleratedVariations)
{
    // Each row must give the name "r" and exactly one condition, the one in first. In the nesting
    // row a string holds brackets and an escaped quote, so a depth count has to skip string
    // contents and must not take \" for the end of the string. An unknown period value falls back
    // to the default date, whereas an unknown condition key is refused in the next test. Numbers
    // count by value, not spelling: 1.0 is accepted as compose type 1, and 1e1 is read as 10
    // seconds.
    const struct {
        const char* name;
        const char* bytes;
        ComposeType compose;
        PredicateType first;
    } cases[] = {
        {"nesting within limits, brackets in strings ignored",
         R"({"x":[[[[{"y":"]]]]}}\"[[["}]]]],"ruleName":"r","composeType":1,"predicateTypes":[{"containText":"a"}]})",
         ComposeType::all, PredicateType::containText(QStringLiteral("a"))},
        {"members in another order and extra members",
         R"({"extra":[1,{"x":null}],"predicateTypes":[{"appBundleID":"a"}],"composeType":0,"ruleName":"r","v":2})",
         ComposeType::any, PredicateType::appBundleID(QStringLiteral("a"))},
        {"condition with further members", R"({"ruleName":"r","composeType":1,"predicateTypes":[{"note":5,"containText":"x","z":null}]})",
         ComposeType::all, PredicateType::containText(QStringLiteral("x"))},
        {"two known keys: the first decides", R"({"ruleName":"r","composeType":1,"predicateTypes":[{"uniformType":"u","appBundleID":"a"}]})",
         ComposeType::all, PredicateType::uniformType(QStringLiteral("u"))},
        {"unknown period reads as today", R"({"ruleName":"r","composeType":1,"predicateTypes":[{"creationDate":{"dynamicDate":"nextWeek"}}]})",
         ComposeType::all, PredicateType::defaultCreationDate()},
        {"period keys are case-sensitive values", R"({"ruleName":"r","composeType":1,"predicateTypes":[{"creationDate":{"dynamicDate":"Yesterday"}}]})",
         ComposeType::all, PredicateType::defaultCreationDate()},
        {"date object with further members", R"({"ruleName":"r","composeType":1,"predicateTypes":[{"creationDate":{"x":1,"staticDate":12}}]})",
         ComposeType::all, PredicateType::creationDate(CreationDateType::staticDate(12.0))},
        {"whole number written as a fraction", R"({"ruleName":"r","composeType":1.0,"predicateTypes":[{"creationDate":{"staticDate":1e1}}]})",
         ComposeType::all, PredicateType::creationDate(CreationDateType::staticDate(10.0))},
        {"escaped text", R"({"ruleName":"r","composeType":0,"predicateTypes":[{"containText":"a\/b\u00e9\ud83d\ude00"}]})",
         ComposeType::any, PredicateType::containText(QString::fromUtf8("a/bé😀"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto rule = FilterRuleCoder::decode(QByteArray(c.bytes));
        ASSERT_TRUE(rule.has_value());
        EXPECT_EQ(rule->ruleName, QStringLiteral("r"));
        EXPECT_EQ(rule->composeType, c.compose);
        // Asserted because first() needs a non-empty list.
        ASSERT_EQ(rule->predicateTypes.size(), 1);
        EXPECT_EQ(rule->predicateTypes.first(), c.first);
    }
}

TEST(FilterRuleCoder, RejectsMalformedRulesWholly)
{
    // A coding path names the members that lead to the value at fault, outermost first, with array
    // positions counted from 0 as "Index 0", "Index 1". It is empty when the document as a whole
    // is at fault, and also when a top-level member is absent, as that is reported for the object
    // that lacks it.
    const QStringList top;
    const QStringList first{QStringLiteral("predicateTypes"), QStringLiteral("Index 0")};
    const QStringList second{QStringLiteral("predicateTypes"), QStringLiteral("Index 1")};
    const QStringList firstDate = first + QStringList{QStringLiteral("creationDate")};
    // Compared verbatim with the description, spelling included.
    const char* enumText = "Unabled to decode enum.";
    // The kinds divide the failures like this: keyNotFound for an absent member, valueNotFound for
    // a null, typeMismatch for the wrong JSON type, and dataCorrupted for unreadable text or for a
    // value of the right type that has no meaning. So a compose type of 2, -1 or 0.5 is corrupted,
    // while "1" and true are mismatches and aren't converted. 1e999 exceeds the range of a double
    // and is refused with an empty path, not the path of the date.
    const struct {
        const char* name;
        // A QByteArray because the deep nesting row is put together at run time: a million opening
        // brackets and as many closing ones. That is well-formed JSON, so the refusal has to come
        // from a limit on depth.
        QByteArray bytes;
        Kind kind;
        QStringList path;
        const char* message; // checked when set
    } cases[] = {
        {"empty", "", Kind::dataCorrupted, top, nullptr},
        {"not JSON", "{\"ruleName\":", Kind::dataCorrupted, top, nullptr},
        {"trailing text", R"({"ruleName":"r","composeType":1,"predicateTypes":[]} x)", Kind::dataCorrupted, top, nullptr},
        {"invalid UTF-8", "{\"ruleName\":\"\xff\",\"composeType\":1,\"predicateTypes\":[]}", Kind::dataCorrupted, top, nullptr},
        {"number too large", R"({"ruleName":"r","composeType":1,"predicateTypes":[{"creationDate":{"staticDate":1e999}}]})",
         Kind::dataCorrupted, top, nullptr},
        {"array at the top", "[]", Kind::typeMismatch, top, nullptr},
        {"nesting deep enough to exhaust the stack",
         "{\"x\":" + QByteArray(1000000, '[') + QByteArray(1000000, ']') + R"(,"ruleName":"r","composeType":1,"predicateTypes":[]})",
         Kind::dataCorrupted, top, nullptr},
        {"null at the top", "null", Kind::valueNotFound, top, nullptr},
        {"no ruleName", R"({"composeType":1,"predicateTypes":[]})", Kind::keyNotFound, top, nullptr},
        {"no composeType", R"({"ruleName":"r","predicateTypes":[]})", Kind::keyNotFound, top, nullptr},
        {"no predicateTypes", R"({"ruleName":"r","composeType":1})", Kind::keyNotFound, top, nullptr},
        {"ruleName null", R"({"ruleName":null,"composeType":1,"predicateTypes":[]})", Kind::valueNotFound,
         {QStringLiteral("ruleName")}, nullptr},
        {"ruleName a number", R"({"ruleName":5,"composeType":1,"predicateTypes":[]})", Kind::typeMismatch,
         {QStringLiteral("ruleName")}, nullptr},
        {"composeType 2", R"({"ruleName":"r","composeType":2,"predicateTypes":[]})", Kind::dataCorrupted,
         {QStringLiteral("composeType")}, "Cannot initialize ComposeType from invalid Int value 2"},
        {"composeType -1", R"({"ruleName":"r","composeType":-1,"predicateTypes":[]})", Kind::dataCorrupted,
         {QStringLiteral("composeType")}, nullptr},
        {"composeType a string", R"({"ruleName":"r","composeType":"1","predicateTypes":[]})", Kind::typeMismatch,
         {QStringLiteral("composeType")}, nullptr},
        {"composeType a fraction", R"({"ruleName":"r","composeType":0.5,"predicateTypes":[]})", Kind::dataCorrupted,
         {QStringLiteral("composeType")}, nullptr},
        {"composeType a flag", R"({"ruleName":"r","composeType":true,"predicateTypes":[]})", Kind::typeMismatch,
         {QStringLiteral("composeType")}, nullptr},
        {"composeType null", R"({"ruleName":"r","composeType":null,"predicateTypes":[]})", Kind::valueNotFound,
         {QStringLiteral("composeType")}, nullptr},
        {"predicateTypes an object", R"({"ruleName":"r","composeType":1,"predicateTypes":{}})", Kind::typeMismatch,
         {QStringLiteral("predicateTypes")}, nullptr},
        {"predicateTypes null", R"({"ruleName":"r","composeType":1,"predicateTypes":null})", Kind::valueNotFound,
         {QStringLiteral("predicateTypes")}, nullptr},
        {"empty condition", R"({"ruleName":"r","composeType":1,"predicateTypes":[{}]})", Kind::dataCorrupted, first, enumText},
        {"condition without a known key", R"({"ruleName":"r","composeType":1,"predicateTypes":[{"AppBundleID":"a","other":1}]})",
         Kind::dataCorrupted, first, enumText},
        {"bad second condition", R"({"ruleName":"r","composeType":1,"predicateTypes":[{"containText":"a"},{}]})",
         Kind::dataCorrupted, second, enumText},
        {"condition a string", R"({"ruleName":"r","composeType":1,"predicateTypes":["containText"]})", Kind::typeMismatch,
         first, nullptr},
        {"text condition a number", R"({"ruleName":"r","composeType":1,"predicateTypes":[{"appBundleID":5}]})",
         Kind::typeMismatch, first + QStringList{QStringLiteral("appBundleID")}, nullptr},
        {"text condition null", R"({"ruleName":"r","composeType":1,"predicateTypes":[{"containText":null}]})",
         Kind::valueNotFound, first + QStringList{QStringLiteral("containText")}, nullptr},
        {"date a string", R"({"ruleName":"r","composeType":1,"predicateTypes":[{"creationDate":"today"}]})",
         Kind::typeMismatch, firstDate, nullptr},
        {"date object without a known key", R"({"ruleName":"r","composeType":1,"predicateTypes":[{"creationDate":{"static":0}}]})",
         Kind::dataCorrupted, firstDate, enumText},
        {"static date a string", R"({"ruleName":"r","composeType":1,"predicateTypes":[{"creationDate":{"staticDate":"0"}}]})",
         Kind::typeMismatch, firstDate + QStringList{QStringLiteral("staticDate")}, nullptr},
        {"period a number", R"({"ruleName":"r","composeType":1,"predicateTypes":[{"creationDate":{"dynamicDate":0}}]})",
         Kind::typeMismatch, firstDate + QStringList{QStringLiteral("dynamicDate")}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new Error for each row, so that nothing left by the previous row can satisfy the
        // checks.
        FilterRuleCoder::Error error;
        // No partial rule is returned: the row with a bad second condition yields nothing,
        // although its first condition is readable.
        EXPECT_FALSE(FilterRuleCoder::decode(c.bytes, &error).has_value());
        EXPECT_EQ(error.kind, c.kind);
        EXPECT_EQ(error.codingPath, c.path);
        // The wording is pinned only for rows that set message; the others just need some
        // description.
        EXPECT_FALSE(error.debugDescription.isEmpty());
        if (c.message) {
            EXPECT_EQ(error.debugDescription, QString::fromUtf8(c.message));
        }
    }
}

TEST(FilterRuleCoder, RefusesToWriteNonFiniteDates)
{
    // JSON has no notation for infinity or NaN, so encode has to fail instead of writing text that
    // couldn't be read back.
    for (double seconds : {double(INFINITY), -double(INFINITY), double(NAN)}) {
        SCOPED_TRACE(seconds);
        // The valid text condition comes first, so the path must say "Index 1": the error has to
        // carry the position of the bad condition.
        const FilterRule rule{QStringLiteral("r"), ComposeType::all,
                              {PredicateType::containText(QStringLiteral("a")),
                               PredicateType::creationDate(CreationDateType::staticDate(seconds))}};
        FilterRuleCoder::Error error;
        EXPECT_FALSE(FilterRuleCoder::encode(rule, &error).has_value());
        // A kind of its own for writing; the rows for decode above expect the other four.
        EXPECT_EQ(error.kind, Kind::invalidValue);
        EXPECT_EQ(error.codingPath, (QStringList{QStringLiteral("predicateTypes"), QStringLiteral("Index 1"),
                                                 QStringLiteral("creationDate"), QStringLiteral("staticDate")}));
    }
}
