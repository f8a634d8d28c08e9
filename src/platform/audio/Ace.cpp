/*
 * Puts the capture devices of this sound-server backend behind AceFramework, and gives the free
 * ACE* functions that forward to one process-wide instance. PulseAce builds each device from
 * sound-server modules through the pulse helpers. Install, uninstall and both creators first pass
 * through ready(), which connects and, once per process, unloads the devices a previous run left.
 * Creation loads its modules in order and tears the capture sink down if a later module fails.
 * deleteDevice hands the default sink back first, then unloads the modules that use a sink before
 * the sink itself.
 */
#include "platform/audio/Ace.h"

#include "platform/audio/AceNames.h"
#include "platform/audio/PulseConnection.h"
#include "platform/audio/PulseQueries.h"

#include <QRegularExpression>

#include <mutex>

namespace platform::audio {

namespace {

// A sink name that can go into a module argument and a property list unquoted.
bool isPlainName(const QString& name)
{
    // Letters, digits, '.', '_', ':' and '-', 1 to 200 of them. "out.1" passes and "my sink"
    // fails, because a blank or a quote would split or end the unquoted value inside a module
    // argument.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9._:-]{1,200}$"));
    return plain.match(name).hasMatch();
}

bool hasToken(const QString& argument, const QString& token)
{
    // Whole-token match: "sink_name=A" is not found in an argument holding "sink_name=AB", so a
    // sink whose name extends ours is never unloaded.
    return argument.split(QLatin1Char(' '), Qt::SkipEmptyParts).contains(token);
}

// The capture layer on the sound server: null sinks, a remap source over the capture sink's
// monitor, and, for the variant without the mute option, a loopback that still plays the
// captured sound on the user's output device. The modules outlive the process: the first call
// that reaches the server unloads leftovers of an earlier run.
class PulseAce : public AceFramework {
public:
    std::optional<QString> getInstalledVersion() override
    {
        const auto server = pulse::serverInfo();
        if (!server) {
            return std::nullopt;
        }
        return server->serverName + QLatin1Char(' ') + server->serverVersion;
    }

    // The modules ship with the sound server: there is never anything to install.
    std::optional<QString> getInstallableVersion() override { return std::nullopt; }

    bool install(std::optional<QString>& error) override { return ready(error); }

    bool uninstall(std::optional<QString>& error) override
    {
        if (!ready(error)) {
            return false;
        }
        deleteAllDevices();
        return true;
    }

    std::optional<QString> createSystemDevice(const std::optional<QVariantMap>& options,
                                              std::optional<QString>& error) override
    {
        if (!ready(error)) {
            return std::nullopt;
        }
        // A second module-null-sink under the same name is never loaded; the caller must delete
        // the existing device first.
        if (pulse::sink(names::kSystemSink)) {
            error = QStringLiteral("The capture device exists already");
            return std::nullopt;
        }
        const bool mute = options && options->value(kAceDeviceOptionMute).toBool();
        const auto user = pulse::userOutputSink();
        // The user's output sink is written into the capture sink's properties so that
        // deleteDevice can restore it later; only a plain name may go there unquoted.
        const bool remembered = user && isPlainName(*user);

        // For example, with a user sink "out.1" this gives: sink_name=<sink>
        // sink_properties='device.description=ZorvoPlexaCapture <property>=out.1'.
        QString argument = QStringLiteral("sink_name=") + names::kSystemSink
                           + QStringLiteral(" sink_properties='device.description=ZorvoPlexaCapture");
        if (remembered) {
            argument += QLatin1Char(' ') + QLatin1String(pulse::kReplacedSinkProperty) + QLatin1Char('=') + *user;
        }
        argument += QLatin1Char('\'');
        QString reason;
        if (!pulse::loadModule(QStringLiteral("module-null-sink"), argument, &reason)) {
            error = reason;
            return std::nullopt;
        }
        // The remap source turns the capture sink's monitor into an ordinary input source that
        // recording clients can open.
        const QString input = QStringLiteral("source_name=") + names::kSystemInput + QStringLiteral(" master=")
                              + names::kSystemSink + QStringLiteral(".monitor")
                              + QStringLiteral(" source_properties=device.description=ZorvoPlexaCaptureInput");
        if (!pulse::loadModule(QStringLiteral("module-remap-source"), input, &reason)) {
            // This unloads the null sink and anything else already built on it, so a failure
            // leaves no half-made device.
            deleteDevice(names::kSystemSink);
            error = reason;
            return std::nullopt;
        }
        // Routing happens before the loopback is loaded. The loopback then targets the user's sink
        // explicitly, and its dont_move flags keep it there even though the default has changed.
        routeToCapture();
        // With the mute option, or with no plain user sink known, no loopback is loaded and the
        // captured sound is not heard locally.
        if (!mute && remembered) {
            const QString loopback = QStringLiteral("source=") + names::kSystemSink + QStringLiteral(".monitor sink=")
                                     + *user
                                     + QStringLiteral(" source_dont_move=true sink_dont_move=true latency_msec=40");
            if (!pulse::loadModule(QStringLiteral("module-loopback"), loopback, &reason)) {
                deleteDevice(names::kSystemSink);
                error = reason;
                return std::nullopt;
            }
        }
        return names::kSystemSink;
    }

    std::optional<QString> createApplicationDevice(const QString&, const std::optional<QVariantMap>&,
                                                   std::optional<QString>& error) override
    {
        if (!ready(error)) {
            return std::nullopt;
        }
        if (pulse::sink(names::kDummySink)) {
            error = QStringLiteral("The application device exists already");
            return std::nullopt;
        }
        QString reason;
        const QString argument = QStringLiteral("sink_name=") + names::kDummySink
                                 + QStringLiteral(" sink_properties=device.description=ZorvoPlexaDummy");
        if (!pulse::loadModule(QStringLiteral("module-null-sink"), argument, &reason)) {
            error = reason;
            return std::nullopt;
        }
        return names::kDummySink;
    }

    void deleteDevice(const QString& uid) override
    {
        // Only sinks accepted by isOurSink are touched; an empty uid or a foreign sink name does
        // nothing.
        if (uid.isEmpty() || !names::isOurSink(uid)) {
            return;
        }
        // Give the default back before the sink goes, so that its streams follow.
        const auto server = pulse::serverInfo();
        if (server && server->defaultSink == uid) {
            const auto device = pulse::sink(uid);
            QString back = device ? device->replacedSink : QString();
            // The fallback order is the sink remembered at creation if it still exists, otherwise
            // the first sink that is not ours. If neither exists, the default stays on the sink
            // that is about to go.
            if (back.isEmpty() || !pulse::sink(back)) {
                back.clear();
                if (const auto all = pulse::sinks()) {
                    for (const auto& s : *all) {
                        if (!names::isOurSink(s.name)) {
                            back = s.name;
                            break;
                        }
                    }
                }
            }
            if (!back.isEmpty()) {
                pulse::setDefaultSink(back);
            }
        }
        const auto loaded = pulse::modules();
        // If the module list cannot be read, nothing is unloaded and the device remains.
        if (!loaded) {
            return;
        }
        const QString monitor = uid + QStringLiteral(".monitor");
        // Users of the sink first, the sink last.
        for (const QString& kind : {QStringLiteral("module-loopback"), QStringLiteral("module-remap-source"),
                                    QStringLiteral("module-null-sink")}) {
            for (const auto& m : *loaded) {
                if (m.name != kind) {
                    continue;
                }
                // Each kind is recognised by the same token its creator wrote: a loopback by
                // source=, a remap source by master=, a null sink by sink_name=. This also finds
                // modules loaded by an earlier process.
                const bool ours = (kind == QLatin1String("module-loopback") && hasToken(m.argument, QStringLiteral("source=") + monitor))
                                  || (kind == QLatin1String("module-remap-source") && hasToken(m.argument, QStringLiteral("master=") + monitor))
                                  || (kind == QLatin1String("module-null-sink") && hasToken(m.argument, QStringLiteral("sink_name=") + uid));
                if (ours) {
                    pulse::unloadModule(m.index);
                }
            }
        }
    }

    void deleteAllDevices() override
    {
        deleteDevice(names::kSystemSink);
        deleteDevice(names::kDummySink);
    }

private:
    // Connected, with the leftovers of an earlier run gone.
    bool ready(std::optional<QString>& error)
    {
        QString reason;
        if (!PulseConnection::shared()->ensureConnected(&reason)) {
            error = reason;
            return false;
        }
        // The flag is a function-local static, so the cleanup runs once per process, not once per
        // object, even when setInstance installs another PulseAce.
        static std::once_flag cleaned;
        // deleteAllDevices never calls ready(), so this cannot re-enter call_once.
        std::call_once(cleaned, [this] { deleteAllDevices(); });
        return true;
    }

    // The capture sink becomes the default and the streams playing now move to it.
    static void routeToCapture()
    {
        pulse::setDefaultSink(names::kSystemSink);
        const auto capture = pulse::sink(names::kSystemSink);
        const auto inputs = pulse::sinkInputs();
        // If the capture sink or the stream list cannot be read, only the default is changed and
        // streams already playing stay where they are.
        if (!capture || !inputs) {
            return;
        }
        for (const auto& input : *inputs) {
            // Streams already on the capture sink are skipped, so no move is sent for them.
            if (input.sink != capture->index) {
                pulse::moveSinkInput(input.index, capture->index);
            }
        }
    }
};

// The mutex guards g_instance for instance() and setInstance() from any thread.
std::mutex g_mutex;
std::shared_ptr<AceFramework> g_instance;

}  // namespace

std::shared_ptr<AceFramework> AceFramework::instance()
{
    std::lock_guard lock(g_mutex);
    // The instance is created lazily on first use, unless setInstance has put one in place first.
    if (!g_instance) {
        g_instance = std::make_shared<PulseAce>();
    }
    return g_instance;
}

// Callers that already hold the previous shared_ptr keep using that object; later calls to
// instance() get the new one, or a fresh PulseAce if it is null.
void AceFramework::setInstance(std::shared_ptr<AceFramework> framework)
{
    std::lock_guard lock(g_mutex);
    g_instance = std::move(framework);
}

// Each ACE* function fetches the current instance per call, so a replacement takes effect on the
// next call.
std::optional<QString> ACEGetInstalledVersion()
{
    return AceFramework::instance()->getInstalledVersion();
}

std::optional<QString> ACEGetInstallableVersion()
{
    return AceFramework::instance()->getInstallableVersion();
}

bool ACEInstall(std::optional<QString>& error)
{
    return AceFramework::instance()->install(error);
}

bool ACEUninstall(std::optional<QString>& error)
{
    return AceFramework::instance()->uninstall(error);
}

std::optional<QString> ACECreateSystemDevice(const std::optional<QVariantMap>& options, std::optional<QString>& error)
{
    return AceFramework::instance()->createSystemDevice(options, error);
}

std::optional<QString> ACECreateApplicationDevice(const QString& bundleIdentifier,
                                                  const std::optional<QVariantMap>& options,
                                                  std::optional<QString>& error)
{
    return AceFramework::instance()->createApplicationDevice(bundleIdentifier, options, error);
}

void ACEDeleteDevice(const QString& uid)
{
    AceFramework::instance()->deleteDevice(uid);
}

}  // namespace platform::audio
