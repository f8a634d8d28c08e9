/*
 * Keeps the three attached menu actions as guarded pointers in one static record and ticks them on
 * request; an action deleted since it was attached reads as null and is skipped.
 */
#include "annotation/ui/AnnotationMenuItems.h"

#include <QAction>
#include <QPointer>

namespace AnnotationMenuItems {

namespace {

struct Items {
    QPointer<QAction> annotate;
    QPointer<QAction> persistant;
    QPointer<QAction> disable;
};

Items& items()
{
    static Items attached;
    return attached;
}

void tick(QAction* item, bool on)
{
    if (item) {
        // Made checkable on every tick, so an item attached without being checkable still shows
        // its tick.
        item->setCheckable(true);
        item->setChecked(on);
    }
}

}  // namespace

void attach(QAction* annotateMenuItem, QAction* markerPersistantMenuItem, QAction* disableAnnotationMenuItem)
{
    items() = Items{annotateMenuItem, markerPersistantMenuItem, disableAnnotationMenuItem};
}

void setAnnotateMenuItem(bool on)
{
    tick(items().annotate, on);
}

void setMarkerPersistantMenuItem(bool on)
{
    tick(items().persistant, on);
}

void setDisableAnnotationMenuItem(bool on)
{
    tick(items().disable, on);
}

}  // namespace AnnotationMenuItems
