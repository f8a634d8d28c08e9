#include "platform/Xml.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <limits>

using platform::XmlWriter;

namespace {

TEST(XmlReadTest, TreeWithTrimmedTextsAndChildren)
{
    const auto r = platform::parseXml(
        "<?xml version=\"1.0\"?><Root a=\"1\"><A>  x y \n</A><B>   </B><C><D>&amp;&lt;</D></C><E/></Root>");
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    const auto& root = *r.root;
    EXPECT_EQ(root.name, "Root");
    ASSERT_EQ(root.children.size(), 4u);
    EXPECT_EQ(root.child("A")->value, QString("x y"));
    EXPECT_FALSE(root.child("B")->value.has_value());
    EXPECT_EQ(root.child("C")->child("D")->text(), "&<");
    EXPECT_FALSE(root.child("E")->value.has_value());
    EXPECT_EQ(root.child("Missing"), nullptr);
}

TEST(XmlReadTest, NamesKeepTheirPrefix)
{
    // Protocol names are exact texts: a prefixed element is not the element of the bare name.
    const auto r = platform::parseXml("<Root xmlns:p=\"urn:x\"><p:ReconnectId>x</p:ReconnectId></Root>");
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    ASSERT_EQ(r.root->children.size(), 1u);
    EXPECT_EQ(r.root->children.front().name, "p:ReconnectId");
    EXPECT_EQ(r.root->child("ReconnectId"), nullptr);
}

TEST(XmlReadTest, RefusesHostileOrMalformedDocuments)
{
    const QByteArray deep = QByteArray("<a>").repeated(100) + QByteArray("</a>").repeated(100);
    const std::vector<QByteArray> bad = {
        "",
        "<a><b></a>",
        "<a>&undefined;</a>",
        "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY x \"yyyy\">]><a>&x;</a>",
        "<a/><b/>",
        "not xml",
        deep,
    };
    for (const QByteArray& doc : bad) {
        EXPECT_FALSE(platform::parseXml(doc).ok()) << doc.left(60).toStdString();
    }
    platform::XmlLimits small;
    small.maxBytes = 10;
    EXPECT_FALSE(platform::parseXml("<a>0123456789</a>", small).ok());
}

// The reader compares every attribute of a tag with every other one: a tag's attributes are
// counted before it reads (those of a hostile tag of 20,000 held it for seconds). What only looks
// like an attribute inside a value, a comment, a CDATA section or a processing instruction does not
// count; a NUL byte (a document in UTF-16, or a forbidden character) is refused.
TEST(XmlReadTest, AttributesOfATagAreBounded)
{
    const auto tag = [](int attributes) {
        QByteArray xml = "<?xml version=\"1.0\"?><a";
        for (int i = 0; i < attributes; ++i) {
            xml += " n" + QByteArray::number(i) + "=\"v\"";
        }
        return xml + "><b c='1'/></a>";
    };
    const platform::XmlLimits limits;
    EXPECT_TRUE(platform::parseXml(tag(limits.maxAttributes), limits).ok());
    for (const int count : {limits.maxAttributes + 1, 20000}) {
        const auto r = platform::parseXml(tag(count), limits);
        EXPECT_FALSE(r.ok()) << count;
        EXPECT_EQ(r.error, QStringLiteral("an element has more than 256 attributes, or the document more than 64 "
                                          "namespace declarations"));
    }
    // Namespace declarations are counted over the whole document (the reader looks every prefix up
    // through those in scope): nested elements of 64 declarations each, the last one's prefix used.
    const auto nested = [](int declarations) {
        QByteArray xml = "<?xml version=\"1.0\"?>";
        for (int i = 0; i < declarations; ++i) {
            xml += "<e xmlns:p" + QByteArray::number(i) + "=\"urn:x\"" + (i % 2 ? " xmlns" : " xmlns ") + "=\"urn:y\">";
        }
        xml += "<p0:x/>";
        for (int i = 0; i < declarations; ++i) {
            xml += "</e>";
        }
        return xml;
    };
    EXPECT_TRUE(platform::parseXml(nested(limits.maxNamespaceDeclarations / 2), limits).ok());
    EXPECT_FALSE(platform::parseXml(nested(limits.maxNamespaceDeclarations / 2 + 1), limits).ok());

    platform::XmlLimits two;
    two.maxAttributes = 2;
    const QByteArray lookalikes = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><a x=\"1=2>3\" y='=\"='>"
                                  "<!-- <b c=1 d=2 e=3> --><![CDATA[<b c=1 d=2 e=3>]]><?pi c=1 d=2 e=3?>=<b/></a>";
    const auto r = platform::parseXml(lookalikes, two);
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    EXPECT_EQ(r.root->children.size(), 1u);
    EXPECT_FALSE(platform::parseXml("<a><b c=\"1\" d=\"2\" e=\"3\"/></a>", two).ok());

    const QByteArray utf16 = QByteArray("<\0a\0/\0>\0", 8);
    EXPECT_FALSE(platform::parseXml(utf16).ok());
    EXPECT_FALSE(platform::parseXml(QByteArray("<a>x\0</a>", 9)).ok());
}

TEST(XmlReadTest, ValueRules)
{
    const std::vector<std::tuple<std::optional<QString>, bool, qint64>> cases = {
        {QString("true"), true, 0}, {QString("TRUE"), true, 0}, {QString("True"), true, 0},
        {QString("1"), true, 1},    {QString("01"), true, 1},   {QString("+1"), true, 1},
        {QString("yes"), false, 0}, {QString("2"), false, 2},   {std::nullopt, false, 0},
        {QString("+7"), false, 7},  {QString("-12"), false, -12}, {QString("7.0"), false, 0},
        {QString("12abc"), false, 0}, {QString("-"), false, 0}, {QString("99999999999999999999"), false, 0},
        {QString("-9223372036854775808"), false, std::numeric_limits<qint64>::min()},
        {QString("9223372036854775808"), false, 0},
    };
    for (const auto& [value, b, i] : cases) {
        EXPECT_EQ(platform::xmlBool(value), b) << value.value_or("<none>").toStdString();
        EXPECT_EQ(platform::xmlInteger(value), i) << value.value_or("<none>").toStdString();
    }
}

TEST(XmlWriteTest, DeclarationRootAndEscaping)
{
    const QString ns = " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"";
    EXPECT_EQ(XmlWriter("QNCConfigRequest").toString(), "<?xml version=\"1.0\"?><QNCConfigRequest" + ns + " />");

    XmlWriter w("QNCTest");
    w.element("Name", QString("A<b>&\"c'")).element("N", qint64(-5)).element("F", false).emptyElement("E");
    w.startElement("L").element("I", 1).endElement();
    EXPECT_EQ(w.toString(), "<?xml version=\"1.0\"?><QNCTest" + ns
                                + "><Name>A&lt;b&gt;&amp;&quot;c&apos;</Name><N>-5</N><F>false</F><E /><L><I>1</I></L>"
                                  "</QNCTest>");

    // What the writer escapes, the reader gives back unchanged.
    const auto r = platform::parseXml(w.toUtf8());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.root->child("Name")->text(), "A<b>&\"c'");

    XmlWriter single("R", {true, true});
    EXPECT_EQ(single.toString(),
              "<?xml version='1.0'?><R  xmlns:xsd='http://www.w3.org/2001/XMLSchema' "
              "xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance' />");
}

}  // namespace
