#pragma once

#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QWidget>

// The cells of the plug-in sheet's grid, each 86 x 110: a button cell (a 72 x 72 button above a
// 74 x 30 caption), an information cell (an image in the button's place) and an empty filler.
// The sheet fills them (pictures, texts, styling) and handles presses. Main thread only.

// A button whose press the sheet sends to the plug-in that published it.
class PluginElementButton : public QPushButton {
    Q_OBJECT
public:
    explicit PluginElementButton(QWidget* parent = nullptr);

    QString myPluginID;
    QString myPluginElementID;
};

// The picture of an information item; it reacts to no click.
class PluginElementInformation : public QLabel {
    Q_OBJECT
public:
    explicit PluginElementInformation(QWidget* parent = nullptr);

    QString myPluginID;
    QString myPluginElementID;
};

// An empty picture cell; the sheet's fillers are PluginElementBlankView.
class PluginElementBlank : public QLabel {
    Q_OBJECT
public:
    explicit PluginElementBlank(QWidget* parent = nullptr);
};

class PluginElementButtonView : public QWidget {
    Q_OBJECT
public:
    explicit PluginElementButtonView(QWidget* parent = nullptr);

    PluginElementButton* const myPluginElementButton;
    QLabel* const myPluginElementText;
};

class PluginElementInformationView : public QWidget {
    Q_OBJECT
public:
    explicit PluginElementInformationView(QWidget* parent = nullptr);

    PluginElementInformation* const myPluginElementInformation;
    QLabel* const myPluginElementText;
};

// A filler that keeps its place in the grid and shows nothing.
class PluginElementBlankView : public QWidget {
    Q_OBJECT
public:
    explicit PluginElementBlankView(QWidget* parent = nullptr);
};

// Size of every cell of the grid.
inline constexpr int kPluginCellWidth = 86;
inline constexpr int kPluginCellHeight = 110;
