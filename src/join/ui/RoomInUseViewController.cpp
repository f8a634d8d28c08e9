/*
 * Fills the room-in-use sheet with its title, description and Cancel and Reset buttons through
 * makeSheetContent, then styles them. It connects nothing itself, because the reset controller
 * wires these buttons to its own cancel and reset actions.
 */
#include "join/ui/RoomInUseViewController.h"

#include "join/ui/SheetContent.h"
#include "ui/ShellColors.h"
#include "ui/Stylizer.h"

RoomInUseViewController::RoomInUseViewController(QDialog* sheet, QObject* parent) : QObject(parent)
{
    const SheetContent content = makeSheetContent(sheet, QStringLiteral("roomInUse"),
                                                  tr("This room is in use", "Room In Use Title"),
                                                  tr("A scheduled meeting is using this room. Reset it to start your session.",
                                                     "Room In Use Description"));
    roomInUseTitle = content.title;
    roomInUseDescription = content.description;
    roomInUseCancelButton = content.cancel;
    roomInUseResetButton = content.reset;
    // Styling runs last, once all four pointers hold the widgets that makeSheetContent created.
    viewDidLoad();
}

void RoomInUseViewController::viewDidLoad()
{
    Stylizer& stylizer = Stylizer::sharedStylizer();
    stylizer.stylizeTextField(roomInUseTitle, QStringLiteral("ZorvoClear-Light"), 18, calibratedBlack());
    // Uses the same fonts and sizes as the reset sheet's text, but the description's final two
    // arguments are 16 and 20, where the reset sheet passes 10 and 16.
    stylizer.stylizeTextField(roomInUseDescription, QStringLiteral("ZorvoClear-Light"), 14, calibratedBlack(), Qt::AlignLeft,
                              16, 20);
    stylizer.stylizeButton(roomInUseCancelButton, QStringLiteral("ZorvoClear-Regular"), 14, calibratedWhite());
    stylizer.stylizeButton(roomInUseResetButton, QStringLiteral("ZorvoClear-Regular"), 14, calibratedWhite());
}
