#pragma once

#include "annotation/model/AnnotationPath.h"
#include "annotation/ui/StrokeLayer.h"

#include <QColor>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QRegion>
#include <QSizeF>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class AnnotationWindow;
class StrokeModel;

// The transparent drawing canvas of annotation. One lies on the presenter's overlay window
// (AnnotationWindow) and one over the picture of each viewer window. It captures freehand strokes
// made with the mouse, draws them, sends each finished stroke to the hub, draws the strokes others
// send, and fades strokes away unless persistent.
//
// Owners set the target user (UUID), AllowAnnotation and IsFullScreen before the user draws; the
// viewer also sets YouArePresenting, NoOneSharing, ViewScale, visFrame and imageSize. Setting a
// property only stores it: nothing is redrawn or sent, and strokes already drawn keep their colours.
//
// Geometry. The canvas shows the part visFrame of a picture of size imageSize, stretched over its
// whole rectangle; a canvas point p is the picture fraction
//     ((visFrame.x + p.x * visFrame.width / width) / imageSize.width,
//      (visFrame.y + p.y * visFrame.height / height) / imageSize.height)
// held to 0..1 (Qt coordinates, y downwards). A canvas without a picture size captures only when
// it is full screen (the presenter's overlay): its points are then fractions of the room's picture
// (the presented monitor or window), which the overlay need not cover exactly (a top panel's strip
// is left to the panel), given by the picture area in canvas coordinates (the canvas's own
// rectangle unless set). A sent stroke carries y upwards from the bottom (the stroke writer turns
// it back); a received stroke's points are fractions of that same picture, y downwards from the
// top; what falls outside the canvas is clipped.
//
// Drawing. The strokes are drawn into a kept picture (StrokeLayer): a stroke that arrives, or the
// newest segment of the stroke being captured, is drawn over it alone; a stroke that fades or goes
// has the area it reached drawn again. What changed in one turn of the event loop is painted and
// announced (strokesRedrawn) once.
//
// Main thread only.
class AnnotationView : public QWidget {
    Q_OBJECT
public:
    explicit AnnotationView(QWidget* parent = nullptr);
    ~AnnotationView() override;

    // Line width of a stroke at ViewScale 1.
    static constexpr double kLineWidth = 9.0;

    // The fade timer's interval for canvases that start a timer from now on (0.5 s unless changed
    // here or by the user default "StrokeFadeTimerInterval").
    static void setStrokeFadeTimerInterval(std::chrono::milliseconds interval);
    static std::chrono::milliseconds strokeFadeTimerInterval();

    QColor Color() const { return m_currentColor; }
    void setColor(const QColor& color) { m_currentColor = color; }
    bool AllowAnnotation() const { return m_allow; }
    void setAllowAnnotation(bool allow) { m_allow = allow; }
    bool YouArePresenting() const { return m_presenting; }
    void setYouArePresenting(bool presenting) { m_presenting = presenting; }
    bool NoOneSharing() const { return m_sharing; }
    void setNoOneSharing(bool noOne) { m_sharing = noOne; }
    double ViewScale() const { return m_scale; }
    void setViewScale(double scale) { m_scale = scale; }
    QString UUID() const { return m_selectedUUID; }
    void setUUID(const QString& uuid) { m_selectedUUID = uuid; }
    bool IsFullScreen() const { return m_fullScreen; }
    void setIsFullScreen(bool fullScreen) { m_fullScreen = fullScreen; }
    bool IsPersistent() const { return m_persistent; }
    void setIsPersistent(bool persistent) { m_persistent = persistent; }
    QRectF visFrame() const { return m_visFrame; }
    void setVisFrame(const QRectF& frame) { m_visFrame = frame; }
    QSizeF imageSize() const { return m_imageSize; }
    void setImageSize(const QSizeF& size) { m_imageSize = size; }
    // Where the room's picture lies, in canvas coordinates, asked at each use (the presented
    // window may move); unset, or empty: the canvas's own rectangle.
    void setPictureArea(std::function<QRectF()> area) { m_pictureArea = std::move(area); }
    QRectF pictureArea() const;

    // The overlay window the canvas lies on (the presenter's canvas only), and the presenter's
    // stop-presenting window, which is kept above the overlay.
    AnnotationWindow* annotationWindow() const { return m_annotationWindow; }
    void setAnnotationWindow(AnnotationWindow* window) { m_annotationWindow = window; }
    QWidget* stopPresentingWindow() const { return m_stopPresentingWindow; }
    void setStopPresentingWindow(QWidget* window) { m_stopPresentingWindow = window; }

    // The strokes drawn here and the strokes received, oldest first; each list keeps at most
    // AnnotationFading::kMaxStrokesPerList.
    const QList<AnnotationPath>& paths() const { return m_paths; }
    const QList<AnnotationPath>& remotePaths() const { return m_remotePaths; }
    // The fractions of the stroke being captured, y downwards.
    const QList<QPointF>& capturePoints() const { return m_capturePoints; }
    bool isCapturing() const { return m_capturing; }
    bool cursorOverTheView() const { return m_cursorOverTheView; }

    // Whether strokes are drawn: annotation allowed, someone presents, and it is not the own
    // presentation (full screen plays no part).
    bool drawsStrokes() const { return m_allow && !m_sharing && !m_presenting; }
    // Whether a press may start a stroke.
    bool capturesStrokes() const { return m_allow && (m_fullScreen || (!m_sharing && !m_presenting && m_cursorOverTheView)); }
    // The picture fraction of a canvas point (see Geometry), y downwards; nothing without a picture.
    std::optional<QPointF> fractionOf(const QPointF& point) const;

    // Ends the capture; sends the stroke when annotating is still permitted and it has points.
    void endTheStroke();
    // One fade step (the fade timer's action).
    void degradeColor();
    // Draws one received stroke: points are fractions of the picture area, y downwards; drawn from the
    // first point through every other (one point draws nothing, none adds nothing).
    void addRemoteStroke(const QList<QPointF>& points, const QColor& color);
    // The presenter's overlay entry for a stroke from the hub: drawn only while presenting, while
    // viewers may annotate, when it is meant for the own user and has at most 10 000 points
    // (AnnotationRules); its points are held to 0..1. Others are dropped with a debug line.
    bool drawReceivedStroke(const StrokeModel& stroke, bool presenting);
    // Clears both lists at once; nothing is sent. Each list keeps one invisible placeholder,
    // which the next fade step removes.
    void cleanUp();
    void invalidateStrokeFadeTimer();
    bool isStrokeFadeTimerActive() const { return m_strokeFadeTimer.isActive(); }
    // Raises the stop-presenting window and the annotation tool windows above the overlay, each
    // only when it exists, is shown and does not stand above the overlay already (nothing without
    // an overlay). Returns the raised ones.
    QList<QWidget*> setAnnotationWindowLevel();

    // The colour conversions of stroke colours (ColorPacking).
    static quint32 rgbValue(double component);
    static quint32 toARGB(const QColor& color);
    static QColor fromARGB(qint64 value);
    // The ARGB value of Color.
    quint32 setColorCode() const;

    // The strokes as drawn now (ARGB32 premultiplied, the canvas's device pixels); null while
    // nothing is drawn.
    const QImage& strokePicture();
    // What the strokes' own pictures take now, in bytes.
    qsizetype keptStrokeBytes() const { return m_layer.keptBytes(); }
    // Whether the canvas paints its strokes on its own window (true unless set): false where its
    // picture is shown another way, so that nothing is painted twice.
    void setShowsItself(bool shows) { m_showsItself = shows; }
    // Draws strokes at full opacity without smoothing: for an overlay that cannot blend with what
    // lies below and shows exactly the pixels its strokes cover.
    void setStrokesOpaque(bool opaque);
    bool strokesOpaque() const { return m_strokesOpaque; }
    // Brings the kept picture up to date now and announces what changed since the last
    // announcement (also after a flag that decides whether strokes are drawn changed).
    void flushStrokes();

signals:
    // These canvas areas now show other pixels than at the last announcement.
    void strokesRedrawn(const QRegion& area);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void startFadeTimerIfIdle();
    void updateTrackingAreas();
    double lineWidth() const { return kLineWidth * m_scale; }
    StrokeLayer::Style layerStyle() const { return {lineWidth(), m_strokesOpaque}; }
    QRect reach(const QRectF& pointBounds) const { return StrokeLayer::reach(pointBounds, lineWidth()); }
    // Appends a stroke to a list, the oldest going beyond the bound; their areas are drawn again.
    void appendStroke(QList<AnnotationPath>& list, AnnotationPath stroke);
    // A stroke, or `part` of it (the newest segments of a growing one), is new on top.
    void drawOnTop(const AnnotationPath& stroke, const QPainterPath* part = nullptr);
    // The area is drawn again from the strokes reaching into it.
    void redraw(const QRect& area);
    void postFlush();
    // Makes the kept picture match the strokes, the flags and the size; records what changed.
    void bringLayerUpToDate();
    bool hasVisibleStroke() const;

    QPointer<AnnotationWindow> m_annotationWindow;
    QPointer<QWidget> m_stopPresentingWindow;
    QList<AnnotationPath> m_paths;
    QList<AnnotationPath> m_remotePaths;
    QList<QPointF> m_capturePoints;  // fractions, y downwards
    QTimer m_strokeFadeTimer;
    bool m_capturing = false;
    bool m_cursorOverTheView = false;
    QPointF m_priorPoint;
    QRectF m_visFrame;
    QSizeF m_imageSize;
    std::function<QRectF()> m_pictureArea;
    QColor m_currentColor;
    bool m_allow = false;
    bool m_presenting = false;
    bool m_sharing = false;
    double m_scale = 1.0;
    QString m_selectedUUID;
    bool m_fullScreen = false;
    bool m_persistent = false;
    bool m_strokesOpaque = false;
    StrokeLayer m_layer;
    QRegion m_toCompose;  // canvas areas the picture must draw again
    QRegion m_redrawn;    // canvas areas changed since the last announcement
    bool m_flushPosted = false;
    bool m_showsItself = true;
};
