#pragma once

#include "annotation/model/MarkerColor.h"
#include "viewer/model/PictureComposer.h"

#include <QList>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>

class AnnotationColorButton;
class AnnotationMenuButton;
class AnnotationView;
class AvatarButton;
class ButtonCell;
class CellButton;
class ColorButton;
class ConnectedUser;
class DisplayList;
class ImageResponse;
class QFrame;
class QLabel;
class QMenuBar;
class QPropertyAnimation;
class ViewerImageView;
class ViewPresentationScrollView;
class ViewPresentationViewController;
class ViewPresentationWindowController;
class ZoomButton;

// The window in which the client watches what other participants present to one hub display
// (monitorID, 0-7): the picture of one presenting user (selectedUser), pulled from the hub with
// image requests ("FullImage" first, "Delta" after) every kImageRefreshTime while pictures arrive,
// composed into the display's stored picture (the screen-sharing service's imageResponses) and
// shown magnified in a scroll view; up to four presenter avatars to switch between; zoom, fit and
// panning; and the annotation controls over the picture when the presenter allows them.
//
// Events: the pictures come through the connection's event bridge (streamNewImageEvent); every
// tile is composed at once and the window repaints the changed area, lays out the annotation
// canvas and re-zooms once per pass of the event loop. User-list changes reach updateSharingAvatars
// through the connected screen (ViewPresentationWindowController::updateSharingAvatarsOfOpenViewers)
// and updateAnnotationConfiguration through the content controller.
//
// The window is made by its controller (ViewPresentationWindowController) and deleted after
// closeWindow(). Main thread only.
class ViewPresentationWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr double kImageRefreshTime = 0.25;

    explicit ViewPresentationWindow(QWidget* parent = nullptr);
    ~ViewPresentationWindow() override;

    // Outlets (the content controller builds the controls; objectName is the outlet's name).
    ViewPresentationViewController* contentViewController = nullptr;
    ViewPresentationScrollView* screenshotFullSizeScrollView = nullptr;
    ViewerImageView* screenshotFullSizeImageView = nullptr;
    QWidget* toolbarView = nullptr;
    QWidget* rootView = nullptr;
    ZoomButton* zoomButton = nullptr;
    AvatarButton* user1Button = nullptr;
    AvatarButton* user2Button = nullptr;
    AvatarButton* user3Button = nullptr;
    AvatarButton* user4Button = nullptr;
    ButtonCell* AnnotationCurrentColorCell = nullptr;
    QFrame* AnnotationColorFrame = nullptr;
    AnnotationMenuButton* AnnotationSettingsButton = nullptr;
    QPointer<AnnotationMenuButton> AnnotationONOFFButton;
    ButtonCell* AnnotationMenuButtonCell = nullptr;
    ButtonCell* AnnotationButtonCell = nullptr;
    QFrame* annotationSettings = nullptr;
    QLabel* noOneSharingText = nullptr;
    QLabel* yourePresentingText = nullptr;
    AnnotationView* annotationView = nullptr;
    ZoomButton* zoomIn = nullptr;
    ZoomButton* zoomFit = nullptr;
    ZoomButton* zoomOut = nullptr;
    // The palette swatch of a colour, and by its outlet name ("yellow1Button", "orange2button" ...).
    AnnotationColorButton* swatch(MarkerColor color) const;
    AnnotationColorButton* swatch(const QString& outletName) const;

    // State.
    QList<AnnotationColorButton*> colorButtons;  // the 21 swatches once collected
    QList<AvatarButton*> userButtons;            // the four avatars once collected
    ViewerImageView* screenshotImageViewInUse = nullptr;
    std::shared_ptr<DisplayList> monitorMask;
    qint64 monitorID = 0;
    bool madeVisibleOnce = false;
    ColorButton* currentColor = nullptr;
    double annotationScale = 1.0;
    std::shared_ptr<const ConnectedUser> selectedUser;
    bool fullImage = true;
    QTimer imageRefreshTimer;
    QPointer<QWidget> connectedViewController;
    double zoomLevel = 1.0;
    bool fitToWindow = false;

    ViewPresentationWindowController* windowController() const { return m_controller; }
    void setWindowController(ViewPresentationWindowController* controller) { m_controller = controller; }
    // The stored picture of the viewed display.
    std::shared_ptr<ImageResponse> storedImageResponse() const;
    bool isClosed() const { return m_closed; }

    // Picture.
    void requestViewImage();
    void streamNewImageEvent(const std::shared_ptr<const ImageResponse>& response);
    void showStoredImage();
    // Closes the window: stops listening and requesting, drops its controllers from the open
    // viewers, resets its display's stored picture, then closes and deletes the window later.
    void closeWindow();
    // The same steps for a window whose controller is going away, which leaves the list alone.
    void closeWithoutController();

    // Zoom, fit and panning.
    double getMagnificationForWindowSize() const;
    void rezoom();
    void zoomInClicked();
    void zoomOutClicked();
    void zoomFitClicked();
    void zoomButtonAction();
    void liveZoomDidEnd();
    void windowDidResize();
    // Pans the picture 25 points for an arrow key; false for any other key.
    bool panWithArrow(int key);
    void scrollViewDidZoom() {}

    // Avatars.
    void updateSharingAvatars();
    QString getSelectedUUID() const;
    void addButtonAttributesWithButton(AvatarButton* button, const QString& username, const QString& uniqueID,
                                       const QByteArray& avatarData);
    void changeUsers(AvatarButton* sender);
    static QImage drawAvatarBorder(const QImage& image, bool isDepressed);

    // Annotation.
    void updateAnnotationConfiguration();
    void resizeAnnotationBox();
    void AnnotationSaveButtons();
    void AnnotationSettingsButtonAction();
    void AnnotationButtonAction();
    void AnnotationSelectColor(AnnotationColorButton* sender);

    // Waiting work of this pass of the event loop (tests): a coalesced request, a repaint.
    bool hasPendingRequest() const { return m_requestPending; }

signals:
    // The first picture has been shown (the connected screen stops its progress indicator and
    // enables its view button of the display).
    void firstPictureShown(qint64 display);
    // The window was closed.
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void requestViewImageSoon();
    void flushPictureChanges();
    void showFirstPicture(const ImageResponse& response);
    void enterNobodyPresents();
    void applyZoomButtonRule();
    // One step of zoom in or out: to `level` when there is one, then the buttons and the line.
    void zoomStep(std::optional<double> level, QString (*line)(double));
    void setFitToggleUp(bool up);
    void printOncePerAnswer(bool& printed, const QString& line);
    void animateColorFrame(const QPoint& to);
    void switchPenOff();
    void sendImageRequest(const QString& userID, bool full);
    void tearDown(bool dropControllers);

    ViewPresentationWindowController* m_controller = nullptr;
    QMenuBar* m_menuBar = nullptr;  // the application's menus in this window, when it has them
    viewer::PictureComposer m_composer;
    ViewerImageView* m_ownImageView = nullptr;
    QRect m_dirty;
    bool m_flushPending = false;
    bool m_requestPending = false;
    bool m_closed = false;
    bool m_delegateActive = false;
    bool m_mismatchPrinted = false;
    bool m_mirroringPrinted = false;
    bool m_printResetPending = false;
    QPropertyAnimation* m_colorFrameAnimation = nullptr;
    // False until the outline first marks a swatch: the box's first showing puts it around the
    // canvas's colour.
    bool m_colorFramePlaced = false;
};
