#pragma once

#include <QList>
#include <QString>

#include <optional>

// Synchronous, bounded requests to the sound server over the shared PulseConnection. Each
// returns nothing (or false) on failure with the reason in error; never call them from the
// connection's main-loop thread.
namespace platform::audio::pulse {

// A value the server cannot name (PA_INVALID_INDEX).
inline constexpr quint32 kInvalidIndex = 0xFFFFFFFFu;

struct ServerInfo {
    QString serverName;
    QString serverVersion;
    QString defaultSink;
    QString defaultSource;
};

// A sink or a source: volume is the channel average as a fraction of the normal volume.
struct DeviceInfo {
    quint32 index = kInvalidIndex;
    QString name;
    bool mute = false;
    float volume = 0.0f;
    int channels = 0;
    quint32 ownerModule = kInvalidIndex;
    // Sinks: the name of the sink's monitor source. Sources: the sink it monitors, if any.
    QString monitor;
    // The value of the property "zorvoplexa.replaced_sink", when set.
    QString replacedSink;
};

struct ModuleInfo {
    quint32 index = kInvalidIndex;
    QString name;
    QString argument;
};

struct SinkInputInfo {
    quint32 index = kInvalidIndex;
    quint32 sink = kInvalidIndex;
    quint32 ownerModule = kInvalidIndex;
};

// The property under which a capture sink remembers the sink it replaced as the default.
inline const char* const kReplacedSinkProperty = "zorvoplexa.replaced_sink";

std::optional<ServerInfo> serverInfo(QString* error = nullptr);
std::optional<DeviceInfo> sink(const QString& name, QString* error = nullptr);
std::optional<DeviceInfo> source(const QString& name, QString* error = nullptr);
std::optional<QList<DeviceInfo>> sinks(QString* error = nullptr);
std::optional<QList<ModuleInfo>> modules(QString* error = nullptr);
std::optional<QList<SinkInputInfo>> sinkInputs(QString* error = nullptr);

// The user's output device: the default sink, or, while the capture sink is the default, the
// sink it replaced (when that has gone: the first sink that is not the layer's own).
std::optional<QString> userOutputSink(QString* error = nullptr);

std::optional<quint32> loadModule(const QString& name, const QString& argument, QString* error = nullptr);
bool unloadModule(quint32 index, QString* error = nullptr);
bool setDefaultSink(const QString& name, QString* error = nullptr);
bool setDefaultSource(const QString& name, QString* error = nullptr);
bool setSinkMute(const QString& name, bool mute, QString* error = nullptr);
bool setSourceMute(const QString& name, bool mute, QString* error = nullptr);
// Sets every channel to the fraction of the normal volume (0.0 to 1.0).
bool setSinkVolume(const QString& name, int channels, float volume, QString* error = nullptr);
bool setSourceVolume(const QString& name, int channels, float volume, QString* error = nullptr);
bool moveSinkInput(quint32 sinkInput, quint32 sink, QString* error = nullptr);

}  // namespace platform::audio::pulse
