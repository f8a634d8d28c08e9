#pragma once

#include <QString>

// Names of the sound-server objects the audio-capture layer makes. They outlive the process that
// made them, so a later run recognises leftovers by them.
namespace platform::audio::names {

// The system capture device: a null sink whose UID is its name, and a source over its monitor.
inline const QString kSystemSink = QStringLiteral("zorvoplexa_ace");
inline const QString kSystemInput = QStringLiteral("zorvoplexa_ace.input");
// The application (dummy) device: a second null sink.
inline const QString kDummySink = QStringLiteral("zorvoplexa_dummy");

inline bool isOurSink(const QString& name)
{
    return name == kSystemSink || name == kDummySink;
}

// The source that is the input scope of a sink device, if the layer made one.
inline QString inputOf(const QString& sink)
{
    return sink == kSystemSink ? kSystemInput : QString();
}

// The sink device a source belongs to as its input, if any.
inline QString sinkOfInput(const QString& source)
{
    return source == kSystemInput ? kSystemSink : QString();
}

}  // namespace platform::audio::names
