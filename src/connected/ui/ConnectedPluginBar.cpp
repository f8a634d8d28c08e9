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

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

const QString kClass = QStringLiteral("ConnectedViewController");

// 1 when the arrow was last set active, 0 when inactive or null.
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
    // While the scroll value is set, the flag makes the valueChanged handler connected in
    // processPluginGroupChange ignore the change, and the rollback restores the flag's earlier
    // value on return. Negative targets are clamped to 0.
    const QScopedValueRollback byCode(m_pluginScrollByCode, true);
    pluginScrollView->horizontalScrollBar()->setValue(std::max(0, x));
}

void ConnectedViewController::setArrowsByPosition()
{
    const int x = pluginOrigin();
    setArrow(pluginLeftScrollButton, true, x != 0, false);
    // The right arrow stays active while a whole step remains. With an overflow of 200 and a step
    // of 100, x = 100 keeps it active (200 >= 200), while x = 150 turns it off.
    setArrow(pluginRightScrollButton, false, !(pluginOverflow() < x + kPluginStep), false);
}

void ConnectedViewController::pluginLeftScrollButtonAction()
{
    Message::debug(0, kClass, QStringLiteral("pluginLeftScrollButtonAction()"));
    const int x = pluginOrigin();
    // Scrolls back one step only if that does not pass 0. From x = 50 with a step of 100, t is
    // -50: nothing scrolls, and the left arrow stays active because the origin is still 50.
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
    // The tiles' enabled states are refreshed 100 ms after the click.
    QTimer::singleShot(100, this, &ConnectedViewController::updatePluginsEnabled);
}

void ConnectedViewController::pluginRightScrollButtonAction()
{
    Message::debug(0, kClass, QStringLiteral("pluginRightScrollButtonAction()"));
    const int x = pluginOrigin();
    const int t = x + kPluginStep;
    const int m = pluginOverflow();
    // Scrolls forward only when the target does not pass the overflow; the right arrow then turns
    // off at the end, or when less than a step remains.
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

// A tile's button is enabled when its rectangle, in document coordinates, overlaps the visible
// range [left, right). With a 600-wide view at origin 100, a button spanning 650 to 740 starts
// before 700 and stays enabled.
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
    // Set on a slider press or on the first wheel delta; it marks a live scroll until
    // pluginScrollViewEndedScrollingAction clears it.
    pluginScrollViewWillStartLiveScrollingNotificationReceived = true;
}

// During a live scroll this only refreshes the buttons. Otherwise it snaps to the next step
// boundary in the direction of the offset. With a step of 100, an origin of 230 gives k = 2 and f
// = 30, so it goes to 300; an origin of 170 gives f = -30, so it goes to 100.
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
        // The snap is made under the by-code flag, so it does not re-enter this handler.
        scrollPluginsTo(static_cast<int>(target));
    }
    setArrowsByPosition();
}

void ConnectedViewController::pluginScrollViewEndedScrollingAction()
{
    // Snaps to the nearest step boundary, with halves going up: 230 goes to 200, 250 goes to 300.
    const double k = nearest(double(pluginOrigin()) / kPluginStep);
    scrollPluginsTo(static_cast<int>(k * kPluginStep));
    pluginScrollViewWillStartLiveScrollingNotificationReceived = false;
    updatePluginsEnabled();
    setArrowsByPosition();
}

void ConnectedViewController::setWheelPauseInterval(int milliseconds)
{
    // Sets the interval of m_wheelPause, which every wheel event below restarts.
    m_wheelPause->setInterval(milliseconds);
}

bool ConnectedViewController::eventFilter(QObject* watched, QEvent* event)
{
    // Wheel events over the viewport are always consumed, even with no delta. Pixel deltas are
    // preferred; otherwise one 120-unit notch is one step, and the horizontal component wins over
    // the vertical. Downward wheeling (negative y) raises the value, which scrolls right.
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
            // This change is not made under the by-code flag, so it reaches
            // pluginScrollViewDidScrollingAction, which returns early because a live scroll is
            // marked.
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
    // The position and both arrow states are saved before the rebuild and restored at the end.
    const int x0 = pluginOrigin();
    const int leftTag = arrowTag(pluginLeftScrollButton);
    const int rightTag = arrowTag(pluginRightScrollButton);

    const auto connection = ClientDataStream::currentInstance();
    const auto server = connection ? connection->getServerConfig() : nullptr;
    const auto room = connection ? connection->getRoomConfig() : nullptr;
    const bool roomSupports = room && room->supportsFileTransfer;
    // Either setting widens the document by one step, while the entry tile itself needs the room's
    // support and the role's rights.
    const bool transfer = (server && server->allowFileTransfer) || roomSupports;
    const QList<std::shared_ptr<const PluginUI>> plugins = PluginManager::getInstance()->plugins();
    FileTransferViewController* files = windowController->fileTransferViewController;
    const bool entryAllowed = fileEntryAllowed();
    // The menu's Share Files opens the sheet as the entry does: not for a role with neither right.
    windowController->enableShareFiles(entryAllowed);
    if (!entryAllowed && files && files->fileTransferSheet() && files->fileTransferSheet()->isVisible()) {
        // The role lost both file rights: the open sheet goes.
        files->fileTransferSheet()->hide();
    }
    // The snapshot is compared as a whole, so a different plug-in list or any changed flag, height
    // or ratio counts as a change.
    PluginBarInputs inputs{plugins, roomSupports, entryAllowed, pluginScrollView->viewport()->height(),
                           BackingScale::maxBackingScaleFactor()};
    const bool documentShown = m_pluginDocument && pluginScrollView->widget() == m_pluginDocument;
    if (documentShown && inputs == m_pluginBarInputs) {
        // Nothing the tiles show changed (a users update): they stay, with the scroll position.
        if (files && m_fileShareTile) {
            files->updateFileTransferConfiguration(m_fileShareTile);
        }
        return;
    }
    // A new document (and new tiles) only for a new height or backing scale; otherwise the tiles
    // stay and only what changed is made, filled, moved or dropped.
    if (!documentShown || inputs.height != m_pluginBarInputs.height || inputs.ratio != m_pluginBarInputs.ratio) {
        auto* document = new QWidget;
        document->setObjectName(QStringLiteral("pluginDocumentView"));
        pluginScrollView->setWidget(document);
        m_pluginDocument = document;
        // The old tiles are forgotten here; they were children of the old document, which
        // QScrollArea destroys when a new widget is set.
        m_pluginTiles.clear();
        m_fileShareTile = nullptr;
    }
    m_pluginBarInputs = std::move(inputs);
    QWidget* document = m_pluginDocument;

    const bool entry = entryAllowed && roomSupports;
    if (entry && !m_fileShareTile) {
        m_fileShareTile = FileTransferPlugin::makePluginGroupView(files, document);
        m_fileShareTile->show();
    } else if (!entry && m_fileShareTile) {
        m_fileShareTile->hide();
        m_fileShareTile->deleteLater();
        m_fileShareTile = nullptr;
    }
    // The sheet's list is rebuilt in bar order: the entry tile first, when present, then the
    // plug-in tiles.
    sheet->myPluginGroupViews.clear();
    if (m_fileShareTile) {
        sheet->myPluginGroupViews.append(m_fileShareTile);
        if (files) {
            files->updateFileTransferConfiguration(m_fileShareTile);
        }
    }
    // Plug-in tiles start one step in when the entry tile occupies the first slot.
    const QList<PluginGroupView*> tiles = placePluginTiles(plugins, document, entry ? kPluginStep : 0, *sheet);
    for (PluginGroupView* tile : tiles) {
        sheet->myPluginGroupViews.append(tile);
    }
    // The document counts tiles (groups), so every tile can be scrolled into view.
    const int e = transfer ? kPluginStep : 0;
    // Three tiles with a step of 100 and transfer on give 300 + 4 + 100 = 404, raised to
    // kMinimumPluginDocumentWidth if that is larger.
    const int w = std::max(kMinimumPluginDocumentWidth, kPluginStep * static_cast<int>(tiles.size()) + 4 + e);
    document->resize(w, pluginScrollView->viewport()->height());

    if (pluginScrollView->viewport()->width() < document->width()) {
        setArrow(pluginRightScrollButton, false, true, true);
    }
    // The scroll bar signals and the wheel filter are connected once per controller, not once per
    // rebuild.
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
    // The old position is restored under the by-code flag, so it is not snapped. Away from 0, the
    // arrows take back their earlier states; at 0 they keep the states set above.
    scrollPluginsTo(x0);
    if (x0 > 0) {
        setArrow(pluginLeftScrollButton, true, leftTag != 0, true);
        setArrow(pluginRightScrollButton, false, rightTag != 0, true);
    }
}

// Tiles are reused per plug-in by key. Each plug-in gets one tile per group until kMaxTiles tiles
// are placed in all, and surplus tiles are dropped. A tile is refilled only when its plug-in's UI
// object changed, and each tile is moved to the slot of its place in the returned order. With a
// limit of 10 and 8 tiles already placed, a plug-in with 4 groups shows 2 and leaves out 2.
QList<PluginGroupView*> ConnectedViewController::placePluginTiles(const QList<std::shared_ptr<const PluginUI>>& plugins,
                                                                  QWidget* document, int left,
                                                                  PluginSheetViewController& sheet)
{
    QList<PluginGroupView*> placed;
    qsizetype leftOut = 0;
    QHash<PluginKey, PluginTiles> kept;
    kept.reserve(plugins.size());
    const auto drop = [](PluginGroupView* tile) {
        if (tile) {
            tile->hide();
            tile->deleteLater();
        }
    };
    for (const auto& plugin : plugins) {
        if (!plugin) {
            continue;
        }
        const PluginKey key = PluginKey::of(plugin->pluginInfo);
        // take() removes the entry, so whatever remains in m_pluginTiles after the loop belongs to
        // plug-ins no longer listed.
        PluginTiles slot = m_pluginTiles.take(key);
        const qsizetype groups = plugin->pluginGroups.size();
        const qsizetype shown = std::min<qsizetype>(groups, PluginGroupView::kMaxTiles - placed.size());
        leftOut += groups - shown;
        while (slot.tiles.size() > shown) {
            drop(slot.tiles.takeLast());
        }
        // Compares object identity: a new PluginUI object refills the tiles even if its contents
        // are equal.
        const bool changed = slot.ui != plugin;
        for (qsizetype g = 0; g < shown; ++g) {
            PluginGroupView* tile = g < slot.tiles.size() ? slot.tiles.at(g).data() : nullptr;
            if (!tile) {
                tile = new PluginGroupView(document);
                sheet.connectTile(tile);
                tile->fillWithPluginGroup(*plugin, g);
                tile->show();
                // A slot entry whose tile has been deleted reads as null and is replaced in place.
                if (g < slot.tiles.size()) {
                    slot.tiles[g] = tile;
                } else {
                    slot.tiles.append(tile);
                }
            } else if (changed) {
                tile->fillWithPluginGroup(*plugin, g);
            }
            const QPoint at(left + kPluginStep * static_cast<int>(placed.size()), 0);
            if (tile->pos() != at) {
                tile->move(at);
            }
            placed.append(tile);
        }
        slot.ui = plugin;
        kept.insert(key, std::move(slot));
    }
    // Plug-ins no longer listed (another connection's).
    for (const PluginTiles& gone : std::as_const(m_pluginTiles)) {
        for (const QPointer<PluginGroupView>& tile : gone.tiles) {
            drop(tile);
        }
    }
    m_pluginTiles = std::move(kept);
    // Logged only when some groups are left out and the count differs from the last layout, so
    // repeated rebuilds do not repeat the line.
    if (leftOut > 0 && leftOut != m_pluginGroupsLeftOut) {
        Message::debug(1, kClass,
                       QStringLiteral("The plug-in bar shows %1 groups; %2 more are left out")
                           .arg(PluginGroupView::kMaxTiles)
                           .arg(leftOut));
    }
    m_pluginGroupsLeftOut = leftOut;
    return placed;
}

void ConnectedViewController::streamPluginUIUpdatedEvent(const std::shared_ptr<const PluginUI>& ui)
{
    Message::debug(0, kClass, QStringLiteral("streamPluginUIUpdatedEvent()"));
    if (!ui) {
        return;
    }
    // The updated plug-in keeps its place in the bar, the place of its first arrival. The
    // connection's reader has merged the update into its list already: a plug-in the list does
    // not hold was left out (past the limit), or comes from a connection that has ended, whose
    // events were still queued, and must not enter the next connection's list.
    if (!PluginManager::getInstance()->holds(ui)) {
        return;
    }
    // Only the key's id is kept; many updates to one plug-in before the layout collapse into one
    // entry.
    m_updatedPluginIds.insert(PluginKey::of(ui->pluginInfo).id);
    // Only the first update of a batch posts the layout; the flag stays set until
    // layOutUpdatedPlugins runs.
    if (!std::exchange(m_pluginLayoutPosted, true)) {
        // Behind the updates already queued: the connection hands over all it has read at once.
        QMetaObject::invokeMethod(this, &ConnectedViewController::layOutUpdatedPlugins, Qt::QueuedConnection);
    }
}

void ConnectedViewController::layOutUpdatedPlugins()
{
    // The flag is cleared first, so updates arriving during this layout post another one.
    m_pluginLayoutPosted = false;
    const QSet<QString> updated = std::exchange(m_updatedPluginIds, {});
    // The list holds a plug-in now: the layout shows the bar.
    processPluginGroupChange();
    PluginSheetViewController* sheet = windowController ? windowController->pluginSheetViewController.data() : nullptr;
    if (sheet && sheet->isSheetVisible() &&
        updated.contains(sheet->currentlySelectedPluginButton->myPluginID.normalized(QString::NormalizationForm_C))) {
        sheet->updateAndShowPluginSheet(sheet->currentlySelectedPluginButton.get());
    }
}
