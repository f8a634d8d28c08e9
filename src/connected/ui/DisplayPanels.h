#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QWidget>

class ImageButton;
class ProgressSpinner;

// A button drawn from a named image (its alternate image while pressed) with an optional title
// centred over it. The title keeps to one line, or with word wrapping breaks between words onto
// as many lines as the button holds; what it cannot hold is elided, with the whole title in the
// tool tip. The names stay readable for the rules that swap them. Main thread only.
class PanelButton : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(bool wordWrap READ wordWrap WRITE setWordWrap)
public:
    explicit PanelButton(QWidget* parent = nullptr);

    void setWordWrap(bool on);
    bool wordWrap() const { return m_wordWrap; }
    // The title's lines as drawn, in the button's own font and size.
    QStringList titleLines() const;

    void setImageNames(const QString& image, const QString& alternate);
    QString imageName() const { return m_imageName; }
    QString alternateImageName() const { return m_alternateName; }
    // An image drawn under the button's own images.
    void setGroundImageName(const QString& name);
    // Title colours: normal and while pressed.
    void setTitleColors(const QColor& normal, const QColor& pressed);
    QColor titleColor() const { return m_titleColor; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void reloadImages();
    // Where the title is laid out: the button less 4 points on either side.
    QRect titleBox() const;
    QStringList layOutTitle(bool* elided) const;

    QString m_imageName;
    QString m_alternateName;
    QImage m_image;
    QImage m_alternate;
    QImage m_ground;
    QColor m_titleColor = Qt::white;
    QColor m_pressedColor = Qt::white;
    bool m_wordWrap = false;
};

// A row of buttons like a horizontal stack view: the shown children side by side from the left,
// 2 points apart, each at its own width, centred vertically. Hidden children take no room.
class ButtonRow : public QWidget {
    Q_OBJECT
public:
    explicit ButtonRow(QWidget* parent = nullptr);
    void addButton(QWidget* button);
    void relayout();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QList<QPointer<QWidget>> m_items;
};

// The panel of one hub display: thumbnail, status text, View button and spinner, the present
// buttons in two rows, Take Over and the A/V-mode controls, in one 160-point column centred in
// the panel. Positions are fixed when the panel is made: the thumbnail and what sits on it are
// raised by 40 points when the A/V-mode controls have room. Main thread only.
class SingleDisplayView : public QWidget {
    Q_OBJECT
public:
    // advancedAudio: whether the A/V-mode controls are offered (asked once by the layout).
    SingleDisplayView(const QSize& size, bool advancedAudio, QWidget* parent = nullptr);

    const qreal shiftAmount;
    QImage mySingleDisplay;

    QLabel* const myDisplayImageView;
    QLabel* const myStatusText;
    ProgressSpinner* const myViewPresentationProgressIndicator;
    QPushButton* const myViewPresentationButton;
    PanelButton* const myShareButton;
    PanelButton* const myShareMoreButton;
    PanelButton* const myPresentAppButton;
    PanelButton* const myPresentAppMoreButton;
    QPushButton* const myTakeOverButton;
    ImageButton* const myMuteButton;
    QWidget* const myAdvancedAudioControls;

    ButtonRow* upperRow() const { return m_upperRow; }
    ButtonRow* lowerRow() const { return m_lowerRow; }

    // The A/V-mode view: icon, "Mac" and "Presentation" labels and a two-step slider that sets
    // the audio routing (left: the computer keeps its audio; right: it goes to the room).
    static QWidget* generateAdvancedAudioView(QWidget* parent);
    static void sliderAdjusted(int value);

    // The thumbnail's image by name ("DisplayReady", "DisplayView").
    void setDisplayImage(const QString& name);
    QString displayImageName() const { return m_displayImageName; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutControls();

    ButtonRow* m_upperRow;
    ButtonRow* m_lowerRow;
    QString m_displayImageName;
};

// Two halves side by side for a pair of displays, each 160 wide and myViewHeight high, pinned to
// the lower left and lower right corners.
class DualDisplayView : public QWidget {
    Q_OBJECT
public:
    DualDisplayView(const QSize& size, bool advancedAudio, QWidget* parent = nullptr);

    const qreal myViewHeight;
    const qreal myViewWidth = 160;
    const float presentButtonFontSize = 10;
    SingleDisplayView* const leftDisplayView;
    SingleDisplayView* const rightDisplayView;

    QImage mySingleDisplay() const { return leftDisplayView->mySingleDisplay; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeHalves();
};

// A small spinning indicator shown only while started.
class ProgressSpinner : public QWidget {
    Q_OBJECT
public:
    explicit ProgressSpinner(QWidget* parent = nullptr);
    void startAnimation();
    void stopAnimation();
    bool isAnimating() const { return m_timerId != 0; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    int m_timerId = 0;
    int m_step = 0;
};
