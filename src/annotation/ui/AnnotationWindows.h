#pragma once

#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <memory>

// The annotation tool window, its settings window and the drawing canvas, as far as the shell's
// menu and teardown use them. Their drawing and behaviour belong to the annotation code.

class AnnotationView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    // Clears the strokes and redraws the canvas empty.
    virtual void cleanUp();
    int cleanUpCount = 0;
};

class AnnotationToolsWindow : public QWidget {
    Q_OBJECT
public:
    explicit AnnotationToolsWindow(QWidget* parent = nullptr);
    // Makes the window ignore the mouse, then closes it.
    void closeWindow();
    // The pen on/off button (checkable).
    QPointer<QPushButton> AnnotationButton;
};

class AnnotationSettingsWindow : public QWidget {
    Q_OBJECT
public:
    explicit AnnotationSettingsWindow(QWidget* parent = nullptr);
    void closeWindow();
    QPointer<QPushButton> AnnotationFadingButton;
    QPointer<QPushButton> AnnotationPersistentButton;
    QPointer<QPushButton> AnnotationAllowON;
    QPointer<QPushButton> AnnotationAllowOFF;
    // The 21 colour swatches, named as in kSwatchNames.
    QPushButton* swatch(const QString& name) const;
};

class AnnotationToolsWindowController {
public:
    static AnnotationToolsWindowController& sharedAnnotationToolsWindowController();
    QPointer<AnnotationToolsWindow> annotationToolsWindow;
    QPointer<AnnotationSettingsWindow> annotationSettingsWindow;
};
