#pragma once

class QAction;

// The application menu's three annotation ticks, kept in step with the annotation windows: the
// pen item ("annotateMenuItem"), the persistent-marker item ("markerPersistantMenuItem") and the
// forbid-viewers item ("disableAnnotationMenuItem"). The application attaches its items once; the
// windows tick and untick them. Without attached items nothing happens. Main thread only.
namespace AnnotationMenuItems {

void attach(QAction* annotateMenuItem, QAction* markerPersistantMenuItem, QAction* disableAnnotationMenuItem);

void setAnnotateMenuItem(bool on);
void setMarkerPersistantMenuItem(bool on);
void setDisableAnnotationMenuItem(bool on);

}  // namespace AnnotationMenuItems
