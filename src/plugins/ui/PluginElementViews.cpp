/*
 * Builds the fixed-size cells of the plug-in sheet. Each view sizes itself to kPluginCellWidth by
 * kPluginCellHeight and places its picture and caption with setFrameFromBottomLeft, passing the
 * cell height.
 */
#include "plugins/ui/PluginElementViews.h"

#include "ui/BottomLeftFrames.h"

namespace {

// The element's bottom edge at 32 clears the 30-high caption below it, and 32 + 72 = 104 stays
// within the cell height of 110.
const QRectF kElementFrame(1, 32, 72, 72);
const QRectF kCaptionFrame(0, 0, 74, 30);

QLabel* caption(QWidget* cell)
{
    auto* label = new QLabel(cell);
    // With plain text and no interaction, text supplied by a plug-in is shown literally and cannot
    // be selected.
    label->setTextFormat(Qt::PlainText);
    label->setAutoFillBackground(false);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    setFrameFromBottomLeft(label, kCaptionFrame, kPluginCellHeight);
    return label;
}

}  // namespace

PluginElementButton::PluginElementButton(QWidget* parent) : QPushButton(parent)
{
    setFlat(true);
    setFocusPolicy(Qt::StrongFocus);
}

PluginElementInformation::PluginElementInformation(QWidget* parent) : QLabel(parent)
{
    setAlignment(Qt::AlignCenter);
}

PluginElementBlank::PluginElementBlank(QWidget* parent) : QLabel(parent) {}

PluginElementButtonView::PluginElementButtonView(QWidget* parent)
    : QWidget(parent), myPluginElementButton(new PluginElementButton(this)), myPluginElementText(caption(this))
{
    resize(kPluginCellWidth, kPluginCellHeight);
    setFrameFromBottomLeft(myPluginElementButton, kElementFrame, kPluginCellHeight);
}

PluginElementInformationView::PluginElementInformationView(QWidget* parent)
    : QWidget(parent), myPluginElementInformation(new PluginElementInformation(this)), myPluginElementText(caption(this))
{
    resize(kPluginCellWidth, kPluginCellHeight);
    setFrameFromBottomLeft(myPluginElementInformation, kElementFrame, kPluginCellHeight);
}

PluginElementBlankView::PluginElementBlankView(QWidget* parent) : QWidget(parent)
{
    // The filler gets its size and nothing else, so it takes up a grid place without drawing.
    resize(kPluginCellWidth, kPluginCellHeight);
}
