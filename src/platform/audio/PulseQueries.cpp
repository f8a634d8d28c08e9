/*
 * Turns each sound-server query or command into one synchronous call over
 * PulseConnection::shared(). Each function builds a start lambda that hands a captureless callback
 * and a stack-held result to a libpulse call, and PulseConnection::request runs it and waits.
 * Because of that wait, the result, the UTF-8 copies of names and any volume struct stay alive for
 * the whole request. List answers pass through a Collector and then finish(); a lookup by name
 * also passes through single(); commands answered with a success flag share successRequest.
 * Failures come back as an empty optional or false, with error filled either by request() or from
 * the server's error code through pa_strerror.
 */
#include "platform/audio/PulseQueries.h"

#include "platform/audio/AceNames.h"
#include "platform/audio/PulseConnection.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/volume.h>

#include <algorithm>

namespace platform::audio::pulse {

namespace {

// A null C string from libpulse, such as an unset property or a missing monitor name, becomes an
// empty QString rather than a crash.
QString text(const char* value)
{
    return value ? QString::fromUtf8(value) : QString();
}

float volumeFraction(const pa_cvolume& volume)
{
    // Averages the channels and divides by PA_VOLUME_NORM, so a channel average of half
    // PA_VOLUME_NORM gives 0.5 and a boosted volume above the norm gives more than 1.0.
    return static_cast<float>(pa_cvolume_avg(&volume)) / static_cast<float>(PA_VOLUME_NORM);
}

// Collects the entries of an info request; `failed` is set when the server answered with an
// error (for a named request: no such device).
template <typename Entry>
struct Collector {
    // Filled only by entries with eol == 0; the terminating call with eol > 0 adds nothing.
    QList<Entry> entries;
    bool failed = false;
    // The context's error code, read in the callback while the server's failure is current;
    // finish() turns it into text.
    int error = 0;
};

// Every request in this namespace goes through this one shared connection.
std::shared_ptr<PulseConnection> connection()
{
    return PulseConnection::shared();
}

// Runs a request whose answer is a success flag.
bool successRequest(const std::function<pa_operation*(pa_context*, pa_context_success_cb_t, void*)>& start,
                    QString* error)
{
    // Lives on this stack frame; request() waits for the answer, so the callback never outlives
    // it.
    struct Result {
        bool success = false;
        int error = 0;
    } result;
    // Captureless, so it converts to the plain pa_context_success_cb_t that start passes to
    // libpulse.
    const auto callback = [](pa_context* context, int success, void* userdata) {
        auto* r = static_cast<Result*>(userdata);
        r->success = success != 0;
        if (!success) {
            // Read inside the callback, where the context still holds the error of this operation.
            r->error = pa_context_errno(context);
        }
    };
    // A false here means the request itself failed (not connected, no operation, timeout or
    // cancel), and request() has already filled error.
    if (!connection()->request([&](pa_context* c) { return start(c, callback, &result); }, error)) {
        return false;
    }
    // The server answered but refused; the reason comes from its error code, not from request().
    if (!result.success && error) {
        *error = text(pa_strerror(result.error));
    }
    return result.success;
}

DeviceInfo fromSink(const pa_sink_info* info)
{
    DeviceInfo d;
    d.index = info->index;
    d.name = text(info->name);
    d.mute = info->mute != 0;
    d.volume = volumeFraction(info->volume);
    d.channels = info->volume.channels;
    d.ownerModule = info->owner_module;
    d.monitor = text(info->monitor_source_name);
    // The replaced-sink property is read only for sinks; pa_proplist_gets gives null when it is
    // unset, which text() turns into empty.
    d.replacedSink = text(pa_proplist_gets(info->proplist, kReplacedSinkProperty));
    return d;
}

DeviceInfo fromSource(const pa_source_info* info)
{
    DeviceInfo d;
    d.index = info->index;
    d.name = text(info->name);
    d.mute = info->mute != 0;
    d.volume = volumeFraction(info->volume);
    d.channels = info->volume.channels;
    d.ownerModule = info->owner_module;
    // For a source this is the sink it monitors, so it is empty for a real input device.
    d.monitor = text(info->monitor_of_sink_name);
    return d;
}

template <typename Entry>
std::optional<QList<Entry>> finish(bool requested, const Collector<Entry>& collector, QString* error)
{
    // request() failed and already wrote error, so nothing more is set here.
    if (!requested) {
        return std::nullopt;
    }
    // The server answered with an error partway or at once; entries gathered before it are
    // dropped.
    if (collector.failed) {
        if (error) {
            *error = text(pa_strerror(collector.error));
        }
        return std::nullopt;
    }
    // An empty list is a valid answer here, for example when there are no modules.
    return collector.entries;
}

template <typename Entry>
std::optional<Entry> single(const std::optional<QList<Entry>>& list, QString* error)
{
    // An earlier failure passes through with the error that finish() or request() set.
    if (!list) {
        return std::nullopt;
    }
    // A by-name lookup that ends with no entry is reported as "no such entity", the same as a
    // server-side miss.
    if (list->isEmpty()) {
        if (error) {
            *error = text(pa_strerror(PA_ERR_NOENTITY));
        }
        return std::nullopt;
    }
    return list->first();
}

void sinkCallback(pa_context* c, const pa_sink_info* info, int eol, void* userdata)
{
    auto* collector = static_cast<Collector<DeviceInfo>*>(userdata);
    // eol < 0 is the server's error, eol > 0 is the end of the list, and eol == 0 carries one
    // entry; only the last appends.
    if (eol < 0) {
        collector->failed = true;
        collector->error = pa_context_errno(c);
    } else if (eol == 0 && info) {
        collector->entries.append(fromSink(info));
    }
}

void sourceCallback(pa_context* c, const pa_source_info* info, int eol, void* userdata)
{
    auto* collector = static_cast<Collector<DeviceInfo>*>(userdata);
    if (eol < 0) {
        collector->failed = true;
        collector->error = pa_context_errno(c);
    } else if (eol == 0 && info) {
        collector->entries.append(fromSource(info));
    }
}

// Builds an equal volume for every channel; for example 0.5 gives half of PA_VOLUME_NORM after
// rounding, 1.7 is clamped to full volume, and -0.2 to silence.
pa_cvolume makeVolume(int channels, float volume)
{
    pa_cvolume cv;
    const float clamped = std::clamp(volume, 0.0f, 1.0f);
    // The + 0.5 rounds to the nearest step instead of truncating toward zero.
    const auto raw = static_cast<pa_volume_t>(clamped * static_cast<float>(PA_VOLUME_NORM) + 0.5f);
    // A channel count of 0 or below becomes 1 and one above PA_CHANNELS_MAX becomes the maximum,
    // so pa_cvolume_set always gets a valid count.
    const int count = std::clamp(channels, 1, static_cast<int>(PA_CHANNELS_MAX));
    pa_cvolume_set(&cv, static_cast<unsigned>(count), raw);
    return cv;
}

}  // namespace

std::optional<ServerInfo> serverInfo(QString* error)
{
    std::optional<ServerInfo> result;
    // The server answers with one info record; a null info leaves result empty, so the function
    // returns nullopt.
    const auto callback = [](pa_context*, const pa_server_info* info, void* userdata) {
        if (!info) {
            return;
        }
        ServerInfo s;
        s.serverName = text(info->server_name);
        s.serverVersion = text(info->server_version);
        s.defaultSink = text(info->default_sink_name);
        s.defaultSource = text(info->default_source_name);
        *static_cast<std::optional<ServerInfo>*>(userdata) = s;
    };
    if (!connection()->request([&](pa_context* c) { return pa_context_get_server_info(c, callback, &result); }, error)) {
        return std::nullopt;
    }
    return result;
}

std::optional<DeviceInfo> sink(const QString& name, QString* error)
{
    Collector<DeviceInfo> collector;
    // Kept in a local because the start lambda passes constData() to libpulse, and the bytes must
    // outlive the request.
    const QByteArray utf8 = name.toUtf8();
    const bool requested = connection()->request(
        [&](pa_context* c) { return pa_context_get_sink_info_by_name(c, utf8.constData(), sinkCallback, &collector); },
        error);
    // A missing sink gives nullopt both when the server reports an error and when it ends the list
    // without an entry.
    return single(finish(requested, collector, error), error);
}

std::optional<DeviceInfo> source(const QString& name, QString* error)
{
    Collector<DeviceInfo> collector;
    const QByteArray utf8 = name.toUtf8();
    const bool requested = connection()->request(
        [&](pa_context* c) {
            return pa_context_get_source_info_by_name(c, utf8.constData(), sourceCallback, &collector);
        },
        error);
    return single(finish(requested, collector, error), error);
}

std::optional<QList<DeviceInfo>> sinks(QString* error)
{
    Collector<DeviceInfo> collector;
    const bool requested = connection()->request(
        [&](pa_context* c) { return pa_context_get_sink_info_list(c, sinkCallback, &collector); }, error);
    return finish(requested, collector, error);
}

std::optional<QList<ModuleInfo>> modules(QString* error)
{
    Collector<ModuleInfo> collector;
    // Has the same eol handling as sinkCallback, but builds a ModuleInfo from the index, name and
    // argument.
    const auto callback = [](pa_context* c, const pa_module_info* info, int eol, void* userdata) {
        auto* col = static_cast<Collector<ModuleInfo>*>(userdata);
        if (eol < 0) {
            col->failed = true;
            col->error = pa_context_errno(c);
        } else if (eol == 0 && info) {
            col->entries.append({info->index, text(info->name), text(info->argument)});
        }
    };
    const bool requested = connection()->request(
        [&](pa_context* c) { return pa_context_get_module_info_list(c, callback, &collector); }, error);
    return finish(requested, collector, error);
}

std::optional<QList<SinkInputInfo>> sinkInputs(QString* error)
{
    Collector<SinkInputInfo> collector;
    // Records each sink input's index, the sink it plays to and the module that owns it, so
    // callers can find streams by sink or module.
    const auto callback = [](pa_context* c, const pa_sink_input_info* info, int eol, void* userdata) {
        auto* col = static_cast<Collector<SinkInputInfo>*>(userdata);
        if (eol < 0) {
            col->failed = true;
            col->error = pa_context_errno(c);
        } else if (eol == 0 && info) {
            col->entries.append({info->index, info->sink, info->owner_module});
        }
    };
    const bool requested = connection()->request(
        [&](pa_context* c) { return pa_context_get_sink_input_info_list(c, callback, &collector); }, error);
    return finish(requested, collector, error);
}

std::optional<QString> userOutputSink(QString* error)
{
    // Steps in order: the plain default sink; then, while the default is names::kSystemSink, the
    // sink recorded in its replaced-sink property if that sink still exists; otherwise the first
    // listed sink that names::isOurSink rejects.
    const auto server = serverInfo(error);
    if (!server) {
        return std::nullopt;
    }
    // An empty default name (no default set) skips straight to the scan of all sinks.
    if (!server->defaultSink.isEmpty() && server->defaultSink != names::kSystemSink) {
        return server->defaultSink;
    }
    if (server->defaultSink == names::kSystemSink) {
        // These lookups take no error pointer, so a missing capture or replaced sink does not
        // overwrite error before the fallback scan.
        const auto capture = sink(names::kSystemSink);
        // The second sink() call only checks that the recorded sink still exists; for example,
        // with "X" recorded and sink "X" unplugged, control falls through to the scan.
        if (capture && !capture->replacedSink.isEmpty() && sink(capture->replacedSink)) {
            return capture->replacedSink;
        }
    }
    // From here on, error again receives the reason when the list cannot be fetched.
    const auto all = sinks(error);
    if (!all) {
        return std::nullopt;
    }
    for (const auto& s : *all) {
        if (!names::isOurSink(s.name)) {
            return s.name;
        }
    }
    // Every sink belongs to names::isOurSink (or there are none), so the answer is "no such
    // entity".
    if (error) {
        *error = text(pa_strerror(PA_ERR_NOENTITY));
    }
    return std::nullopt;
}

std::optional<quint32> loadModule(const QString& name, const QString& argument, QString* error)
{
    struct Result {
        // Starts as kInvalidIndex, the same value as PA_INVALID_INDEX, so an answer that never
        // sets it counts as a failed load.
        quint32 index = kInvalidIndex;
        int error = 0;
    } result;
    const auto callback = [](pa_context* c, uint32_t index, void* userdata) {
        auto* r = static_cast<Result*>(userdata);
        r->index = index;
        // The server reports a failed load as PA_INVALID_INDEX, with the reason in the context's
        // error code.
        if (index == PA_INVALID_INDEX) {
            r->error = pa_context_errno(c);
        }
    };
    const QByteArray n = name.toUtf8();
    const QByteArray a = argument.toUtf8();
    if (!connection()->request(
            [&](pa_context* c) { return pa_context_load_module(c, n.constData(), a.constData(), callback, &result); },
            error)) {
        return std::nullopt;
    }
    if (result.index == PA_INVALID_INDEX) {
        if (error) {
            *error = QStringLiteral("Cannot load ") + name + QStringLiteral(": ") + text(pa_strerror(result.error));
        }
        return std::nullopt;
    }
    return result.index;
}

bool unloadModule(quint32 index, QString* error)
{
    // The module index is captured by reference; this is fine because successRequest returns only
    // after the request is done.
    return successRequest([&](pa_context* c, pa_context_success_cb_t cb,
                              void* ud) { return pa_context_unload_module(c, index, cb, ud); },
                          error);
}

bool setDefaultSink(const QString& name, QString* error)
{
    const QByteArray n = name.toUtf8();
    return successRequest([&](pa_context* c, pa_context_success_cb_t cb,
                              void* ud) { return pa_context_set_default_sink(c, n.constData(), cb, ud); },
                          error);
}

bool setDefaultSource(const QString& name, QString* error)
{
    const QByteArray n = name.toUtf8();
    return successRequest([&](pa_context* c, pa_context_success_cb_t cb,
                              void* ud) { return pa_context_set_default_source(c, n.constData(), cb, ud); },
                          error);
}

bool setSinkMute(const QString& name, bool mute, QString* error)
{
    const QByteArray n = name.toUtf8();
    return successRequest([&](pa_context* c, pa_context_success_cb_t cb,
                              void* ud) { return pa_context_set_sink_mute_by_name(c, n.constData(), mute, cb, ud); },
                          error);
}

bool setSourceMute(const QString& name, bool mute, QString* error)
{
    const QByteArray n = name.toUtf8();
    return successRequest([&](pa_context* c, pa_context_success_cb_t cb,
                              void* ud) { return pa_context_set_source_mute_by_name(c, n.constData(), mute, cb, ud); },
                          error);
}

bool setSinkVolume(const QString& name, int channels, float volume, QString* error)
{
    const QByteArray n = name.toUtf8();
    // Built before the request so that its address, passed to libpulse, stays valid until the
    // request returns.
    const pa_cvolume cv = makeVolume(channels, volume);
    return successRequest([&](pa_context* c, pa_context_success_cb_t cb,
                              void* ud) { return pa_context_set_sink_volume_by_name(c, n.constData(), &cv, cb, ud); },
                          error);
}

bool setSourceVolume(const QString& name, int channels, float volume, QString* error)
{
    const QByteArray n = name.toUtf8();
    const pa_cvolume cv = makeVolume(channels, volume);
    return successRequest(
        [&](pa_context* c, pa_context_success_cb_t cb, void* ud) {
            return pa_context_set_source_volume_by_name(c, n.constData(), &cv, cb, ud);
        },
        error);
}

// Moves one playing stream, given by its sink-input index, to the sink with the given index.
bool moveSinkInput(quint32 sinkInput, quint32 sinkIndex, QString* error)
{
    return successRequest([&](pa_context* c, pa_context_success_cb_t cb,
                              void* ud) { return pa_context_move_sink_input_by_index(c, sinkInput, sinkIndex, cb, ud); },
                          error);
}

}  // namespace platform::audio::pulse
