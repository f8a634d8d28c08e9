#pragma once

#include "annotation/model/AnnotationStroke.h"
#include "hub/connection/ClientDataStreamDelegate.h"
#include "hub/connection/DelegateRegistry.h"
#include "logging/Message.h"
#include "session/DisplayList.h"
#include "support/TestEnvironment.h"
#include "RecordingCommandConnection.h"
#include "viewer/model/ImageResponse.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace viewertest {

// One event as a delegate saw it during the call.
struct RecordedEvent {
    QString who;    // the recorder's name
    QString event;  // the method's name
    QString text;
    QByteArray bytes;
    bool flag = false;
    qint64 mask = 0;
    QList<Displays> displays;
    // streamNewImageEvent: the record's fields at the time of the call, and the record itself.
    ImageResponse image;
    std::shared_ptr<const ImageResponse> imageObject;
    std::shared_ptr<const StrokeModel> stroke;
};

// Records the events of the viewer, echo and stroke commands into a journal shared by all recorders.
class ViewerEventRecorder : public ClientDataStreamDelegate {
public:
    ViewerEventRecorder(QString name, std::shared_ptr<std::vector<RecordedEvent>> journal)
        : m_name(std::move(name)), m_journal(std::move(journal))
    {
    }

    void streamSDPAnswer(const QString& sdp) override { add("streamSDPAnswer").text = sdp; }
    void streamWebRTCMute(bool muted) override { add("streamWebRTCMute").flag = muted; }
    void streamRequestStopSharingEvent(const std::shared_ptr<const DisplayList>& displays) override
    {
        RecordedEvent& e = add("streamRequestStopSharingEvent");
        e.mask = displays->getMask();
        e.displays = displays->displayList();
    }
    void streamNewImageEvent(const std::shared_ptr<const ImageResponse>& image) override
    {
        RecordedEvent& e = add("streamNewImageEvent");
        e.image = ImageResponse(image->userID, image->contentType, image->imageData, image->xCoordinate,
                                image->yCoordinate, image->width, image->height, QImage());
        e.imageObject = image;
    }
    void streamEchoIndexEvent(const QByteArray& payload) override { add("streamEchoIndexEvent").bytes = payload; }
    void streamEchoFileTransfer(const QByteArray& payload) override { add("streamEchoFileTransfer").bytes = payload; }
    void streamEchoNetStats(const QByteArray& payload) override { add("streamEchoNetStats").bytes = payload; }
    void streamEchoViewerIndex(const QByteArray& payload) override { add("streamEchoViewerIndex").bytes = payload; }
    void streamDrawStrokeEvent(const std::shared_ptr<const StrokeModel>& stroke) override
    {
        add("streamDrawStrokeEvent").stroke = stroke;
    }

private:
    RecordedEvent& add(const QString& event)
    {
        m_journal->push_back(RecordedEvent{});
        m_journal->back().who = m_name;
        m_journal->back().event = event;
        return m_journal->back();
    }

    QString m_name;
    std::shared_ptr<std::vector<RecordedEvent>> m_journal;
};

// Logger on at every level with stream events and their details; prints recorded instead of
// written out; a connection for the commands whose delegates are two recorders ("first", "second").
class ViewerCommandFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::resetLoggerAndDefaults();
        Message::setDebugSettings(true, -4, false, true, true);
        Message::setPrintHandler(prints);
        Message::registerConsumer(log);
        connection = RecordingCommandConnection::install();
        connection->registry.registerDelegate(std::make_shared<ViewerEventRecorder>("first", journal));
        connection->registry.registerDelegate(std::make_shared<ViewerEventRecorder>("second", journal));
    }
    void TearDown() override
    {
        RecordingCommandConnection::uninstall();
        testsupport::resetLoggerAndDefaults();
    }

    // The events that the first recorder saw, after checking that the second saw the same right after it.
    std::vector<RecordedEvent> firstEvents() const
    {
        std::vector<RecordedEvent> first;
        EXPECT_EQ(journal->size() % 2, 0u);
        for (size_t i = 0; i + 1 < journal->size(); i += 2) {
            EXPECT_EQ((*journal)[i].who, "first");
            EXPECT_EQ((*journal)[i + 1].who, "second");
            EXPECT_EQ((*journal)[i].event, (*journal)[i + 1].event);
            first.push_back((*journal)[i]);
        }
        return first;
    }
    QStringList eventNames() const
    {
        QStringList names;
        for (const RecordedEvent& e : firstEvents()) {
            names << e.event;
        }
        return names;
    }
    QStringList printed() const
    {
        QStringList lines;
        for (const auto& entry : prints->entries()) {
            lines << entry.message;
        }
        return lines;
    }

    std::shared_ptr<testsupport::RecordingConsumer> log = std::make_shared<testsupport::RecordingConsumer>();
    std::shared_ptr<testsupport::RecordingHandler> prints = std::make_shared<testsupport::RecordingHandler>();
    std::shared_ptr<std::vector<RecordedEvent>> journal = std::make_shared<std::vector<RecordedEvent>>();
    std::shared_ptr<RecordingCommandConnection> connection;
};

inline const QString kXmlStart = QStringLiteral(
    "<?xml version=\"1.0\"?>");
inline const QString kNamespaces = QStringLiteral(
    " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"");

// The text the client writes for a root with these children.
inline QString clientXml(const QString& root, const QString& children)
{
    return kXmlStart + "<" + root + kNamespaces + ">" + children + "</" + root + ">";
}

// A received document.
inline QByteArray hubXml(const QString& root, const QString& children)
{
    return ("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<" + root + kNamespaces + ">" + children + "</" + root + ">")
        .toUtf8();
}

}  // namespace viewertest
