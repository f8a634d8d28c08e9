#pragma once

#include <QString>

#include <functional>

namespace platform {

// Trace lines that bypass the logger (the audio manager's and the media path's notes): each line
// goes whole to standard output, under one lock so lines from several threads never interleave.
// An observer (tests) sees every line too, on the writer's thread.
class TraceOutput {
public:
    static void print(const QString& line);

    using Observer = std::function<void(const QString& line)>;
    // Replaces the observer; an empty function removes it.
    static void setObserver(Observer observer);
};

}  // namespace platform
