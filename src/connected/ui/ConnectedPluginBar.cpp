// The plug-in bar of the connected screen: tiles, arrows, live scrolling and plug-in updates.

#include "connected/ui/ConnectedViewController.h"

#include "files/ui/FileTransferPlugin.h"
#include "files/ui/FileTransferViewController.h"
#include "hub/connection/ClientDataStream.h"
#include "logging/Message.h"
#include "platform/NamedImages.h"
#include "plugins/PluginManager.h"
#include "plugins/PluginUI.h"
#include "plugins/ui/DisclosureButton.h"
#include "plugins/ui/PluginGroupView.h"
#include "plugins/ui/PluginSheetViewController.h"
#include "session/AuthResponse.h"
#include "session/RoomConfiguration.h"
#include "session/ServerConfiguration.h"
#include "session/UserManager.h"
#include "ui/BackingScale.h"
#include "ui/ImageTool.h"

#include <QScopedValueRollback>
#include <QScrollBar>
#include <QWheelEvent>

#include <cmath>

namespace {

const QString kClass = QStringLiteral("ConnectedViewController");

int arrowTag(const QAbstractButton* arrow)
{
    return arrow ? arrow->property("tag").toInt() : 0;
}

// Whole number nearest to v, halves away from zero.
double nearest(double v)
{
    return std::round(v);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Arrows

void ConnectedViewController::setArrow(QAbstractButton* arrow, bool left, bool active, bool focusToo)
{
    if (!arrow) {
        return;
    }
    arrow->setProperty("tag", active ? 1 : 0);
    const QString base = left ? QStringLiteral("LeftArrow") : QStringLiteral("RightArrow");
    const QString image = active ? base : base + QStringLiteral("Disabled");
    const QString alternate = active ? base + QStringLiteral("Depressed") : base + QStringLiteral("Disabled");
    if (auto* button = qobject_cast<ImageButton*>(arrow)) {
        const qreal ratio = BackingScale::maxBackingScaleFactor();
        button->setImage(platform::NamedImages::image(image, arrow->size(), ratio));
        button->setAlternateImage(platform::NamedImages::image(alternate, arrow->size(), ratio));
    }
    arrow->setProperty("imageName", image);
    arrow->setProperty("alternateImageName", alternate);
    if (focusToo) {
        arrow->setFocusPolicy(active ? Qt::StrongFocus : Qt::NoFocus);
    }
}

int ConnectedViewController::pluginOrigin() const
{
    return pluginScrollView ? pluginScrollView->horizontalScrollBar()->value() : 0;
}

// How far the document reaches past the visible width.
int ConnectedViewController::pluginOverflow() const
{
    if (!pluginScrollView || !pluginScrollView->widget()) {
        return 0;
    }
    return pluginScrollView->widget()->width() - pluginScrollView->viewport()->width();
}

void ConnectedViewController::scrollPluginsTo(int x)
{
    if (!pluginScrollView) {
        return;
    }
    const QScopedValueRollback byCode(m_pluginScrollByCode, true);
    pluginScrollView->horizontalScrollBar()->setValue(std::max(0, x));
}

void ConnectedViewController::setArrowsByPosition()
{
    const int x = pluginOrigin();
    setArrow(pluginLeftScrollButton, true, x != 0, false);
    setArrow(pluginRightScrollButton, false, !(pluginOverflow() < x + kPluginStep), false);
}

void ConnectedViewController::pluginLeftScrollButtonAction()
{
    Message::debug(0, kClass, QStringLiteral("pluginLeftScrollButtonAction()"));
    const int x = pluginOrigin();
    const int t = x - kPluginStep;
    if (t >= 0) {
        scrollPluginsTo(t);
        if (arrowTag(pluginRightScrollButton) == 0) {
            setArrow(pluginRightScrollButton, false, true, true);
        }
    }
    if (t == 0 || pluginOrigin() == 0) {
        setArrow(pluginLeftScrollButton, true, false, true);
    }
    QTimer::singleShot(100, this, &ConnectedViewController::updatePluginsEnabled);
}

void ConnectedViewController::pluginRightScrollButtonAction()
{
    Message::debug(0, kClass, QStringLiteral("pluginRightScrollButtonAction()"));
    const int x = pluginOrigin();
    const int t = x + kPluginStep;
    const int m = pluginOverflow();
    if (t <= m) {
        scrollPluginsTo(t);
        if (arrowTag(pluginLeftScrollButton) == 0) {
            setArrow(pluginLeftScrollButton, true, true, true);
        }
    }
    if (t == m || pluginOverflow() < pluginOrigin() + kPluginStep) {
        setArrow(pluginRightScrollButton, false, false, true);
    }
    QTimer::singleShot(100, this, &ConnectedViewController::updatePluginsEnabled);
}

void ConnectedViewController::updatePluginsEnabled()
{
    if (!windowController || !windowController->pluginSheetViewController || !pluginScrollView) {
        return;
    }
    const int left = pluginOrigin();
    const int right = left + pluginScrollView->viewport()->width();
    for (const auto& tile : windowController->pluginSheetViewController->myPluginGroupViews) {
        if (!tile) {
            continue;
        }
        const QRect button = tile->myPluginGroupButton->geometry().translated(tile->pos());
        tile->myPluginGroupButton->setEnabled(button.right() >= left && button.left() < right);
    }
}

void ConnectedViewController::disclosureButtonKeyboardAction()
{
    Message::debug(0, kClass, QStringLiteral("disclosureButtonKeyboardAction()"));
    if (disclosureButton) {
        disclosureButton->processDisclosureAction();
    }
}

// ---------------------------------------------------------------------------------------------
// Live scrolling

void ConnectedViewController::pluginScrollViewWillStartScrollingAction()
{
    pluginScrollViewWillStartLiveScrollingNotificationReceived = true;
}

void ConnectedViewController::pluginScrollViewDidScrollingAction()
{
    updatePluginsEnabled();
    if (pluginScrollViewWillStartLiveScrollingNotificationReceived) {
        return;
    }
    const double steps = double(pluginOrigin()) / kPluginStep;
    const double k = nearest(steps);
    const double f = nearest((steps - k) * 100);
    // On a boundary already: the bar stays.
    if (f != 0) {
        const double target = (f < 0 ? k - 1 : k + 1) * kPluginStep;
        scrollPluginsTo(static_cast<int>(target));
    }
    setArrowsByPosition();
}

void ConnectedViewController::pluginScrollViewEndedScrollingAction()
{
    const double k = nearest(double(pluginOrigin()) / kPluginStep);
    scrollPluginsTo(static_cast<int>(k * kPluginStep));
    pluginScrollViewWillStartLiveScrollingNotificationReceived = false;
    updatePluginsEnabled();
    setArrowsByPosition();
}

void ConnectedViewController::setWheelPauseInterval(int milliseconds)
{
    m_wheelPause->setInterval(milliseconds);
}

bool ConnectedViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (pluginScrollView && watched == pluginScrollView->viewport() && event->type() == QEvent::Wheel) {
        // Wheel scrolling is a live scroll that ends after a pause.
        auto* wheel = static_cast<QWheelEvent*>(event);
        const QPoint pixels = wheel->pixelDelta();
        const QPoint angle = wheel->angleDelta();
        int delta = 0;
        if (!pixels.isNull()) {
            delta = pixels.x() != 0 ? pixels.x() : pixels.y();
        } else {
            delta = (angle.x() != 0 ? angle.x() : angle.y()) * kPluginStep / 120;
        }
        if (delta != 0) {
            if (!pluginScrollViewWillStartLiveScrollingNotificationReceived) {
                pluginScrollViewWillStartScrollingAction();
            }
            QScrollBar* bar = pluginScrollView->horizontalScrollBar();
            bar->setValue(bar->value() - delta);
            m_wheelPause->start();
        }
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// Rebuilding

bool ConnectedViewController::fileEntryAllowed() const
{
    const auto connection = ClientDataStream::currentInstance();
    const qint64 major = connection ? connection->getAuthResponse()->hubVersionMajor : -1;
    if (major < 3) {
        return true;
    }
    const auto users = UserManager::getInstance();
    return users->myUserHas(SessionPermissions::CAN_SEND_FILES) ||
           users->myUserHas(SessionPermissions::CAN_RECEIVE_FILES);
}

void ConnectedViewController::processPluginGroupChange()
{
    Message::debug(0, kClass, QStringLiteral("processPluginGroupChange()"));
    showPluginBarIfAny();
    PluginSheetViewController* sheet = windowController ? windowController->pluginSheetViewController.data() : nullptr;
    if (!sheet || !pluginScrollView) {
        return;
    }
    const int x0 = pluginOrigin();
    const int leftTag = arrowTag(pluginLeftScrollButton);
    const int rightTag = arrowTag(pluginRightScrollButton);

    const auto connection = ClientDataStream::currentInstance();
    const auto server = connection ? connection->getServerConfig() : nullptr;
    const auto room = connection ? connection->getRoomConfig() : nullptr;
    const bool roomSupports = room && room->supportsFileTransfer;
    const bool transfer = (server && server->allowFileTransfer) || roomSupports;
    const QList<std::shared_ptr<const PluginUI>> plugins = PluginManager::getInstance()->plugins();
    FileTransferViewController* files = windowController->fileTransferViewController;
    const bool entryAllowed = fileEntryAllowed();
    if (!entryAllowed && files && files->fileTransferSheet() && files->fileTransferSheet()->isVisible()) {
        // The role lost both file rights: the open sheet goes.
        files->fileTransferSheet()->hide();
    }
    PluginBarInputs inputs{plugins, roomSupports, entryAllowed, pluginScrollView->viewport()->height(),
                           BackingScale::maxBackingScaleFactor()};
    if (m_pluginDocument && pluginScrollView->widget() == m_pluginDocument && inputs == m_pluginBarInputs) {
        // Nothing the tiles show changed (a users update): they stay, with the scroll position.
        if (files && entryAllowed && roomSupports && !sheet->myPluginGroupViews.isEmpty()) {
            files->updateFileTransferConfiguration(sheet->myPluginGroupViews.first());
        }
        return;
    }
    m_pluginBarInputs = std::move(inputs);
    sheet->myPluginGroupViews.clear();
    // The document counts tiles (groups), so every tile can be scrolled into view.
    qsizetype groups = 0;
    for (const auto& plugin : plugins) {
        groups += plugin ? plugin->pluginGroups.size() : 0;
    }
    groups = std::min<qsizetype>(groups, PluginGroupView::kMaxTiles);
    const int e = transfer ? kPluginStep : 0;
    const int w = std::max(kMinimumPluginDocumentWidth, kPluginStep * static_cast<int>(groups) + 4 + e);
    const int h = pluginScrollView->viewport()->height();
    auto* document = new QWidget;
    document->setObjectName(QStringLiteral("pluginDocumentView"));
    document->resize(w, h);

    int x = 0;
    if (entryAllowed) {
        if (roomSupports) {
            PluginGroupView* entry = FileTransferPlugin::makePluginGroupView(files, document);
            sheet->myPluginGroupViews.append(entry);
            if (files) {
                files->updateFileTransferConfiguration(entry);
            }
            x = kPluginStep;
        }
    }

    for (PluginGroupView* tile : PluginGroupView::makePluginGroupViews(plugins, document, x)) {
        sheet->connectTile(tile);
        sheet->myPluginGroupViews.append(tile);
    }

    pluginScrollView->setWidget(document);
    m_pluginDocument = document;
    if (pluginScrollView->viewport()->width() < document->width()) {
        setArrow(pluginRightScrollButton, false, true, true);
    }
    if (!pluginScrollViewEndedScrollingActionAlreadyCreated) {
        pluginScrollViewEndedScrollingActionAlreadyCreated = true;
        QScrollBar* bar = pluginScrollView->horizontalScrollBar();
        connect(bar, &QScrollBar::sliderPressed, this, &ConnectedViewController::pluginScrollViewWillStartScrollingAction);
        connect(bar, &QScrollBar::valueChanged, this, [this] {
            if (!m_pluginScrollByCode) {
                pluginScrollViewDidScrollingAction();
            }
        });
        connect(bar, &QScrollBar::sliderReleased, this, &ConnectedViewController::pluginScrollViewEndedScrollingAction);
        pluginScrollView->viewport()->installEventFilter(this);
    }
    scrollPluginsTo(x0);
    if (x0 > 0) {
        setArrow(pluginLeftScrollButton, true, leftTag != 0, true);
        setArrow(pluginRightScrollButton, false, rightTag != 0, true);
    }
}

void ConnectedViewController::streamPluginUIUpdatedEvent(const std::shared_ptr<const PluginUI>& ui)
{
    Message::debug(0, kClass, QStringLiteral("streamPluginUIUpdatedEvent()"));
    if (!ui) {
        return;
    }
    const auto manager = PluginManager::getInstance();
    if (manager->plugins().isEmpty()) {
        manager->privatePluginUIUpdatedEvent(ui);
        return;
    }
    if (disclosureButton) {
        disclosureButton->showPlugins();
    }
    // The updated plug-in moves to the end of the bar.
    if (!manager->moveToEnd(ui)) {
        manager->privatePluginUIUpdatedEvent(ui);
        return;
    }
    processPluginGroupChange();
    PluginSheetViewController* sheet = windowController ? windowController->pluginSheetViewController.data() : nullptr;
    if (sheet && sheet->isSheetVisible()) {
        sheet->updateAndShowPluginSheet(sheet->currentlySelectedPluginButton.get());
    }
}
