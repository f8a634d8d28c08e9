#pragma once

#include <QFrame>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include <vector>

// A key of the PIN keypads. Its title turns white while pressed and stays white afterwards.
class T9Button : public QPushButton {
    Q_OBJECT
public:
    explicit T9Button(const QString& title, QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void whitenTitle();
};

// A digit cell: shows one character that the keypad wrote. It never takes focus or typed text.
class PinTextField : public QLineEdit {
    Q_OBJECT
public:
    explicit PinTextField(QWidget* parent = nullptr);
};

// The box around a row of digit cells. It paints the decoration of the row itself, an underscore
// under each visible cell and the dash between two groups, so screen readers never meet them.
class LcdBox : public QFrame {
    Q_OBJECT
public:
    explicit LcdBox(QWidget* parent = nullptr);

    void setCells(std::vector<QPointer<QWidget>> cells) { m_cells = std::move(cells); update(); }
    // Left edge of the dash in the box's own coordinates.
    int dashX() const { return m_dashX; }
    void setDashX(int x);

    static constexpr int kDashWidth = 16;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<QPointer<QWidget>> m_cells;
    int m_dashX = 0;
};
