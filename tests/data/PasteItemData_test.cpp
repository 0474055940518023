/*
 * Checks the byte format shared by PasteItemData::encode and decode, the type table behind
 * CommonPasteboardType, the text form of ObjectID and the relationships in EntityDescription.
 * Several tests walk a table of inputs in a loop, and SCOPED_TRACE puts the current row into any
 * failure message. One test needs a database: it writes raw pasteboard data through one context
 * and reads it back through another. The others use no fixture and share no state, so their order
 * does not matter.
 */
#include "StoreFixture.h"

#include "app/data/CommonPasteboardType.h"

namespace tarnwick::testing {
namespace {

TEST(PasteItemDataTest, RepresentationsRoundTripInOrder)
{
    // The cases cover an empty list, a repeated type, an empty value, a value with a zero byte and
    // a type name outside ASCII. The length 3 is passed because QByteArray would otherwise stop at
    // the leading zero byte. The value of 70,000 bytes is longer than 65,535, so a 16-bit length
    // could not carry it.
    const QList<QList<PasteItemDataStruct>> lists{
        {},
        {{"public.utf8-plain-text", "hello"}},
        {{"public.html", "<b>x</b>"}, {"public.utf8-plain-text", ""}, {"public.html", QByteArray("\0\1\2", 3)},
         {QString::fromUtf8("text/x-ünknown"), QByteArray(70'000, 'z')}},
    };
    for (const auto& list : lists) {
        SCOPED_TRACE(list.size());
        QList<PasteItemDataStruct> back;
        ASSERT_TRUE(PasteItemData::decode(PasteItemData::encode(list), &back));
        EXPECT_EQ(back, list);
    }
}

TEST(PasteItemDataTest, DamagedBytesGiveNothing)
{
    const QByteArray good = PasteItemData::encode({{"public.utf8-plain-text", "hello"}, {"public.rtf", "{\\rtf1}"}});
    // Writing through operator[] detaches the copy, so good keeps its bytes for the other cases.
    // Read as a little-endian 32-bit number, bytes 5 to 8 become 0x7fffffff, which claims
    // 2147483647 entries for data that holds two.
    QByteArray hugeCount = good;
    hugeCount[5] = char(0xff);
    hugeCount[6] = char(0xff);
    hugeCount[7] = char(0xff);
    hugeCount[8] = char(0x7f);
    QByteArray hugeLength = good;
    hugeLength[9] = char(0xff);
    hugeLength[12] = char(0x7f);
    // Decoding is all or nothing: a missing last byte, one byte too many and a changed start are
    // refused just like the impossible sizes.
    for (const QByteArray& bytes : {QByteArray(), QByteArray("TWPD"), good.left(good.size() - 1), good + "x",
                                    QByteArray("XXXX") + good.mid(4), hugeCount, hugeLength}) {
        SCOPED_TRACE(bytes.toHex().toStdString());
        // The stale entry shows that a failed decode also empties the output, so a caller cannot
        // take old entries for decoded ones.
        QList<PasteItemDataStruct> entries{{"stale", "stale"}};
        EXPECT_FALSE(PasteItemData::decode(bytes, &entries));
        EXPECT_TRUE(entries.isEmpty());
    }
}

TEST_F(StoreTest, RawDataIsStoredAndImageDataReplaced)
{
    auto context = newContext();
    PasteItemData* data = PasteItemData::create(*context);
    data->savePasteboardData({{"public.file-url", "file:///a.png"}, {"public.png", "old"}});
    // An image whose type is already present replaces that entry in place, so public.png stays
    // second and goes from "old" to "new". There is no public.tiff entry yet, so the next call
    // adds one at the end.
    data->saveImageData("new", "public.png");
    data->saveImageData("tiff bytes", "public.tiff");
    ASSERT_TRUE(context->save().ok());
    // A new context does not hold the object yet, so the entries compared below come from the
    // store and not from the writer's memory.
    auto reader = newContext();
    const QList<PasteItemDataStruct> stored = reader->existingObject<PasteItemData>(data->objectID())->getPasteItemDataArray();
    EXPECT_EQ(stored, (QList<PasteItemDataStruct>{{"public.file-url", "file:///a.png"}, {"public.png", "new"}, {"public.tiff", "tiff bytes"}}));
}

TEST(CommonPasteboardTypeTest, ConformanceFollowsTheTypeTable)
{
    using T = CommonPasteboardType;
    // Conformance runs one way: a file URL is a url, but a url is not a file URL. A type conforms
    // to itself, even a marker such as org.nspasteboard.ConcealedType, and the empty type does not
    // conform to text.
    const struct {
        QString type;
        QString base;
        bool conforms;
    } cases[] = {
        {T::string, T::text, true},
        {T::html, T::text, true},
        {T::rtf, T::text, true},
        {T::png, T::image, true},
        {T::jpeg, T::image, true},
        {T::tiff, T::image, true},
        {T::svg, T::image, true},
        {T::fileURL, T::url, true},
        {T::url, T::fileURL, false},
        {T::pdf, T::image, false},
        {T::pdf, T::pdf, true},
        {"public.mathml", T::text, true},
        {"public.url-name", T::text, true},
        {T::image, T::png, false},
        {"text/x-moz-url", T::text, false},
        {"org.nspasteboard.ConcealedType", "org.nspasteboard.ConcealedType", true},
        {"", T::text, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.type + " -> " + c.base).toStdString());
        EXPECT_EQ(T::isTypeConformsTo(c.type, c.base), c.conforms);
    }
    // Every base type, and every recorded type, is a known one.
    for (const QString& type : T::BaseUniformTypes + T::SupportedTypes)
        EXPECT_TRUE(T::isPublicOrDeclared(type)) << type.toStdString();
    // A "public." prefix is not enough, since public.not-a-real-type is refused below. The pdf
    // type is declared without being public, so the combined check has to ask both questions.
    EXPECT_TRUE(T::isPublic("public.html"));
    EXPECT_FALSE(T::isPublic(T::pdf));
    EXPECT_TRUE(T::isDeclared(T::pdf));
    EXPECT_FALSE(T::isPublicOrDeclared("com.example.private-drag-type"));
    EXPECT_FALSE(T::isPublicOrDeclared("public.not-a-real-type"));
    // The first base type a kind conforms to, in list order.
    auto baseOf = [](const QString& type) {
        // The first hit wins, so the order of BaseUniformTypes matters. A file URL conforms to url
        // as well, and it is reported as fileURL only while that base comes before url.
        for (const QString& base : T::BaseUniformTypes) {
            if (T::isTypeConformsTo(type, base))
                return base;
        }
        return QString();
    };
    EXPECT_EQ(baseOf(T::fileURL), T::fileURL);
    EXPECT_EQ(baseOf(T::png), T::image);
    EXPECT_EQ(baseOf(T::html), T::text);
}

TEST(CommonPasteboardTypeTest, ExtensionsMapToTypes)
{
    using T = CommonPasteboardType;
    // The extension is matched without regard to case.
    EXPECT_EQ(T::getTypeOnPathExtension("PNG"), T::png);
    EXPECT_EQ(T::getTypeOnPathExtension("jpg"), T::jpeg);
    EXPECT_EQ(T::getTypeOnPathExtension("svg"), T::svg);
    EXPECT_EQ(T::getTypeOnPathExtension("txt"), QStringLiteral("public.plain-text"));
    EXPECT_EQ(T::getTypeOnPathExtension("pdf"), T::pdf);
    // An empty or unknown extension gives a null string, which callers can tell from a real type.
    EXPECT_TRUE(T::getTypeOnPathExtension("").isNull());
    EXPECT_TRUE(T::getTypeOnPathExtension("qqq").isNull());
}

TEST(ObjectIDTest, TextFormRoundTripsAndRejectsAnythingElse)
{
    const ObjectID id(EntityKind::PasteList, 42);
    EXPECT_EQ(id.toText(), QStringLiteral("x-tarnwick:///PasteList/42"));
    EXPECT_EQ(ObjectID::fromText(id.toText()), id);
    // Parsing has to use up the whole text and end in a positive row of a known entity. Here 0 and
    // -1 are not rows, 99999999999999999999 does not fit in 64 bits, and 4x and 4/5 leave
    // something over.
    for (const char* text : {"", "x-tarnwick:///PasteList/", "x-tarnwick:///PasteList/-1", "x-tarnwick:///PasteList/0",
                             "x-tarnwick:///Nothing/4", "x-tarnwick:///PasteList/4x", "x-tarnwick:///PasteList/99999999999999999999",
                             "x-other:///PasteList/4", "x-tarnwick:///PasteList/4/5"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(ObjectID::fromText(QString::fromUtf8(text)).isNull());
    }
}

// What sync maps to records: relationships pair up with their inverses, and
// deleting an owner takes exactly what it owns.
TEST(EntityDescriptionTest, RelationshipsPairUpWithTheirInverses)
{
    for (const EntityDescription* entity : EntityDescription::all()) {
        SCOPED_TRACE(entity->name().toStdString());
        // A new entity has to carry these four attributes with these types, or the loop fails for
        // it.
        EXPECT_EQ(entity->attribute("synced")->type, AttributeType::Boolean);
        EXPECT_EQ(entity->attribute("recordID")->type, AttributeType::String);
        EXPECT_EQ(entity->attribute("recordData")->type, AttributeType::Binary);
        EXPECT_EQ(entity->attribute("updateDate")->type, AttributeType::Date);
        for (const RelationshipDescription& relationship : entity->relationships()) {
            SCOPED_TRACE(relationship.name.toStdString());
            const RelationshipDescription* inverse = entity->inverseOf(relationship);
            // This has to be an ASSERT because the checks below read through the pointer.
            ASSERT_NE(inverse, nullptr);
            EXPECT_EQ(inverse->destination, entity->kind());
            EXPECT_EQ(inverse->inverseName, relationship.name);
            // Exactly one side of a pair keeps the link in its row, and only a to-one side can.
            EXPECT_NE(relationship.storedHere, inverse->storedHere);
            EXPECT_FALSE(relationship.toMany && relationship.storedHere);
        }
    }
    const auto& item = EntityDescription::forKind(EntityKind::PasteItem);
    // Deleting an item takes its raw data along but leaves its list, and deleting a list leaves
    // its items without one.
    EXPECT_EQ(item.relationship("itemData")->deleteRule, DeleteRule::Cascade);
    EXPECT_EQ(item.relationship("list")->deleteRule, DeleteRule::Nullify);
    EXPECT_EQ(EntityDescription::forKind(EntityKind::PasteList).relationship("items")->deleteRule, DeleteRule::Nullify);
    EXPECT_EQ(EntityDescription::forKind(EntityKind::Application).relationship("excludeRule")->deleteRule, DeleteRule::Cascade);
    EXPECT_TRUE(EntityDescription::forKind(EntityKind::PasteItemData).relationship("item") != nullptr);
    EXPECT_FALSE(item.attribute("copyCount")->optional);
    EXPECT_TRUE(item.attribute("text")->optional);
}

} // namespace
} // namespace tarnwick::testing
