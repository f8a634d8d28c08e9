#pragma once

#include <QColor>
#include <QObject>
#include <QPushButton>

// The coloured face of a control: owners mark a chosen toggle, a swatch's colour or the pen's
// colour by the background they give a cell. It belongs to the control it colours (its parent),
// or stands alone as a colour that other cells copy.
class ButtonCell : public QObject {
    Q_OBJECT
public:
    explicit ButtonCell(QObject* parent = nullptr);

    QColor backgroundColor() const { return m_background; }
    // Stores the colour and repaints the control it belongs to.
    void setBackgroundColor(const QColor& color);

private:
    QColor m_background;
};

// A flat button painted in its cell's background, with its icon and title on top. Two-state
// buttons are checkable: checked is "state 1", the chosen one.
class CellButton : public QPushButton {
    Q_OBJECT
public:
    explicit CellButton(QWidget* parent = nullptr);
    CellButton(const QString& text, QWidget* parent = nullptr);

    ButtonCell* cell() const { return m_cell; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    // Drawn over the face and under the title; nothing by default.
    virtual void paintDecoration(QPainter& painter, const QRectF& face);

private:
    ButtonCell* m_cell;
};
