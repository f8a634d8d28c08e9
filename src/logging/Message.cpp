/*
 * Process-wide logging state and the one path every diagnostic line takes. Switches are lock-free
 * atomics read on each call; the consumer list is a copy-on-write snapshot behind a mutex, and the
 * three handler slots are filled lazily behind a second mutex. Level, method-entry and
 * stream-event calls each check their own switches, build a text line and pass it to emitLine.
 * emitLine masks secrets, hands the line to every registered consumer while debugging is enabled,
 * and then always passes it to the print handler. log and showUIAlert bypass the consumers and go
 * straight to their handlers.
 */
#include "logging/Message.h"

#include "logging/SecretMasking.h"
#include "platform/SettingsInForce.h"

#include <atomic>
#include <functional>
#include <utility>
#include <mutex>

namespace {

// Gates every delivery to consumers; starting false means nothing reaches a consumer until
// settings are applied.
std::atomic<bool> g_debugEnabled{false};
// With the starting value -1, wouldLog passes levels -1 and above, so levels -2 to -4 stay
// filtered out.
std::atomic<qint64> g_logLevel{-1};
std::atomic<bool> g_stackTrace{false};
std::atomic<bool> g_stackTraceExtraDetail{false};
std::atomic<bool> g_streamEventsAll{false};
std::atomic<bool> g_streamEventsIncoming{false};
std::atomic<bool> g_streamEventsOutgoing{false};
std::atomic<bool> g_streamEventsExtraDetail{false};
std::atomic<bool> g_streamEventsSpam{false};

// Consumers are published as an immutable snapshot: an emission walks the list as it stood
// when the line was emitted, and changes never touch a list another thread is walking.
std::mutex g_consumersMutex;
// Starts as an empty list rather than null, so a snapshot can always be dereferenced.
std::shared_ptr<const Message::ConsumerList> g_consumers = std::make_shared<const Message::ConsumerList>();

// Only the pointer copy happens under the lock; callers walk the list unlocked, so a consumer's
// debug() may register or unregister consumers without deadlocking.
std::shared_ptr<const Message::ConsumerList> consumersSnapshot()
{
    std::lock_guard lock(g_consumersMutex);
    return g_consumers;
}

// Handler slots, each filled with its initial handler exactly once on first use.
std::mutex g_handlersMutex;
std::shared_ptr<MessageHandlerProtocol> g_printHandler;
std::shared_ptr<MessageHandlerProtocol> g_logHandler;
std::shared_ptr<MessageHandlerProtocol> g_uiHandler;

// A slot that was set to null is refilled with a fresh Initial handler on the next get, so getters
// never return null.
template <typename Initial>
std::shared_ptr<MessageHandlerProtocol> slotValue(std::shared_ptr<MessageHandlerProtocol>& slot)
{
    std::lock_guard lock(g_handlersMutex);
    if (!slot) {
        slot = std::make_shared<Initial>();
    }
    return slot;
}

void setSlot(std::shared_ptr<MessageHandlerProtocol>& slot, std::shared_ptr<MessageHandlerProtocol> handler)
{
    std::lock_guard lock(g_handlersMutex);
    slot = std::move(handler);
}

}  // namespace

// `stream` sets only the all-directions switch; incoming and outgoing keep their current values.
void Message::setDebugSettings(bool enabled, qint64 logLvl, bool stack, bool stream, bool extra)
{
    g_debugEnabled = enabled;
    g_logLevel = logLvl;
    g_stackTrace = stack;
    g_streamEventsAll = stream;
    g_stackTraceExtraDetail = extra;
    g_streamEventsExtraDetail = extra;
    g_streamEventsSpam = extra;
}

void Message::configureFromUserDefaults()
{
    const bool enabled = platform::settingsInForce::debuggingEnabled();
    const qint64 level = platform::settingsInForce::debugLevel();
    // Level 1 is the quiet setting: no method-entry or protocol lines. Every other level has them.
    const bool stackAndStream = level != 1;
    setDebugSettings(enabled, level, stackAndStream, stackAndStream, false);
}

bool Message::getDEBUG_ENABLED() { return g_debugEnabled; }
void Message::setDEBUG_ENABLED(bool value) { g_debugEnabled = value; }
qint64 Message::getLOGLEVEL() { return g_logLevel; }
void Message::setLOGLEVEL(qint64 value) { g_logLevel = value; }
bool Message::getSTACKTRACE() { return g_stackTrace; }
void Message::setSTACKTRACE(bool value) { g_stackTrace = value; }
bool Message::getSTACKTRACEEXTRADETAIL() { return g_stackTraceExtraDetail; }
void Message::setSTACKTRACEEXTRADETAIL(bool value) { g_stackTraceExtraDetail = value; }
bool Message::getSTREAMEVENTSALL() { return g_streamEventsAll; }
void Message::setSTREAMEVENTSALL(bool value) { g_streamEventsAll = value; }
bool Message::getSTREAMEVENTS_INCOMING() { return g_streamEventsIncoming; }
void Message::setSTREAMEVENTS_INCOMING(bool value) { g_streamEventsIncoming = value; }
bool Message::getSTREAMEVENTS_OUTGOING() { return g_streamEventsOutgoing; }
void Message::setSTREAMEVENTS_OUTGOING(bool value) { g_streamEventsOutgoing = value; }
bool Message::getSTREAM_EVENTS_EXTRA_DETAIL() { return g_streamEventsExtraDetail; }
void Message::setSTREAM_EVENTS_EXTRA_DETAIL(bool value) { g_streamEventsExtraDetail = value; }
bool Message::getSTREAM_EVENTS_SPAM() { return g_streamEventsSpam; }
void Message::setSTREAM_EVENTS_SPAM(bool value) { g_streamEventsSpam = value; }

Message::ConsumerList Message::getConsumers()
{
    return *consumersSnapshot();
}

void Message::setConsumers(ConsumerList consumers)
{
    // The new list is built before the lock is taken; emitters still holding the old snapshot keep
    // it alive until they finish.
    auto next = std::make_shared<const ConsumerList>(std::move(consumers));
    std::lock_guard lock(g_consumersMutex);
    g_consumers = std::move(next);
}

void Message::registerConsumer(std::shared_ptr<DebugMessagingConsumer> consumer)
{
    if (!consumer) {
        return;
    }
    std::lock_guard lock(g_consumersMutex);
    // Copy-on-write: the published list is never changed in place, because another thread may be
    // walking it.
    auto next = std::make_shared<ConsumerList>(*g_consumers);
    next->push_back(std::move(consumer));
    g_consumers = std::move(next);
}

void Message::unregisterConsumer(const DebugMessagingConsumer* consumer)
{
    // Declared before the lock, so it is destroyed after the lock is released; the old list's last
    // reference, and possibly the removed consumer itself, is freed without holding the mutex.
    std::shared_ptr<const ConsumerList> previous;  // released outside the lock
    std::lock_guard lock(g_consumersMutex);
    auto next = std::make_shared<ConsumerList>(*g_consumers);
    // Only the first match is removed; when nothing matches, `next` is discarded and the published
    // list is left unchanged.
    for (auto it = next->begin(); it != next->end(); ++it) {
        if (it->get() == consumer) {
            next->erase(it);
            previous = std::exchange(g_consumers, std::move(next));
            return;
        }
    }
}

std::shared_ptr<MessageHandlerProtocol> Message::getPrintHandler() { return slotValue<PrintMessageHandler>(g_printHandler); }
void Message::setPrintHandler(std::shared_ptr<MessageHandlerProtocol> handler) { setSlot(g_printHandler, std::move(handler)); }
std::shared_ptr<MessageHandlerProtocol> Message::getLogHandler() { return slotValue<LogMessageHandler>(g_logHandler); }
void Message::setLogHandler(std::shared_ptr<MessageHandlerProtocol> handler) { setSlot(g_logHandler, std::move(handler)); }
// The UI slot also defaults to LogMessageHandler; showUIAlert treats that type as meaning no UI
// handler has been registered.
std::shared_ptr<MessageHandlerProtocol> Message::getUiHandler() { return slotValue<LogMessageHandler>(g_uiHandler); }
void Message::setUiHandler(std::shared_ptr<MessageHandlerProtocol> handler) { setSlot(g_uiHandler, std::move(handler)); }

bool Message::wouldLog(qint64 level)
{
    // Example: with the level at 0, a level 1 line passes and a level -1 line does not; with
    // debugging off, every level fails.
    return g_debugEnabled && level >= g_logLevel;
}

QString Message::prefixForLevel(qint64 level)
{
    switch (level) {
    case -4: return QStringLiteral("[Large Data Dump] ");
    case -3: return QStringLiteral("[Spammy] ");
    case -2: return QStringLiteral("[XML] ");
    case -1: return QStringLiteral("[Pointless] ");
    case 0: return QStringLiteral("[Debug] ");
    case 1: return QStringLiteral("[Info] ");
    case 2: return QStringLiteral("[Warn] ");
    case 3: return QStringLiteral("[Error] ");
    case 4: return QStringLiteral("[Critical] ");
    // An unlisted level, such as 7, gives "[Log Level 7] ".
    default: return QStringLiteral("[Log Level %1] ").arg(level);
    }
}

void Message::emitLine(const QString& text)
{
    // Masking happens once, before fan-out, so consumers and the print handler receive identical
    // text.
    const QString line = secretmasking::maskForLog(text);
    if (g_debugEnabled) {
        const auto consumers = consumersSnapshot();
        for (const auto& consumer : *consumers) {
            consumer->debug(line);
        }
    }
    // This is outside the enabled check, so text from print() reaches the print handler even when
    // debugging is off.
    getPrintHandler()->showMessage(line, std::nullopt);
}

void Message::debug(qint64 level, const QString& loggingClass, const QString& msg)
{
    if (!wouldLog(level)) {
        return;
    }
    emitLine(prefixForLevel(level) + loggingClass + QStringLiteral(": ") + msg);
}

void Message::stackTraceLine(const QString& className, const QString& functionName)
{
    // The debugging switch is checked here too, so a method-entry switch left on while debugging
    // is off writes nothing.
    if (g_debugEnabled) {
        emitLine(QStringLiteral("[StackTrace] ") + className + QLatin1Char('.') + functionName + QStringLiteral("()"));
    }
}

void Message::stackTrace(const QString& className, const QString& functionName)
{
    if (g_stackTrace) {
        stackTraceLine(className, functionName);
    }
}

void Message::stackTraceExtraDetail(const QString& className, const QString& functionName)
{
    if (g_stackTraceExtraDetail) {
        stackTraceLine(className, functionName);
    }
}

namespace {
// Main line when the direction is switched on (and, for the most frequent events, the spam switch);
// the extra-detail line on its own switch.
void streamEventLines(bool incoming, const QString& eventName, const QString& extraDetail, bool needsSpam,
                      const std::function<void(const QString&)>& out)
{
    if (!g_debugEnabled) {
        return;
    }
    // The all-directions switch overrides the per-direction switches.
    const bool direction = g_streamEventsAll || (incoming ? g_streamEventsIncoming : g_streamEventsOutgoing);
    // Example: with needsSpam true and spam off, the main line is dropped, but the extra-detail
    // line below can still be written.
    if (direction && (!needsSpam || g_streamEventsSpam)) {
        out(QStringLiteral("[Stream Event]{") + (incoming ? QStringLiteral("Incoming") : QStringLiteral("Outgoing"))
             + QStringLiteral("} ") + eventName);
    }
    // The extra-detail line depends only on its own switch and non-empty text, not on the
    // direction switches.
    if (g_streamEventsExtraDetail && !extraDetail.isEmpty()) {
        out(QStringLiteral("[Stream Event]{Extra Detail} ") + extraDetail);
    }
}
}  // namespace

void Message::streamEvent(bool incoming, const QString& eventName, const QString& extraDetail)
{
    // Ordinary stream events never need the spam switch.
    streamEventLines(incoming, eventName, extraDetail, false, &Message::emitLine);
}

void Message::streamEventExtraDetail(bool incoming, const QString& eventName, const QString& extraDetail)
{
    streamEventLines(incoming, eventName, extraDetail, true, &Message::emitLine);
}

void Message::print(const QString& text)
{
    // Whole lookup replies and payloads come this way; emitLine masks their secrets.
    emitLine(text);
}

void Message::log(const QString& text)
{
    // Skips the debugging switch and the consumers and masks on its own, so system-log entries
    // never depend on debug settings.
    getLogHandler()->showMessage(secretmasking::maskForLog(text), std::nullopt);
}

void Message::showUIAlert(const QString& message, const QString& details)
{
    const auto handler = getUiHandler();
    // Any LogMessageHandler in the UI slot, including the default, turns the alert into a
    // system-log entry that carries both message and details.
    if (dynamic_cast<LogMessageHandler*>(handler.get())) {
        log(QStringLiteral("UI Messsage Handler not registered, using NSLog - message: ") + message
            + QStringLiteral(", details: ") + details);
        return;
    }
    handler->showMessage(message, details);
}

QString Message::maskSecret(const QString& secret)
{
    if (secret.isEmpty()) {
        return QString();
    }
    // Example: a five-character secret becomes "<masked, 5 characters>"; only its length (in
    // UTF-16 units) remains.
    return QStringLiteral("<masked, %1 characters>").arg(secret.size());
}
