// The client's look: every button kind, in every state, shows its title readably on its ground,
// and a light title handed to the Stylizer without a ground never lands on Qt's light button.
#include "gallery/Legibility.h"
#include "platform/Fonts.h"
#include "ui/Look.h"
#include "ui/Stylizer.h"

#include <gtest/gtest.h>

#include <memory>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>

namespace {

using look::ButtonKind;

// The title's strongest ink against the button's ground, as rendered in its window.
double renderedContrast(QPushButton& button, QColor* ground = nullptr, QColor* ink = nullptr)
{
    // The whole window is rendered, but the area read from it is the button's geometry, which is
    // relative to its parent; that only matches the picture because each caller parents the button
    // directly to the top-level widget.
    QWidget* window = button.window();
    const QImage picture = gallery::render(window);
    const QRect area = button.geometry();
    // The ground is the colour most of the button shows, and the ink is the single colour farthest
    // from it, so one strong glyph pixel sets the measured contrast rather than an average of the
    // title.
    const QColor g = gallery::dominantColor(picture, area);
    const QColor t = gallery::strongestColor(picture, area, g);
    if (ground) {
        *ground = g;
    }
    if (ink) {
        *ink = t;
    }
    // The ratio is taken from the ground and ink found above, the same pair handed back through
    // the optional out-parameters.
    return look::contrastRatio(g, t);
}

// Six kinds times four states gives 24 cases, and each builds its own ground and button so no
// state leaks into the next case.
TEST(Look, EveryKindReadsInEveryState)
{
    platform::Fonts::registerTypefaces();
    look::applyApplicationLook();
    struct Kind {
        ButtonKind kind;
        const char* name;
    };
    const Kind kinds[] = {{ButtonKind::Primary, "primary"},         {ButtonKind::Secondary, "secondary"},
                          {ButtonKind::Text, "text"},               {ButtonKind::Destructive, "destructive"},
                          {ButtonKind::Keypad, "keypad"},           {ButtonKind::Sheet, "sheet"}};
    enum class State { Normal, Pressed, Disabled, Focused };
    for (const Kind& k : kinds) {
        for (State state : {State::Normal, State::Pressed, State::Disabled, State::Focused}) {
            // The state shows up as its enum index in the trace: Normal 0, Pressed 1, Disabled 2,
            // Focused 3.
            SCOPED_TRACE(std::string(k.name) + " state " + std::to_string(int(state)));
            // Without auto-fill the palette's Window colour would not be painted, and a text
            // button without a ground of its own would be measured against whatever the render
            // leaves behind.
            QWidget ground;  // the window ground a text button sits on
            ground.resize(200, 60);
            ground.setAutoFillBackground(true);
            QPalette paper = ground.palette();
            paper.setColor(QPalette::Window, look::paper());
            ground.setPalette(paper);
            QPushButton button(QStringLiteral("Reset"), &ground);
            button.setGeometry(10, 10, 120, 36);
            button.setFont(platform::Fonts::fontNamed(QStringLiteral("ZorvoClear-Regular"), 14));
            look::applyButtonKind(&button, k.kind);
            // Disabled and pressed are set directly on the button, with no mouse or window
            // involved; setDown holds the sunken look for the render.
            button.setEnabled(state != State::Disabled);
            button.setDown(state == State::Pressed);
            // Only the focused case shows its window, so the focus request goes to a widget in a
            // visible window; the other states render hidden.
            if (state == State::Focused) {
                ground.show();
                button.setFocus();
            }
            QColor g, t;
            const double contrast = renderedContrast(button, &g, &t);
            // A failure prints the ink and ground as hex names, for example "#ffffff on #dddddd".
            EXPECT_GE(contrast, 4.5) << t.name().toStdString() << " on " << g.name().toStdString();
        }
    }
}

// A white title is given to the Stylizer with no ground, and the button must read at 4.5 or better
// and be recorded as Primary in its "lookKind" property.
TEST(Look, LightTitlesWithoutAGroundGetAFilledKey)
{
    platform::Fonts::registerTypefaces();
    QWidget window;
    window.resize(100, 60);
    QPushButton key(QStringLiteral("8"), &window);
    key.setGeometry(10, 6, 80, 48);
    Stylizer::sharedStylizer().stylizeButton(&key, QStringLiteral("ZorvoClear-Regular"), 18, Qt::white);
    QColor g, t;
    EXPECT_GE(renderedContrast(key, &g, &t), 4.5) << t.name().toStdString() << " on " << g.name().toStdString();
    EXPECT_EQ(key.property("lookKind").toInt(), int(ButtonKind::Primary));

    // A kind the screen chose stays through later styling.
    look::applyButtonKind(&key, ButtonKind::Keypad);
    // The kind set just before by applyButtonKind must still be Keypad after the same
    // stylizeButton call that chose Primary above.
    Stylizer::sharedStylizer().stylizeButton(&key, QStringLiteral("ZorvoClear-Regular"), 18, Qt::white);
    EXPECT_EQ(key.property("lookKind").toInt(), int(ButtonKind::Keypad));
}

}  // namespace

namespace {

// The check itself, on a window with one fault of each kind and one sound control.
TEST(LegibilityCheck, NamesEachFaultWithItsWidgetAndColours)
{
    QWidget window;
    window.resize(300, 200);
    window.setAutoFillBackground(true);
    QPalette paper = window.palette();
    // The window is a light grey, #eeeeee, so the light faint button and the flat row stand out
    // from it.
    paper.setColor(QPalette::Window, QColor(0xee, 0xee, 0xee));
    window.setPalette(paper);

    QPushButton faint(QStringLiteral("7"), &window);  // white on a light button
    faint.setObjectName(QStringLiteral("faint"));
    faint.setGeometry(10, 10, 60, 40);
    faint.setStyleSheet(QStringLiteral("QPushButton { color: #ffffff; background: #dddddd; border: none; }"));
    // A 50-pixel-wide label cannot fit this title in any usual font, which gives the clipping
    // fault.
    QLabel cut(QStringLiteral("Share Files with everyone"), &window);
    cut.setObjectName(QStringLiteral("cut"));
    cut.setGeometry(10, 60, 50, 20);
    // A bare QWidget paints nothing of its own, so its area is only the window's grey and should
    // be reported as flat.
    QWidget row(&window);  // content that never drew
    row.setObjectName(QStringLiteral("row:alice"));
    row.setGeometry(10, 100, 200, 40);
    QPushButton fine(QStringLiteral("OK"), &window);
    fine.setObjectName(QStringLiteral("fine"));
    fine.setGeometry(200, 10, 80, 40);
    look::applyButtonKind(&fine, ButtonKind::Primary);
    window.show();

    QStringList found;
    for (const gallery::Problem& p : gallery::legibilityProblems(QStringLiteral("fixture"), &window,
                                                                 gallery::render(&window))) {
        found << p.describe();
    }
    // Exactly three problems are expected, one for each faulty widget and none for "fine"; the
    // message lists all of them when the count differs.
    ASSERT_EQ(found.size(), 3) << found.join(QLatin1Char('\n')).toStdString();
    // Only the faint button's report is checked by position; the clipped and flat reports are
    // found by filtering, so their order does not matter.
    EXPECT_TRUE(found[0].startsWith(QStringLiteral("fixture: faint has contrast")) &&
                found[0].contains(QStringLiteral("text #ffffff on #dddddd")))
        << found[0].toStdString();
    EXPECT_TRUE(found.filter(QStringLiteral("cut clips \"Share Files with everyone\"")).size() == 1);
    EXPECT_TRUE(found.filter(QStringLiteral("row:alice renders as one flat colour")).size() == 1);
}

// A title is measured against the box its button's border and padding leave it, in the widget's
// own font: one pixel short is caught, an exact fit is not; a label's ink must stay inside it.
TEST(LegibilityCheck, ClippingIsExactToThePixel)
{
    platform::Fonts::registerTypefaces();
    const QString title = QStringLiteral("Present Application");
    const QFont font = platform::Fonts::fontNamed(QStringLiteral("ZorvoClear-Regular"), 14);
    const QFontMetrics metrics(font);
    // The advance is the pen's width for the title, and the tight rect is its drawn ink; buttons
    // are sized from the first, and label heights from the second.
    const int advance = metrics.horizontalAdvance(title);
    const QRect ink = metrics.tightBoundingRect(title);
    // Border and padding leave the title 2 + 10 pixels less on each side.
    const QString sheet = QStringLiteral(
        "QPushButton { color: #ffffff; background: #0b5ab8; border: 2px solid #0b5ab8; padding: 0px 10px; }");
    struct Case {
        const char* name;
        bool button;
        QSize size;
        bool clipped;
    };
    // For buttons, 2 pixels of border plus 10 of padding per side gives 24, so advance + 24 fits
    // exactly and advance + 23 is one pixel short.
    const Case cases[] = {
        {"button, exact fit", true, {advance + 24, 36}, false},
        {"button, one pixel short", true, {advance + 23, 36}, true},
        {"button, two pixels short", true, {advance + 22, 36}, true},
        {"label, exact fit", false, {advance, ink.height() + 2}, false},
        {"label, one pixel narrow", false, {advance - 1, 30}, true},
        {"label, ink two pixels taller", false, {advance, ink.height() - 2}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        // The 40 extra pixels leave a 20-pixel white margin on every side of the widget placed at
        // (20, 20).
        window.resize(c.size + QSize(40, 40));
        window.setAutoFillBackground(true);
        QPalette paper = window.palette();
        paper.setColor(QPalette::Window, Qt::white);
        // White ground and black text keep the label's contrast high, so only clipping can produce
        // a problem.
        paper.setColor(QPalette::WindowText, Qt::black);
        window.setPalette(paper);
        // The unique_ptr is declared after the window, so it is destroyed first and the child is
        // gone before the window deletes its children.
        std::unique_ptr<QWidget> widget;
        if (c.button) {
            widget = std::make_unique<QPushButton>(title, &window);
            widget->setStyleSheet(sheet);
        } else {
            widget = std::make_unique<QLabel>(title, &window);
        }
        widget->setObjectName(QStringLiteral("probe"));
        widget->setFont(font);
        widget->setAccessibleName(title);
        widget->setGeometry(QRect(QPoint(20, 20), c.size));
        window.show();
        QStringList found;
        for (const gallery::Problem& p :
             gallery::legibilityProblems(QStringLiteral("fixture"), &window, gallery::render(&window))) {
            found << p.describe();
        }
        // Each case expects one "probe clips" report when clipped and none otherwise.
        EXPECT_EQ(found.filter(QStringLiteral("probe clips")).size(), c.clipped ? 1 : 0)
            << found.join(QLatin1Char('\n')).toStdString();
    }
}

}  // namespace
