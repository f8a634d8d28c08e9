/*
 * Holds the single process-wide instance, made on the first call.
 */
#include "annotation/ui/AnnotationChoices.h"

AnnotationChoices& AnnotationChoices::shared()
{
    static AnnotationChoices choices;
    return choices;
}
