/*
 * Checks the plugin commands. kQNC_PLUGIN_UI_UPDATED reads an XML payload into one shared plugin
 * interface record and delivers it to both recorders, first as privatePluginUIUpdatedEvent and
 * then as streamPluginUIUpdatedEvent. kQNC_PLUGIN_UI_EVENT writes a button press as an XML frame.
 * The tests cover which parts of the document are read, which unknown tag names print an error
 * line naming their level, how indicator counts are parsed and which payloads are dropped
 * silently. They also check that PluginManager, registered as a delegate, keeps only the latest
 * update of a plugin.
 */
#include "hub/commands/PluginCommands.h"

#include "hub/connection/CommandFactory.h"
#include "hub/connection/StreamHelperFunctions.h"
#include "logging/Message.h"
#include "plugins/PluginManager.h"
#include "support/TestEnvironment.h"
#include "LoggedCommandTest.h"
#include "SessionEventRecorder.h"

#include <QtEndian>

#include <gtest/gtest.h>

namespace {

using sessiontest::TwoRecorders;

// The pluginInfo block shared by the payloads; its five children fill the pluginInfo fields of the
// record.
const QString kPluginInfo = "<pluginInfo><Id>com.example.lights</Id><Name>Lights</Name>"
                            "<Description>Room lights</Description><Company>Example</Company>"
                            "<Copyright>(c) Example</Copyright></pluginInfo>";

// Wraps inner XML in the XML declaration and the QNCPluginUIUpdated root, as UTF-8.
QByteArray updated(const QString& inner)
{
    return ("<?xml version=\"1.0\"?><QNCPluginUIUpdated>" + inner + "</QNCPluginUIUpdated>").toUtf8();
}

// A full interface: one PluginUI child of the root holding pluginInfo and a Groups element around
// the given group.
QByteArray withGroup(const QString& group)
{
    return updated("<PluginUI>" + kPluginInfo + "<Groups>" + group + "</Groups></PluginUI>");
}

class PluginCommandsTest : public LoggedCommandTest {
protected:
    // Each payload goes through a fresh command from the factory, and the recorders already hold
    // its events when handleIncoming returns.
    void receive(const QByteArray& payload)
    {
        const auto command = CommandFactory::create(CommandEnum::kQNC_PLUGIN_UI_UPDATED);
        ASSERT_NE(command, nullptr);
        command->handleIncoming(payload);
    }
    // Lines after the incoming event and its detail.
    QStringList printedLines() const { return log->lines().mid(2); }
};

TEST_F(PluginCommandsTest, WholeInterfaceReachesModelHoldersBeforeTheInterface)
{
    TwoRecorders targets;
    // The spaces around the group's ImageBytes are trimmed and the plus sign of IndicatorCount is
    // accepted, as the checks below show.
    receive(withGroup("<Group><GroupName>Scenes</GroupName><ImageBytes> aGVsbG8= </ImageBytes>"
                      "<IndicatorCount>+7</IndicatorCount><Description>Pick a scene</Description>"
                      "<UIElements>"
                      "<UIElement><ElementId>e1</ElementId><ElementType>Button</ElementType><Name>Dim</Name>"
                      "<ImageBytes>ZGlt</ImageBytes><Description>Dim the lights</Description></UIElement>"
                      "<Anything><ElementId>e2</ElementId><ElementType>Information</ElementType></Anything>"
                      "</UIElements></Group>"));

    // Both recorders get the private event before either of them gets the stream event.
    EXPECT_EQ(*targets.journal, (QStringList{"A:privatePluginUIUpdatedEvent", "B:privatePluginUIUpdatedEvent",
                                             "A:streamPluginUIUpdatedEvent", "B:streamPluginUIUpdatedEvent"}));
    ASSERT_EQ(targets.a->privateUIs.size(), 1u);
    const auto ui = targets.a->privateUIs[0];
    // One record is shared: the object A got privately is the same one B got on the stream.
    EXPECT_EQ(ui.get(), targets.b->streamUIs[0].get());
    EXPECT_EQ(ui->pluginInfo.pluginId, "com.example.lights");
    EXPECT_EQ(ui->pluginInfo.pluginName, "Lights");
    EXPECT_EQ(ui->pluginInfo.pluginDescription, "Room lights");
    EXPECT_EQ(ui->pluginInfo.pluginCompany, "Example");
    EXPECT_EQ(ui->pluginInfo.pluginCopyright, "(c) Example");
    ASSERT_EQ(ui->pluginGroups.size(), 1);
    const PluginUIElementGroup& group = ui->pluginGroups[0];
    EXPECT_EQ(group.groupName, "Scenes");
    EXPECT_EQ(group.groupImageData, QByteArray("aGVsbG8="));  // the Base64 text, undecoded
    EXPECT_EQ(group.indicatorCount, 7);
    EXPECT_EQ(group.descriptionText, "Pick a scene");
    ASSERT_EQ(group.pluginUIElements.size(), 2);
    const PluginUIElement& dim = group.pluginUIElements[0];
    EXPECT_EQ(std::tie(dim.elementId, dim.elementType, dim.name, dim.descriptionText),
              std::tie("e1", "Button", "Dim", "Dim the lights"));
    EXPECT_EQ(dim.imageData, QByteArray("ZGlt"));
    // The second element is read although its tag is Anything rather than UIElement.
    EXPECT_EQ(group.pluginUIElements[1].elementId, "e2");
    // A document with only known names prints no parse error.
    EXPECT_TRUE(printedLines().isEmpty());
}

TEST_F(PluginCommandsTest, PluginManagerKeepsTheUpdate)
{
    // The singleton is destroyed first, so it starts without plugins from earlier tests, and it is
    // destroyed again at the end.
    PluginManager::destroy();
    const auto connection = RecordingCommandConnection::install();
    // The manager hears the events through the recording connection's delegate registry.
    connection->registry.registerDelegate(PluginManager::getInstance());
    receive(withGroup("<Group><GroupName>Scenes</GroupName></Group>"));
    receive(withGroup("<Group><GroupName>Scenes 2</GroupName></Group>"));
    const auto plugins = PluginManager::getInstance()->plugins();
    RecordingCommandConnection::uninstall();
    // Two updates for the same plugin Id leave one plugin, holding the later group.
    ASSERT_EQ(plugins.size(), 1);
    EXPECT_EQ(plugins[0]->pluginGroups.value(0).groupName, "Scenes 2");
    PluginManager::destroy();
}

TEST_F(PluginCommandsTest, ShapeAndUnknownNames)
{
    struct Case {
        const char* name;
        QByteArray payload;
        QString pluginId;
        QStringList groupNames;
        QStringList printed;
    };
    const std::vector<Case> cases = {
        {"pluginInfo and Groups directly under the root", updated(kPluginInfo + "<Groups/>"), "", {},
         QStringList(5, "XML PARSE ERROR kQNC_PLUGIN_UI_UPDATE")},
        {"only the first child of Groups is the group",
         withGroup("<G><GroupName>First</GroupName></G><G><GroupName>Second</GroupName></G>"), "com.example.lights",
         {"First"}, {}},
        {"group without a name is left out", withGroup("<G><Description>d</Description></G>"),
         "com.example.lights", {}, {}},
        {"empty group name is left out", withGroup("<G><GroupName>  </GroupName></G>"), "com.example.lights", {}, {}},
        {"further children of the root are not read",
         updated("<First>" + kPluginInfo + "</First><Second><Bogus/></Second>"), "com.example.lights", {}, {}},
        {"unknown names print the line of their level",
         updated("<P><pluginInfo><Version>2</Version></pluginInfo><Stray/><Groups><G><GroupName>N</GroupName>"
                 "<Colour>red</Colour><UIElements><E><Tooltip>t</Tooltip></E></UIElements></G></Groups></P>"),
         "", {"N"},
         {"XML PARSE ERROR kQNC_PLUGIN_UI_UPDATE:pluginInfo", "XML PARSE ERROR kQNC_PLUGIN_UI_UPDATE",
          "XML PARSE ERROR kQNC_PLUGIN_UI_UPDATE:default", "XML PARSE ERROR kQNC_PLUGIN_UI_UPDATE:Groups"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TwoRecorders targets;
        log->clear();
        receive(c.payload);
        // Both passes run even when the interface carries no group.
        ASSERT_EQ(targets.journal->size(), 4);
        // Checked through A's stream event; the record is the same object for both recorders.
        const auto ui = targets.a->streamUIs.at(0);
        EXPECT_EQ(ui->pluginInfo.pluginId, c.pluginId);
        QStringList names;
        for (const auto& g : ui->pluginGroups) {
            names << g.groupName;
        }
        EXPECT_EQ(names, c.groupNames);
        EXPECT_EQ(printedLines(), c.printed);
    }
}

TEST_F(PluginCommandsTest, ElementWithAnUnknownChildIsStillAppended)
{
    TwoRecorders targets;
    // The unknown Extra sits between ElementId and Name, and Name is still read after it.
    receive(withGroup("<G><GroupName>N</GroupName><UIElements><E><ElementId>e1</ElementId><Extra>x</Extra>"
                      "<Name>Go</Name></E></UIElements></G>"));
    const auto ui = targets.a->streamUIs.at(0);
    ASSERT_EQ(ui->pluginGroups.at(0).pluginUIElements.size(), 1);
    EXPECT_EQ(ui->pluginGroups[0].pluginUIElements[0].name, "Go");
    // The unknown child of an element prints the Groups line, as in the table above.
    EXPECT_EQ(printedLines(), QStringList{"XML PARSE ERROR kQNC_PLUGIN_UI_UPDATE:Groups"});
}

TEST_F(PluginCommandsTest, IndicatorCountTexts)
{
    // An optional sign followed only by digits is read as the count. Empty text, a bare sign,
    // letters, trailing letters, or a value too large such as this 20-digit one all give 0.
    const std::vector<std::pair<QString, qint64>> cases = {
        {"-3", -3}, {"+7", 7}, {"12", 12}, {"", 0}, {"+", 0}, {"-", 0}, {"abc", 0}, {"12abc", 0},
        {"99999999999999999999", 0},
    };
    for (const auto& [text, count] : cases) {
        SCOPED_TRACE(text.toStdString());
        TwoRecorders targets;
        receive(withGroup("<G><GroupName>N</GroupName><IndicatorCount>" + text + "</IndicatorCount></G>"));
        EXPECT_EQ(targets.a->streamUIs.at(0)->pluginGroups.at(0).indicatorCount, count);
    }
}

TEST_F(PluginCommandsTest, DroppedPayloadsRaiseAndPrintNothing)
{
    // Six payloads that raise no event and print no parse error: an invalid UTF-8 byte, a wrong
    // root name, an unclosed element, a root with no child, nesting 100 levels deep, and 30000
    // elements in one list.
    const std::vector<QByteArray> payloads = {
        QByteArray("<QNCPluginUIUpdated><P>\xFF</P></QNCPluginUIUpdated>"),
        "<QNCPluginUI><P><pluginInfo/></P></QNCPluginUI>",
        "<QNCPluginUIUpdated><P></QNCPluginUIUpdated>",
        "<QNCPluginUIUpdated></QNCPluginUIUpdated>",
        updated(QString("<a>").repeated(100) + QString("</a>").repeated(100)),
        updated("<P><Groups><G><UIElements>" + QString("<E/>").repeated(30000) + "</UIElements></G></Groups></P>"),
    };
    for (const QByteArray& payload : payloads) {
        SCOPED_TRACE(payload.left(60).toStdString());
        TwoRecorders targets;
        log->clear();
        receive(payload);
        EXPECT_TRUE(targets.journal->isEmpty());
        // The arrival is still logged as the first line.
        EXPECT_EQ(log->lines().first(), "[Stream Event]{Incoming} kQNC_PLUGIN_UI_UPDATED");
        EXPECT_TRUE(printedLines().isEmpty());
    }
}

TEST_F(PluginCommandsTest, ButtonPressWriter)
{
    const auto command = CommandFactory::create(CommandEnum::kQNC_PLUGIN_UI_EVENT);
    ASSERT_NE(command, nullptr);
    PluginButtonPressParameters p;
    // Ids with XML special characters, which the writer escapes as &amp;, &lt; and &gt;.
    p.pluginID = "lights&co";
    p.pluginElementID = "e<1>";
    const auto frame = command->buildOutgoing(p);
    ASSERT_TRUE(frame.has_value());
    const QString xml = "<?xml version=\"1.0\"?><QNCPluginUIEvent xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
                        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><PluginId>lights&amp;co</PluginId>"
                        "<UIElementId>e&lt;1&gt;</UIElementId></QNCPluginUIEvent>";
    // Expected frame: an 8-byte head of two little-endian 32-bit words, the fixed word 0x08000002
    // and the UTF-8 length of the XML, followed by the XML itself.
    QByteArray head(8, '\0');
    qToLittleEndian<quint32>(0x08000002, head.data());
    qToLittleEndian<quint32>(xml.toUtf8().size(), head.data() + 4);
    EXPECT_EQ(*frame, head + xml.toUtf8());
    // Building logs the XML, then the outgoing event, then the same XML as extra detail.
    EXPECT_EQ(log->lines(), (QStringList{"[XML] StreamHelperFunctions: " + xml,
                                         "[Stream Event]{Outgoing} kQNC_PLUGIN_UI_EVENT",
                                         "[Stream Event]{Extra Detail} " + xml}));

    // The other directions only log.
    log->clear();
    TwoRecorders targets;
    // An incoming button-press event only logs its arrival and raises nothing, and building an
    // update frame yields nothing.
    command->handleIncoming("<QNCPluginUIEvent/>");
    EXPECT_FALSE(CommandFactory::create(CommandEnum::kQNC_PLUGIN_UI_UPDATED)->buildOutgoing(Parameters()));
    EXPECT_TRUE(targets.journal->isEmpty());
    EXPECT_EQ(log->lines(), (QStringList{"[Stream Event]{Incoming} kQNC_PLUGIN_UI_EVENT",
                                         "[Stream Event]{Outgoing} kQNC_PLUGIN_UI_UPDATED"}));
}

}  // namespace
