#pragma once

#include <QString>

class QWidget;

// Spoken announcements for screen readers: the text goes to a live label of the main window
// (objectName "voiceOverLiveRegion", invisible to sighted users) and an alert accessibility
// event is raised on it, which screen readers such as Orca read out at once.
class VoiceOver {
public:
    static void announce(const QString& text);
    // The window whose live label carries announcements; without one, the active window.
    static void setAnnouncementWindow(QWidget* window);
};
