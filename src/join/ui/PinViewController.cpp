#include "join/ui/PinViewController.h"

#include "platform/NamedImages.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

QPushButton* key(QWidget* parent, const QString& name, const QString& text)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

}  // namespace

PinViewController::PinViewController(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("pinViewController"));
    auto* layout = new QVBoxLayout(this);

    EnterPINText = new QLabel(this);
    EnterPINText->setObjectName(QStringLiteral("EnterPINText"));
    EnterPINText->setTextFormat(Qt::PlainText);
    EnterPINText->setAlignment(Qt::AlignCenter);
    EnterPINText->setText(tr("Enter PIN & Connect to a Screen", "Enter PIN & Connect to Screen Title"));
    layout->addWidget(EnterPINText);

    auto* cells = new QHBoxLayout;
    QPointer<QLineEdit>* cellOutlets[] = {&lcd1, &lcd2, &lcd3, &lcd4, &lcd5, &lcd6, &lcd7, &lcd8};
    for (int i = 0; i < 8; ++i) {
        auto* cell = new QLineEdit(this);
        cell->setObjectName(QStringLiteral("lcd%1").arg(i + 1));
        cell->setReadOnly(true);
        cell->setMaxLength(1);
        cell->setAlignment(Qt::AlignCenter);
        cell->setFixedWidth(34);
        cell->setAccessibleName(QStringLiteral("PIN digit %1").arg(i + 1));
        cells->addWidget(cell);
        *cellOutlets[i] = cell;
    }
    layout->addLayout(cells);

    pinView = new QWidget(this);
    pinView->setObjectName(QStringLiteral("pinView"));
    auto* grid = new QGridLayout(pinView);
    QPointer<QPushButton>* digitOutlets[] = {&button0, &button1, &button2, &button3, &button4,
                                              &button5, &button6, &button7, &button8, &button9};
    for (int d = 0; d < 10; ++d) {
        *digitOutlets[d] = key(pinView, QStringLiteral("button%1").arg(d), QString::number(d));
    }
    for (int d = 1; d <= 9; ++d) {
        grid->addWidget(*digitOutlets[d], (d - 1) / 3, (d - 1) % 3);
    }
    buttonBack = key(pinView, QStringLiteral("buttonBack"), QStringLiteral("\u232B"));
    buttonBack->setAccessibleName(QStringLiteral("Delete digit"));
    buttonClear = key(pinView, QStringLiteral("buttonClear"), QStringLiteral("Clear"));
    grid->addWidget(buttonBack, 3, 0);
    grid->addWidget(button0, 3, 1);
    grid->addWidget(buttonClear, 3, 2);
    QPointer<QPushButton>* hexOutlets[] = {&buttonA,  &buttonB,  &buttonC,  &buttonD,  &buttonE,  &buttonF,
                                            &button_a, &button_b, &button_c, &button_d, &button_e, &button_f};
    for (int h = 0; h < 12; ++h) {
        const QChar letter(QLatin1Char(static_cast<char>((h < 6 ? 'A' : 'a') + h % 6)));
        *hexOutlets[h] = key(pinView, (h < 6 ? QStringLiteral("button") : QStringLiteral("button_")) + letter, letter);
        grid->addWidget(*hexOutlets[h], 4 + h / 3, h % 3);
    }
    layout->addWidget(pinView, 1);

    auto* row = new QHBoxLayout;
    preferencesButton = key(this, QStringLiteral("preferencesButton"), QString());
    preferencesButton->setIcon(platform::NamedImages::icon(QStringLiteral("SettingsGear")));
    preferencesButton->setAccessibleName(QStringLiteral("Preferences"));
    noticeButton = key(this, QStringLiteral("noticeButton"), QStringLiteral("?"));
    noticeButton->setAccessibleName(QStringLiteral("Notice"));
    row->addWidget(preferencesButton);
    row->addStretch();
    row->addWidget(noticeButton);
    layout->addLayout(row);

    // The boxes that confirm or refuse a PIN are placed over the main view by the shell.
    correctPINBox = new QFrame(this);
    correctPINBox->setObjectName(QStringLiteral("correctPINBox"));
    correctPINBox->hide();
    correctPINCheckmarkImage = new QLabel(correctPINBox);
    correctPINCheckmarkImage->setObjectName(QStringLiteral("correctPINCheckmarkImage"));
    correctPINCheckmarkImage->setPixmap(platform::NamedImages::pixmap(QStringLiteral("CheckMark")));
    correctPINCheckmarkImage->setAccessibleName(QStringLiteral("PIN accepted"));
    incorrectPINBox = new QFrame(this);
    incorrectPINBox->setObjectName(QStringLiteral("incorrectPINBox"));
    incorrectPINBox->hide();

    updatePINLayout(false);
}

void PinViewController::updatePINLayout(bool standAlone)
{
    m_standAlone = standAlone;
    for (QLineEdit* cell : lcds()) {
        cell->clear();
    }
    for (QPushButton* hex : hexKeys()) {
        hex->setVisible(standAlone);
    }
    lcd7->setVisible(standAlone);
    lcd8->setVisible(standAlone);
}

std::array<QLineEdit*, 8> PinViewController::lcds() const
{
    return {lcd1, lcd2, lcd3, lcd4, lcd5, lcd6, lcd7, lcd8};
}

std::array<QPushButton*, 10> PinViewController::digitKeys() const
{
    return {button0, button1, button2, button3, button4, button5, button6, button7, button8, button9};
}

std::array<QPushButton*, 12> PinViewController::hexKeys() const
{
    return {buttonA, buttonB, buttonC, buttonD, buttonE, buttonF, button_a, button_b, button_c, button_d, button_e, button_f};
}

void PinViewController::updateInterface(bool busy)
{
    for (QPushButton* b : digitKeys()) {
        b->setEnabled(!busy);
    }
    buttonBack->setEnabled(!busy);
    buttonClear->setEnabled(!busy);
    if (m_standAlone) {
        for (QPushButton* hex : hexKeys()) {
            hex->setEnabled(!busy);
        }
    }
    preferencesButton->setEnabled(!busy);
    noticeButton->setEnabled(!busy);
}

void PinViewController::connect() {}

void PinViewController::proceedToConnection() {}
