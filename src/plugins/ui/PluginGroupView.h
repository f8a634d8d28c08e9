#pragma once

#include "plugins/PluginUIElementGroup.h"
#include "ui/ImageTool.h"

#include <QLabel>
#include <QList>
#include <QString>
#include <QWidget>

#include <memory>

class PluginUI;

// The icon button of a plug-in bar tile and the identity of what it opens: the plug-in, the
// tile's group and the plug-in's whole group list (filled by whoever builds the tile).
class PluginGroupButton : public ImageButton {
    Q_OBJECT
public:
    explicit PluginGroupButton(QWidget* parent = nullptr);

    // Takes every identity field of another button (the sheet keeps the clicked tile's identity
    // beyond the life of the tile).
    void copyIdentityFrom(const PluginGroupButton& other);

    QString myPluginID;
    QString myPluginName;  // on a group tile the group's name, as the tile's title
    QString myPluginDescription;
    QString myPluginCompany;
    QString myPluginCopyright;
    QString myPluginGroupName;
    QString myPluginGroupDescription;
    QList<PluginUIElementGroup> myPluginGroups;  // the plug-in's whole list, not only this tile's group
};

// The badge's number. It lets every click through to what lies beneath it (the icon button).
class PluginIndicatorCountText : public QLabel {
    Q_OBJECT
public:
    explicit PluginIndicatorCountText(QWidget* parent = nullptr);
};

// A stand-alone record of one badge, not tied to a tile; the bar keeps badges inside tiles.
class PluginIndicator {
public:
    PluginIndicator();
    ~PluginIndicator();
    PluginIndicator(const PluginIndicator&) = delete;
    PluginIndicator& operator=(const PluginIndicator&) = delete;

    QString myPluginIndicatorGroupName;
    QString myPluginIndicatorGroupID;
    std::unique_ptr<QLabel> myPluginIndicatorCountBackground;
    std::unique_ptr<PluginIndicatorCountText> myPluginIndicatorCountText;
};

// One tile of the plug-in bar, 84 x 120: a 44 x 44 icon button, the name below it and, while the
// count rule shows a count, a badge over the icon's upper right corner. A new tile holds only the
// button and the label; the badge's two views join it when a count is shown and leave it when the
// count is cleared. Main thread only.
class PluginGroupView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 84;
    static constexpr int kHeight = 120;
    static constexpr int kIconSide = 44;
    // The bar shows at most this many group tiles.
    static constexpr int kMaxTiles = 64;

    explicit PluginGroupView(QWidget* parent = nullptr);
    ~PluginGroupView() override;

    // The name label's text, styled as every tile's title (plain text, centred, blue).
    void setTitle(const QString& title);
    // Fills the tile for one group of a plug-in: the identity fields, the icon (white square with
    // the group's picture over it), the title, the badge image and the count rule.
    void fillWithPluginGroup(const PluginUI& plugin, qsizetype groupIndex);

    // The count rule: a count of 1 or more shows the badge with the count in decimal; 0 or
    // below removes the badge and empties its number. Used by the bar, the plug-in sheet and the
    // file-transfer sheet.
    void applyIndicatorCount(qint64 count);

    // One tile per group of every plug-in, in order, placed left to right from x = left in
    // `parent`, at most kMaxTiles (a further group is left out with one log line).
    static QList<PluginGroupView*> makePluginGroupViews(const QList<std::shared_ptr<const PluginUI>>& plugins,
                                                        QWidget* parent, int left);

    PluginGroupButton* const myPluginGroupButton;
    QLabel* const myPluginGroupText;
    QLabel* const myPluginIndicatorCountBackground;
    PluginIndicatorCountText* const myPluginIndicatorCountText;

public slots:
    // The count rule under the name the file-transfer sheet calls.
    void setIndicatorCount(int count) { applyIndicatorCount(count); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The icon button's picture: the white square with the group's picture over it, or alone
    // while a large picture is being decoded. A decode the decoder dropped (too many waited) is
    // asked for again: at once while the tile shows, otherwise when it is shown.
    void showIcon(const QByteArray& base64);

    QByteArray m_iconData;  // the picture the icon shows or waits for
    bool m_askAgain = false;  // the decoder dropped the request for m_iconData
};
