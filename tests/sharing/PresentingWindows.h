#pragma once

// What a start of presenting opens on the presenter's screen, closed again after a test: the
// stop-presenting window and the annotation tools.
#include "annotation/ui/AnnotationToolsWindow.h"
#include "sharing/ui/StopPresentingWindow.h"

namespace sharingtest {

inline void closePresentingWindows()
{
    if (const auto controller = StopPresentingWindowController::existing()) {
        controller->close();
    }
    StopPresentingWindowController::setCurrent(nullptr);
    StopPresentingWindowController::controllers().clear();
    AnnotationToolsWindowController::destroyShared();
}

}  // namespace sharingtest
