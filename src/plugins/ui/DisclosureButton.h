#pragma once

#include "ui/ImageTool.h"

#include <QByteArray>
#include <QHash>
#include <QPair>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <QPropertyAnimation>

// The small button that folds the plug-in bar away and brings it back, and through which the
// connected screen hides the whole bar when there is nothing to show.
//
// The bar's pieces are placed by top positions that the connected screen keeps as numeric
// properties of its own objects; the button moves them with an animation. A mouse press toggles
// one interval after its release unless the pointer left the button meanwhile; the keyboard
// (processDisclosureAction, or Space on the focused button) toggles at once. Main thread only.
class DisclosureButton : public ImageButton {
    Q_OBJECT
public:
    static constexpr qreal kOpenPosition = -120;
    static constexpr qreal kFoldedPosition = 0;
    static constexpr qreal kHiddenPosition = 30;

    // A top position of a piece of the bar: a numeric property of an object.
    struct TopConstraint {
        QPointer<QObject> target;
        QByteArray property;
    };

    explicit DisclosureButton(QWidget* parent = nullptr);

    // The bar's pieces, set by the connected screen; any may be left unset.
    QPointer<QWidget> leftScrollButton;
    QPointer<QWidget> pluginScrollView;
    QPointer<QWidget> rightScrollButton;
    TopConstraint leftScrollButtonTopConstraint;
    TopConstraint pluginScrollViewTopConstraint;
    TopConstraint fileTransferViewTopConstraint;
    TopConstraint rightScrollButtonTopConstraint;

    // "Down" (bar open) or "Up" (bar folded).
    QString currentState = QStringLiteral("Down");
    // True after the pointer left the button, false again when it enters.
    bool mouseDidExit = false;
    // The last armed toggle timer.
    QPointer<QTimer> disclosureActionTimer;

    // Every move animates over this many milliseconds.
    void setAnimationDuration(int milliseconds) { m_animationDuration = milliseconds; }
    int animationDuration() const { return m_animationDuration; }
    // Delay between a mouse release and its toggle.
    void setToggleInterval(int milliseconds) { m_toggleInterval = milliseconds; }
    int toggleInterval() const { return m_toggleInterval; }

public slots:
    // The fold toggle, at once (the keyboard action).
    void processDisclosureAction();
    void showPlugins();
    void hidePlugins();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setImages(const QString& image, const QString& alternate);
    void applyImages();
    void setBarShown(bool shown);
    void moveTo(const QList<const TopConstraint*>& constraints, qreal position);

    QString m_imageName;
    QString m_alternateName;
    int m_animationDuration = 250;
    int m_toggleInterval = 250;
    bool m_inMouseRelease = false;
    QHash<QPair<QObject*, QByteArray>, QPointer<QPropertyAnimation>> m_animations;
};
