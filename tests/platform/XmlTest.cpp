#include "platform/Xml.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <memory>
#include <thread>

using namespace std::chrono_literals;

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

// The checks before the reader read the bytes, the reader reads the text they decode to: only
// UTF-8 (US-ASCII is its subset) is read. In UTF-7, "+AD0AIg-" is '="' and "+ACI-" is '"', so a tag
// of 300 attributes shows the checks no '=' at all.
TEST(XmlReadTest, OnlyUtf8IsRead)
{
    const QByteArray e = "\xC3\xA9";  // é
    const struct {
        const char* what;
        QByteArray doc;
        QString text;
    } utf8[] = {
        {"no declaration", "<a>" + e + "</a>", QStringLiteral("\u00e9")},
        {"byte order mark", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>" + e + "</a>", QStringLiteral("\u00e9")},
        {"lower case, single quotes", "<?xml version='1.0' encoding='utf-8'?><a>" + e + "</a>", QStringLiteral("\u00e9")},
        {"without the hyphen, blanks around '='", "<?xml version=\"1.0\" encoding = \"UTF8\" ?><a>" + e + "</a>",
         QStringLiteral("\u00e9")},
        {"US-ASCII", "<?xml version=\"1.0\" encoding=\"US-ASCII\"?><a>e</a>", QStringLiteral("e")},
        {"ASCII", "<?xml version=\"1.0\" encoding=\"ascii\" standalone=\"yes\"?><a>e</a>", QStringLiteral("e")},
    };
    for (const auto& c : utf8) {
        const auto r = platform::parseXml(c.doc);
        ASSERT_TRUE(r.ok()) << c.what << ": " << r.error.toStdString();
        EXPECT_EQ(r.root->text(), c.text) << c.what;
        EXPECT_TRUE(platform::xmlEncodingProblem(c.doc).isEmpty()) << c.what;
    }

    QByteArray hidden = "<?xml version=\"1.0\" encoding=\"UTF-7\"?><a";
    for (int i = 0; i < 300; ++i) {
        hidden += " n" + QByteArray::number(i) + "+AD0AIg-v+ACI-";
    }
    hidden += "/>";
    const struct {
        const char* what;
        QByteArray doc;
        QString error;
    } refused[] = {
        {"UTF-7 hiding its attributes", hidden, "the document declares the encoding \"UTF-7\"; only UTF-8 is read"},
        {"UTF-7, in single quotes", "<?xml version='1.0' encoding = 'utf-7'?><a>x</a>",
         "the document declares the encoding \"utf-7\"; only UTF-8 is read"},
        {"an EBCDIC code page", "<?xml version=\"1.0\" encoding=\"IBM037\"?>Lzz",
         "the document declares the encoding \"IBM037\"; only UTF-8 is read"},
        {"Latin-1", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>x</a>",
         "the document declares the encoding \"ISO-8859-1\"; only UTF-8 is read"},
        {"a name that is no name", "<?xml version=\"1.0\" encoding=\"UTF-7\n\r[x]\"?><a>x</a>",
         "the document declares the encoding of 10 characters; only UTF-8 is read"},
        {"unquoted", "<?xml version=\"1.0\" encoding=UTF-7?><a>x</a>",
         "the XML declaration names its encoding in a form that is not read"},
        {"named twice", "<?xml version=\"1.0\" encoding=\"UTF-8\" encoding=\"UTF-7\"?><a>x</a>",
         "the XML declaration names its encoding more than once"},
        {"not UTF-8", "<a>\xC3\x28</a>", "the document is not valid UTF-8"},
        {"a UTF-16 byte order mark", "\xFF\xFE<a/>", "the document is not valid UTF-8"},
    };
    for (const auto& c : refused) {
        const auto r = platform::parseXml(c.doc);
        EXPECT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.error, c.error) << c.what;
        EXPECT_EQ(platform::xmlEncodingProblem(c.doc), c.error) << c.what;
    }
    // A declaration only counts at the document's start (elsewhere the reader refuses it).
    EXPECT_TRUE(platform::xmlEncodingProblem(" <?xml version=\"1.0\" encoding=\"UTF-7\"?><a/>").isEmpty());
}

// The attribute check is one pass over the bytes: 200,000 '=' after one run of 8 MiB of name
// characters (each '=' sent it back through the whole run before) are counted as they are read.
TEST(XmlReadTest, TheAttributeCheckIsOnePass)
{
    platform::XmlLimits limits;
    limits.maxBytes = 64 * 1024 * 1024;
    limits.maxAttributes = 1000000;
    const auto doc = std::make_shared<const QByteArray>("<" + QByteArray(8 * 1024 * 1024, 'x')
                                                        + QByteArray("=\"1\"").repeated(200000) + "/>");
    auto done = std::make_shared<std::atomic<bool>>(false);
    // On a thread of its own, so that a check that never ends fails the test instead of holding it.
    std::thread([doc, limits, done] {
        (void)platform::parseXml(*doc, limits);
        *done = true;
    }).detach();
    EXPECT_TRUE(testsupport::waitUntil([&] { return done->load(); }, 2min));
}

// A long list handed over an entry at a time: the element bound holds for what is held at once,
// each entry reaches the reader with the elements that hold it, and the tree keeps the rest.
TEST(XmlReadTest, AListIsHandedOverAnEntryAtATime)
{
    QByteArray doc = "<?xml version=\"1.0\"?><Root><List>";
    for (int i = 0; i < 100; ++i) {
        doc += "<E><n>" + QByteArray::number(i) + "</n></E>";
    }
    doc += "</List><Other><E><n>x</n></E></Other><Tail>t</Tail></Root>";
    platform::XmlLimits limits;
    limits.maxElements = 10;
    EXPECT_EQ(platform::parseXml(doc, limits).error, "document is nested too deeply or has too many elements");

    QStringList taken;
    platform::XmlHandOff handOff;
    handOff.depth = 3;
    handOff.take = [&](platform::XmlElement entry, const std::vector<platform::XmlElement>& holders) {
        ASSERT_EQ(holders.size(), 2u);
        EXPECT_EQ(holders[0].name, "Root");
        EXPECT_EQ(entry.name, "E");
        // The holders as filled so far: the root holds the list once the list is complete.
        taken << holders[1].name + ":" + entry.child("n")->text() + ":" + QString::number(holders[0].children.size());
    };
    const auto r = platform::parseXml(doc, limits, handOff);
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    ASSERT_EQ(taken.size(), 101);
    EXPECT_EQ(taken.front(), "List:0:0");
    EXPECT_EQ(taken[99], "List:99:0");
    EXPECT_EQ(taken.back(), "Other:x:1");
    ASSERT_EQ(r.root->children.size(), 3u);
    EXPECT_TRUE(r.root->child("List")->children.empty());
    EXPECT_TRUE(r.root->child("Other")->children.empty());
    EXPECT_EQ(r.root->child("Tail")->text(), "t");

    // One entry over the bound on its own is still refused.
    const QByteArray bigEntry = "<Root><List><E>" + QByteArray("<n/>").repeated(10) + "</E></List></Root>";
    EXPECT_FALSE(platform::parseXml(bigEntry, limits, handOff).ok());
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
