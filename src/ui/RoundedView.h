#pragma once

#include <QPointer>
#include <QWidget>

// A yellow oval: the ellipse inscribed in the view, the ground of the count badge of the
// file-sharing entry. Main thread only.
class RoundedView : public QWidget {
    Q_OBJECT
public:
    explicit RoundedView(QWidget* parent = nullptr);

    static QColor yellow() { return QColor::fromRgbF(1.0f, 1.0f, 0.0f, 1.0f); }

    // A new oval in the host that lies under `badge`, at its place, whenever `badge` is one of the
    // host's children (a count badge joins and leaves its tile as its count comes and goes).
    static RoundedView* placeUnder(QWidget* badge, QWidget* host);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow();

    QPointer<QWidget> m_badge;
};
