#pragma once

#include "annotation/model/AnnotationStroke.h"
#include "annotation/ui/AnnotationChoices.h"
#include "annotation/ui/AnnotationHub.h"
#include "annotation/ui/AnnotationView.h"
#include "logging/Message.h"
#include "support/TestEnvironment.h"

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace annotationtest {

inline const QString kMe = QStringLiteral("5A6B7C8D-1111-2222-3333-444455556666");

// Catches what the annotation windows send to the hub and gives them a session: own ID kMe on a
// hub of major version 3. Fades are stepped by hand unless a test starts the timer itself.
class AnnotationFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::resetLoggerAndDefaults();
        log = std::make_shared<testsupport::RecordingConsumer>();
        Message::registerConsumer(log);
        Message::setDebugSettings(true, 0, false, false, false);
        AnnotationChoices::shared().reset();
        AnnotationHub::setStrokeSender([this](const std::shared_ptr<AnnotationStroke>& s) { strokes.push_back(s); });
        AnnotationHub::setAllowAnnotationSender([this](bool enabled) { allows.push_back(enabled); });
        AnnotationHub::setSessionSource([this] { return ownID; }, [this] { return hubMajor; });
        AnnotationView::setStrokeFadeTimerInterval(std::chrono::hours(1));
    }

    void TearDown() override
    {
        AnnotationHub::setStrokeSender({});
        AnnotationHub::setAllowAnnotationSender({});
        AnnotationHub::setSessionSource({}, {});
        AnnotationView::setStrokeFadeTimerInterval(std::chrono::milliseconds(500));
        AnnotationChoices::shared().reset();
        Message::unregisterConsumer(log.get());
        testsupport::resetLoggerAndDefaults();
    }

    // A left-button drag through the points, then the release.
    static void drag(QWidget* widget, const QList<QPoint>& points)
    {
        QTest::mousePress(widget, Qt::LeftButton, {}, points.first());
        for (qsizetype i = 1; i < points.size(); ++i) {
            QTest::mouseMove(widget, points[i]);
        }
        QTest::mouseRelease(widget, Qt::LeftButton, {}, points.last());
    }

    // Whether the widget shows this colour (within a small tolerance) at a point.
    static bool showsColor(QWidget* widget, const QPoint& at, const QColor& color)
    {
        const QImage image = widget->grab().toImage();
        const QColor c = image.pixelColor(at);
        return c.alpha() > 200 && qAbs(c.red() - color.red()) <= 3 && qAbs(c.green() - color.green()) <= 3
            && qAbs(c.blue() - color.blue()) <= 3;
    }

    std::shared_ptr<testsupport::RecordingConsumer> log;
    std::vector<std::shared_ptr<AnnotationStroke>> strokes;
    std::vector<bool> allows;
    QString ownID = kMe;
    qint64 hubMajor = 3;
};

}  // namespace annotationtest
