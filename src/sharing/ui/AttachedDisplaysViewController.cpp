/*
 * Builds the window-modal sheet for picking a display, and runs the start-presenting sequence that
 * both choosers end in. The constructor makes the sheet, a hidden placeholder present button and
 * the Cancel and Continue handlers. The sheet moves onto the main window once one is given.
 * Continue first starts the presentation and only then ends the sheet, and every end of the sheet
 * clears the service's pending pick. The sequence moves that pick into the selected display and
 * checks the button's tag. It starts display or application sharing on the service's serial queue,
 * then rebuilds the stop-presenting window and annotation tools.
 */
#include "sharing/ui/AttachedDisplaysViewController.h"

#include "annotation/ui/AnnotationHub.h"
#include "annotation/ui/AnnotationToolsWindow.h"
#include "hub/connection/ClientDataStream.h"
#include "logging/Message.h"
#include "platform/DispatchQueue.h"
#include "session/AuthResponse.h"
#include "session/ConnectedUser.h"
#include "session/Role.h"
#include "session/UserManager.h"
#include "sharing/model/CaptureProvider.h"
#include "sharing/model/ScreenSharingService.h"
#include "sharing/ui/SharingDesktop.h"
#include "sharing/ui/StopPresentingWindow.h"
#include "ui/BackingScale.h"
#include "ui/Sheets.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Class name passed to the logging and stack-trace calls of this file.
const QString kClass = QStringLiteral("AttachedDisplaysViewController");

// Whether the own user may annotate the own presentation: always on hubs before major version 3.
bool mayAnnotateLocally()
{
    const auto connection = ClientDataStream::currentInstance();
    // With no connection the version is -1, so local annotation is allowed; likewise a hub with
    // major 2. From major 3 on it needs the permission.
    const qint64 major = connection ? connection->getAuthResponse()->hubVersionMajor : -1;
    if (major < 3) {
        return true;
    }
    // A missing user or a user without a role gets false here.
    const auto me = UserManager::getInstance()->myUser();
    return me && me->role() && me->role()->isGranted(SessionPermissions::CAN_LOCALLY_ANNOTATE);
}

}  // namespace

AttachedDisplaysViewController::AttachedDisplaysViewController(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("attachedDisplaysViewController"));
    SharingDesktop::install();

    // Placeholder with tag 0, so that tagOf gives hub display 0 until the connected screen stores
    // a real present button. Its text is empty, so the disabling step in the sequence leaves it
    // alone.
    auto* plain = new QPushButton(this);
    plain->setProperty("tag", 0);
    plain->hide();
    selectedShareButton = plain;

    selectDisplaySheet = new QDialog(this);
    selectDisplaySheet->setObjectName(QStringLiteral("selectDisplaySheet"));
    // Window-modal blocks only the window the sheet belongs to, not the rest of the application.
    selectDisplaySheet->setWindowModality(Qt::WindowModal);
    Sheets::attach(selectDisplaySheet);
    selectDisplaySheet->setWindowTitle(tr("Present Display"));

    selectDisplaySheetTitle = new QLabel(tr("Choose the display to present"), selectDisplaySheet);
    selectDisplaySheetTitle->setObjectName(QStringLiteral("selectDisplaySheetTitle"));
    selectDisplaySheetTitle->setTextFormat(Qt::PlainText);

    selectDisplaySheetScrollView = new QScrollArea(selectDisplaySheet);
    selectDisplaySheetScrollView->setObjectName(QStringLiteral("selectDisplaySheetScrollView"));
    selectDisplaySheetScrollView->setAccessibleName(tr("Displays"));
    selectDisplaySheetScrollView->setWidgetResizable(true);
    // Empty content widget for the connected screen to fill with display entries.
    selectDisplaySheetScrollView->setWidget(new QWidget);

    selectDisplaySheetCancelButton = new QPushButton(tr("Cancel"), selectDisplaySheet);
    selectDisplaySheetCancelButton->setObjectName(QStringLiteral("selectDisplaySheetCancelButton"));
    selectDisplaySheetCancelButton->setAccessibleName(tr("Cancel"));
    selectDisplaySheetOKButton = new QPushButton(tr("Continue"), selectDisplaySheet);
    selectDisplaySheetOKButton->setObjectName(QStringLiteral("selectDisplaySheetOKButton"));
    selectDisplaySheetOKButton->setAccessibleName(tr("Continue"));
    selectDisplaySheetOKButton->setDefault(true);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(selectDisplaySheetCancelButton);
    buttons->addWidget(selectDisplaySheetOKButton);
    auto* layout = new QVBoxLayout(selectDisplaySheet);
    layout->addWidget(selectDisplaySheetTitle);
    layout->addWidget(selectDisplaySheetScrollView, 1);
    layout->addLayout(buttons);

    connect(selectDisplaySheetCancelButton, &QPushButton::clicked, this,
            &AttachedDisplaysViewController::selectDisplayCancelButtonAction);
    connect(selectDisplaySheetOKButton, &QPushButton::clicked, this,
            &AttachedDisplaysViewController::selectDisplayContinueAction);
    // finished fires for Accepted and Rejected alike and hands its result on to listeners of
    // sheetEnded.
    connect(selectDisplaySheet, &QDialog::finished, this, &AttachedDisplaysViewController::sheetEnded);
    // A pick lives only while the sheet is open: however the sheet ends (Cancel, Escape, the window
    // manager's close, the session's end), a pick that Continue did not take is forgotten, so that
    // a later Present Display presents the main display and not the one the person turned down.
    connect(selectDisplaySheet, &QDialog::finished, this, [] {
        if (const auto service = ScreenSharingService::currentInstance()) {
            // -1 is the "no pick" value that the sequence tests before taking a pick.
            service->displayPreSelectedForSharing = -1;
        }
    });
}

AttachedDisplaysViewController::~AttachedDisplaysViewController() = default;

void AttachedDisplaysViewController::setWindowController(QWidget* primaryWindow)
{
    windowController = primaryWindow;
    adoptWindowController();
}

void AttachedDisplaysViewController::adoptWindowController()
{
    // Without a main window the sheet stays a child of this controller and SharingDesktop is not
    // told.
    if (!windowController) {
        return;
    }
    SharingDesktop::setMainWindow(windowController);
    // Passing the sheet's own window flags keeps it a separate dialog window after the move; with
    // no flags given, Qt's setParent would make it a plain child widget.
    if (selectDisplaySheet && selectDisplaySheet->parentWidget() != windowController) {
        // The sheet belongs to the main window.
        selectDisplaySheet->setParent(windowController, selectDisplaySheet->windowFlags());
    }
}

int AttachedDisplaysViewController::tagOf(const QAbstractButton* button)
{
    bool ok = false;
    // A null button, a missing "tag" or one that is not an integer all give -1. For example, tag 3
    // gives 3.
    const int tag = button ? button->property("tag").toInt(&ok) : -1;
    return ok ? tag : -1;
}

void AttachedDisplaysViewController::beginSheet()
{
    adoptWindowController();
    // open() shows the sheet window-modal and returns at once; an already visible sheet is not
    // reopened.
    if (selectDisplaySheet && !selectDisplaySheet->isVisible()) {
        selectDisplaySheet->open();
    }
}

void AttachedDisplaysViewController::endSheet(int result)
{
    // Without a main window the sheet is not ended here, so finished and its pick reset do not
    // fire.
    if (windowController && selectDisplaySheet) {
        selectDisplaySheet->done(result);
    }
}

void AttachedDisplaysViewController::selectDisplayCancelButtonAction()
{
    endSheet(QDialog::Rejected);
}

void AttachedDisplaysViewController::selectDisplayContinueAction()
{
    // This order matters: the sequence takes the pending pick before done() fires finished, whose
    // handler resets the pick to -1.
    shareScreenAfterDisplaySelection(selectDisplaySheetOKButton);
    endSheet(QDialog::Accepted);
}

void AttachedDisplaysViewController::shareScreenAfterDisplaySelection(QAbstractButton* sender)
{
    Message::stackTrace(kClass, QStringLiteral("shareScreenAfterDisplaySelection"));
    SharingDesktop::install();
    adoptWindowController();
    const auto service = ScreenSharingService::getInstance();
    BackingScale::getMainDisplayBackingRatio();
    CaptureProvider::setMaxBackingScaleFactor(BackingScale::maxBackingScaleFactor());

    // The sheet's pick becomes the display to present.
    if (!service->isAppSharing && service->displayPreSelectedForSharing != -1) {
        // For example, a pick of 2 becomes the selected display 2 and the pick returns to -1.
        // During application sharing the pick is left untouched.
        service->displaySelectedForSharing = service->displayPreSelectedForSharing.load();
        service->displayPreSelectedForSharing = -1;
    }
    if (service->isActivelySharing) {
        // The running presentation's timers stop before anything new starts, even if the tag check
        // below then returns.
        service->invalidateTimers();
    }
    const int display = tagOf(selectedShareButton);
    // Only tags 0 to 7 name a hub display. The -1 from a missing tag stops here, after the pick
    // was already taken and the timers invalidated.
    if (display < 0 || display > 7) {
        Message::debug(2, kClass, QStringLiteral("No hub display for tag %1; nothing is presented").arg(display));
        return;
    }
    const bool application = service->isAppSharing;
    if (!application && service->isWebRTCStreaming) {
        // A display presentation first stops a running media stream; an application presentation
        // starts without doing so.
        service->stopSharing(0, true);
    }
    // sync waits until the start has run on the serial queue. Only then are the service flags read
    // by the rest of the sequence, and only then may the locals captured by reference go out of
    // scope.
    ScreenSharingService::serialQ()->sync([&] {
        if (application) {
            service->startApplicationSharing(false, static_cast<quint8>(display), false);
        } else {
            service->startDisplaySharing(false, static_cast<quint8>(display), false);
        }
    });
    // Only a real present button, which has text, is disabled after starting.
    if (selectedShareButton && !selectedShareButton->text().isEmpty()) {
        selectedShareButton->setEnabled(false);
    }

    // The windows of the previous presentation close.
    if (const auto previous = StopPresentingWindowController::existing()) {
        previous->closeWindow();
    }
    if (AnnotationToolsWindowController* tools = AnnotationToolsWindowController::existing()) {
        tools->presentingStopped();
    }
    // An application presentation ends here with annotation turned off on the hub; it gets no new
    // stop-presenting window.
    if (service->isAppSharing) {
        AnnotationHub::sendAllowAnnotation(false);
        return;
    }

    // A null sender or any other label counts as not mirroring. Mirroring keeps the current
    // stop-presenting controller and does not request the annotation menu.
    const bool mirror = sender && sender->text() == tr("Mirror Display");
    if (!mirror) {
        // The previous controller stops being a delegate before the new one registers.
        if (const auto previous = StopPresentingWindowController::existing(); previous && previous->isRegistered()) {
            previous->unregisterDelegate();
        }
        const auto controller = StopPresentingWindowController::create();
        auto& list = StopPresentingWindowController::controllers();
        // Only the first slot of the shared list is set: an empty list gets the new controller
        // appended, otherwise the front entry is replaced.
        if (list.empty()) {
            list.push_back(controller);
        } else {
            list.front() = controller;
        }
        StopPresentingWindowController::setCurrent(controller);
        controller->registerDelegate();
        emit service->notifier()->annotationMenuVisibilityRequested(true);
    }

    // Without the right to annotate locally, neither the stop window nor the annotation tools are
    // brought up.
    if (!mayAnnotateLocally()) {
        return;
    }
    if (StopPresentingWindow* window = StopPresentingWindowController::current()->getWindowInstance()) {
        window->show();
        window->raise();
        window->activateWindow();
    }
    // The tool window comes forward on the presented display; the presenter's remembered
    // annotation choices are replayed on the settings window.
    AnnotationToolsWindowController::sharedAnnotationToolsWindowController().presentingStarted();
}
