// The client's look: every button kind, in every state, shows its title readably on its ground,
// and a light title handed to the Stylizer without a ground never lands on Qt's light button.
#include "gallery/Legibility.h"
#include "platform/Fonts.h"
#include "ui/Look.h"
#include "ui/Stylizer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>

namespace {

using look::ButtonKind;

// The title's strongest ink against the button's ground, as rendered in its window.
double renderedContrast(QPushButton& button, QColor* ground = nullptr, QColor* ink = nullptr)
{
    QWidget* window = button.window();
    const QImage picture = gallery::render(window);
    const QRect area = button.geometry();
    const QColor g = gallery::dominantColor(picture, area);
    const QColor t = gallery::strongestColor(picture, area, g);
    if (ground) {
        *ground = g;
    }
    if (ink) {
        *ink = t;
    }
    return look::contrastRatio(g, t);
}

TEST(Look, EveryKindReadsInEveryState)
{
    platform::Fonts::registerTypefaces();
    look::applyApplicationPalette();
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
            SCOPED_TRACE(std::string(k.name) + " state " + std::to_string(int(state)));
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
            button.setEnabled(state != State::Disabled);
            button.setDown(state == State::Pressed);
            if (state == State::Focused) {
                ground.show();
                button.setFocus();
            }
            QColor g, t;
            const double contrast = renderedContrast(button, &g, &t);
            EXPECT_GE(contrast, 4.5) << t.name().toStdString() << " on " << g.name().toStdString();
        }
    }
}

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
    Stylizer::sharedStylizer().stylizeButton(&key, QStringLiteral("ZorvoClear-Regular"), 18, Qt::white);
    EXPECT_EQ(key.property("lookKind").toInt(), int(ButtonKind::Keypad));
}

}  // namespace
