#include "ui/AccessiblePress.h"

#include <QAccessibleWidget>
#include <QKeySequence>
#include <QPushButton>

namespace AccessiblePress {

namespace {

const char* const kMark = "zpPressAtOnce";

// The title as a screen reader speaks it: without the mnemonic's marks ("&OK" is "OK", "&&" a
// plain "&").
QString withoutMnemonic(const QString& title)
{
    QString spoken;
    spoken.reserve(title.size());
    for (qsizetype i = 0; i < title.size(); ++i) {
        if (title[i] == u'&') {
            if (++i == title.size()) {
                break;
            }
        }
        spoken += title[i];
    }
    return spoken;
}

// The letter after the title's single "&"; null when there is none.
QChar mnemonicOf(const QString& title)
{
    for (qsizetype i = 0; i + 1 < title.size(); ++i) {
        if (title[i] == u'&') {
            if (title[i + 1] != u'&') {
                return title[i + 1];
            }
            ++i;
        }
    }
    return {};
}

// A push button as Qt's own accessible button shows it (role, name, shortcut, pressed and default
// states), whose press action clicks at once.
class ImmediateButton : public QAccessibleWidget {
public:
    explicit ImmediateButton(QPushButton* button) : QAccessibleWidget(button, QAccessible::Button) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && button()->accessibleName().isEmpty()) {
            return withoutMnemonic(button()->text());
        }
        if (t == QAccessible::Accelerator) {
            // Return for the default button, else Alt and the title's mnemonic letter.
            if (button()->isDefault()) {
                return QKeySequence(Qt::Key_Enter).toString(QKeySequence::NativeText);
            }
            const QChar letter = mnemonicOf(button()->text());
            return letter.isNull() ? QString() : QKeySequence(Qt::ALT).toString(QKeySequence::NativeText) + letter.toUpper();
        }
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.pressed = button()->isDown();
        state.defaultButton = button()->isDefault();
        return state;
    }

    QStringList actionNames() const override
    {
        QStringList names;
        if (widget()->isEnabled()) {
            names << pressAction();
        }
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& actionName) override
    {
        if (actionName != pressAction()) {
            QAccessibleWidget::doAction(actionName);
        } else if (widget()->isEnabled()) {
            button()->click();
        }
    }

    QStringList keyBindingsForAction(const QString& actionName) const override
    {
        if (actionName == pressAction() && !button()->shortcut().isEmpty()) {
            return {button()->shortcut().toString()};
        }
        return QAccessibleWidget::keyBindingsForAction(actionName);
    }

private:
    QPushButton* button() const { return static_cast<QPushButton*>(widget()); }
};

// Asked before Qt's own factory, for each class a widget is; it answers only for marked buttons.
QAccessibleInterface* factory(const QString& className, QObject* object)
{
    auto* button = className == QLatin1String("QPushButton") ? qobject_cast<QPushButton*>(object) : nullptr;
    if (!button || !button->property(kMark).toBool() || button->isCheckable() || button->menu()) {
        return nullptr;
    }
    return new ImmediateButton(button);
}

}  // namespace

void pressAtOnce(QPushButton* button)
{
    static const bool installed = [] {
        QAccessible::installFactory(&factory);
        return true;
    }();
    (void)installed;
    if (!button) {
        return;
    }
    button->setProperty(kMark, true);
    // Qt makes a button's interface as soon as its title is set while a screen reader listens;
    // one made before the mark gives way to the factory's.
    QAccessibleInterface* made = QAccessible::queryAccessibleInterface(button);
    if (made && !dynamic_cast<ImmediateButton*>(made)) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    }
}

}  // namespace AccessiblePress
