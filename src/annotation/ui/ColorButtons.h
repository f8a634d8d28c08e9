#pragma once

#include "annotation/ui/CellButton.h"

#include <QColor>
#include <QIcon>
#include <QPushButton>
#include <QString>

// A palette swatch: the colour it stands for is its Color. It starts as defaultAnnotationColor
// until its owner gives it its palette colour; setting Color only stores it (the swatch shows
// its cell's background, which the owner sets to the same colour). Checkable: checked is chosen.
class AnnotationColorButton : public CellButton {
    Q_OBJECT
public:
    explicit AnnotationColorButton(QWidget* parent = nullptr);

    QColor Color() const { return m_currentColor; }
    void setColor(const QColor& color) { m_currentColor = color; }

protected:
    void paintDecoration(QPainter& painter, const QRectF& face) override;

private:
    QColor m_currentColor;
};

// The pen toggle: keeps the colour it was last given (the pen's colour while the pen is on, clear
// while it is off) and shows it as a bar under its picture. Checkable: checked means the pen is on.
class AnnotationMenuButton : public CellButton {
    Q_OBJECT
public:
    explicit AnnotationMenuButton(QWidget* parent = nullptr);

    // Invalid until a colour has been set.
    QColor currentColor() const { return m_color; }
    // Stores the colour and repaints the toggle.
    void setCurrentColor(const QColor& color);

protected:
    void paintDecoration(QPainter& painter, const QRectF& face) override;

private:
    QColor m_color;
};

// A record of one colour that a window keeps as its current colour: name, ARGB code, colour,
// picture (the button's icon) and whether it is the chosen one. Always 64 x 64 when made.
class ColorButton : public QPushButton {
    Q_OBJECT
public:
    // All defaults: empty icon, empty name, code 0, an invalid colour, not selected.
    explicit ColorButton(QWidget* parent = nullptr);
    ColorButton(const QIcon& icon, const QString& color, quint32 colorCode, const QColor& rgb, bool isSelected,
                QWidget* parent = nullptr);

    QString color() const { return m_color; }
    void setColor(const QString& color) { m_color = color; }
    quint32 colorCode() const { return m_colorCode; }
    void setColorCode(quint32 code) { m_colorCode = code; }
    QColor rgb() const { return m_rgb; }
    void setRgb(const QColor& rgb) { m_rgb = rgb; }
    bool isSelected() const { return m_isSelected; }
    void setIsSelected(bool selected) { m_isSelected = selected; }

private:
    QString m_color;
    quint32 m_colorCode = 0;
    QColor m_rgb;
    bool m_isSelected = false;
};
