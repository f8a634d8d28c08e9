#pragma once

#include <QAbstractButton>
#include <QPointer>

class AnnotationColorButton;

// The presenter's annotation choices, kept for the life of the process (never written anywhere)
// and replayed when presenting starts. The remembered entries are the controls themselves, so
// their states tell which toggle of each pair was chosen last; each is null until first chosen.
struct AnnotationChoices {
    static AnnotationChoices& shared();

    QPointer<AnnotationColorButton> annotationSelectedColor;
    QPointer<QAbstractButton> annotationSelectedFading;
    QPointer<QAbstractButton> annotationSelectedPersistent;
    QPointer<QAbstractButton> annotationSelectedRemoteOn;
    QPointer<QAbstractButton> annotationSelectedRemoteOff;

    // Whether viewers may annotate the own presentation: the last allow or forbid that was applied
    // (a click that merely unchecks a toggle applies nothing). Allowed until forbidden.
    bool viewersAllowed = true;
    // Whether an allow or forbid was ever applied.
    bool remoteChoiceMade = false;

    // Forgets everything (tests).
    void reset() { *this = AnnotationChoices(); }
};
