#pragma once

#include <QAbstractScrollArea>
#include <QMarginsF>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>

class ViewerImageView;

// The viewport of the viewer's scroll view. Its bounds are the part of the picture it shows, in
// picture pixels: an origin, and its size divided by the magnification. A picture smaller than
// the bounds is kept in the middle; a larger one stops at its edges.
class CenteringClipView : public QWidget {
    Q_OBJECT
public:
    explicit CenteringClipView(QWidget* parent = nullptr);

    ViewerImageView* documentView() const { return m_document; }
    void setDocumentView(ViewerImageView* document);

    double magnification() const { return m_magnification; }
    // Logical pixels per picture pixel: the magnification times the picture unit of the screen.
    double scale() const;
    QRectF bounds() const;
    QMarginsF contentInsets() const { return m_insets; }
    void setContentInsets(const QMarginsF& insets);

    // The bounds to use for proposed bounds (the centring rule).
    QRectF constrainBoundsRect(const QRectF& proposed) const;
    // The content insets in units of bounds of the proposed size.
    QMarginsF convertedContentInsetsToProposedBoundsSize(const QSizeF& proposed) const;

    // Shows the picture from this origin on, as the centring rule allows it.
    void scrollToPoint(const QPointF& origin);
    // Sets the magnification and the origin together (then constrained).
    void setMagnificationAndOrigin(double magnification, const QPointF& origin);
    // The view got a new size: the bounds are constrained again. (As the viewport of a scroll area
    // the view's resize events go to the scroll area, which calls this.)
    void sizeChanged();

signals:
    void boundsChanged();

private:
    void layoutDocument();

    QPointer<ViewerImageView> m_document;
    QPointF m_origin;
    double m_magnification = 1.0;
    QMarginsF m_insets;
};

// The scroll view of the viewer's picture: an explicit magnification (1.0 shows one picture pixel
// on a whole number of screen pixels, ZoomRules::pictureUnit), scroll bars that follow the bounds,
// panning by dragging (while annotation is off) and pinch zooming. Arrow keys go on to the window,
// which pans in steps of its own.
class ViewPresentationScrollView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr double kMinimumMagnification = 1.0 / 32;
    static constexpr double kMaximumMagnification = 32.0;

    explicit ViewPresentationScrollView(QWidget* parent = nullptr);

    CenteringClipView* contentView() const { return m_clip; }
    void setDocumentView(ViewerImageView* document);
    ViewerImageView* documentView() const;

    double magnification() const;
    // Logical pixels per picture pixel at the current magnification.
    double scale() const;
    // Magnifies keeping the picture point `anchor` where it is on the screen.
    void setMagnification(double magnification, const QPointF& anchor);
    // Magnifies so that the rectangle of the picture fits, centred.
    void magnifyToFitRect(const QRectF& rect);
    // The part of the picture shown, in picture pixels.
    QRectF documentVisibleRect() const;
    // Scrolls so that the visible part starts at this picture point (constrained).
    void scrollToPoint(const QPointF& origin);

    // Whether a drag pans the picture; asked at each drag step (the window answers "annotation off").
    void setPanningAllowed(std::function<bool()> allowed) { m_panningAllowed = std::move(allowed); }

    // The drag under way: the press in window coordinates and the bounds origin then.
    std::optional<QPointF> clickPoint() const { return m_clickPoint; }
    std::optional<QPointF> originalOrigin() const { return m_originalOrigin; }

signals:
    // A pinch zoom ended.
    void liveMagnifyEnded();
    // The visible part of the picture changed (scrolling, zooming, resizing).
    void boundsChanged();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void reflectScrolledClipView();

    CenteringClipView* m_clip;
    std::function<bool()> m_panningAllowed;
    std::optional<QPointF> m_clickPoint;
    std::optional<QPointF> m_originalOrigin;
    bool m_reflecting = false;
};
