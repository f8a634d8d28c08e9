#pragma once

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QWidget>

#include <functional>
#include <optional>

// A password-style field whose Save button is enabled from eight characters on.
class StandAloneSecureTextField : public QLineEdit {
    Q_OBJECT
public:
    explicit StandAloneSecureTextField(QWidget* parent = nullptr);
    QPointer<QPushButton> saveButton;
    void textDidChange();
};

// The preferences panel: display name, e-mail, picture, enterprise or stand-alone mode, the
// lookup server (automatic or typed) and its public key, trusted certificates, debugging and its
// level, A/V mode and the audio components. Every control is loaded from the user defaults each
// time the window is shown and written back only by Save, which applies the mode and the logging
// switches at once. Main thread only.
class PreferencesViewController : public QWidget {
    Q_OBJECT
public:
    explicit PreferencesViewController(QWidget* parent = nullptr);

    void viewDidLoad();
    void loadDefaults();
    void updateACEState();
    void saveDefaults();
    void updateDebugInfo();
    void saveClick();
    // Opens or closes the log file and the console to match the stored "EnableDebugging".
    void applyDebugging();
    void cancelClick();
    void restoreDefaultsClick();
    void changeProfPicture();
    void emailQuestionClick();
    void aceInstallQuestionClick();
    void installACEClick();
    void serverTypeClick();
    void serverDiscoveryClick();
    void enableDebuggingClick();
    void debugLevelSliderMove();
    void controlTextDidChange();
    // Characters of the key (the part after one ":"), spaces removed; -1 for more than one ":".
    qint64 getKeySize(const QString& key) const;
    // The account's picture at 64 points, or nothing.
    std::optional<QImage> getAvatar() const;

    // Picks the picture file (tests answer it in advance); empty: cancelled.
    using FileChooser = std::function<QString()>;
    static void setFileChooser(FileChooser chooser);

    QPointer<QLabel> editLabel;
    QPointer<QPushButton> profilePictureBtn;
    QPointer<QLineEdit> nameTxtField;
    QPointer<QLineEdit> emailTxtField;
    QPointer<QLineEdit> enterpriseServerTxtField;
    QPointer<QCheckBox> automaticCheckbox;
    QPointer<QLineEdit> enterpriseServerKeyTxtField;
    QPointer<QPushButton> emailHelpBtn;
    QPointer<QPushButton> installACEHelpBtn;
    // Row 0: enterprise mode, row 1: stand-alone mode (the buttons' ids).
    QPointer<QButtonGroup> serverRadioMatrix;
    // The stand-alone shared key and its own Save (to the keychain; never shown back).
    QPointer<StandAloneSecureTextField> standAloneKeyField;
    QPointer<QPushButton> standAloneKeySaveBtn;
    QPointer<QWidget> popoverView;
    QPointer<QLabel> invalidKeySizeLabel;
    QPointer<QCheckBox> enableDebuggingCheckbox;
    QPointer<QCheckBox> enableAVModeCheckbox;
    QPointer<QPushButton> installACEButton;
    QPointer<QSlider> debugLevelSlider;
    QPointer<QCheckBox> onlyTrustedCertsCheckbox;
    QPointer<QPushButton> restoreDefaultsBtn;
    QPointer<QPushButton> cancelBtn;
    QPointer<QPushButton> saveBtn;
    QPointer<QFrame> popover;
    QPointer<QLabel> popoverText;
    QPointer<QLabel> aceInstallPopoverText;

    // The picture the button shows (the one Save stores).
    QImage profilePicture() const { return m_picture; }
    void setProfilePicture(const QImage& picture);

protected:
    void showEvent(QShowEvent* event) override;
    // Leaving without Save (Cancel, Escape, the window's close) puts the logging back.
    void hideEvent(QHideEvent* event) override;

private:
    // What the controls show, as Save would write it.
    struct Shown {
        QString email;
        QString name;
        bool automatic = true;
        QString server;
        QString key;
        QImage picture;
        bool accountPicture = true;  // the account's picture stands in (no "ProfilePicture")
        bool debugging = false;
        int level = 0;
        bool onlyTrusted = true;
        bool avMode = false;
    };
    Shown shown() const;
    // The debugging box and the level slider act at once; until Save, what they changed is put
    // back when the window closes or reloads its controls.
    struct LoggingBefore {
        bool enabled = false;
        qint64 level = 0;
        bool stackTrace = false;
        bool stackTraceExtraDetail = false;
        bool streamEventsAll = false;
        bool streamEventsExtraDetail = false;
        bool streamEventsSpam = false;
        bool consoleShown = false;
    };
    void keepLoggingBefore();
    void restoreLoggingBefore();
    std::optional<LoggingBefore> m_loggingBefore;
    void showPopover(QLabel* shown, QLabel* hidden, QSize size, QWidget* anchor);
    QImage m_picture;
    bool m_accountPicture = true;
    // The controls as loading left them: Save writes only what differs from this.
    Shown m_loaded;
};

class PreferencesWindowController {
public:
    static PreferencesWindowController* sharedPreferencesWindowController();
    static void destroy();
    QDialog* getWindowInstance() const { return m_window; }
    PreferencesViewController* viewController() const { return m_view; }
    void showWindow();

private:
    PreferencesWindowController();
    ~PreferencesWindowController();
    QPointer<QDialog> m_window;
    QPointer<PreferencesViewController> m_view;
};
