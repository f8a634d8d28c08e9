#pragma once

#include "logging/DebugMessagingConsumer.h"
#include "logging/MessageHandler.h"

#include <QString>

#include <memory>
#include <vector>

// The client's one diagnostics channel: level lines, method-entry lines, protocol-event lines,
// bare prints, the system log and user-visible alerts. Only class-level state; safe from any thread.
class Message {
public:
    using ConsumerList = std::vector<std::shared_ptr<DebugMessagingConsumer>>;

    // enabled, level, stack and stream as given; the three extra-detail switches all take `extra`.
    // The two one-direction stream switches are left alone.
    static void setDebugSettings(bool enabled, qint64 logLvl, bool stack, bool stream, bool extra);

    // The start-up mapping from the user defaults "EnableDebugging" and "DebugLevel".
    static void configureFromUserDefaults();

    static bool getDEBUG_ENABLED();
    static void setDEBUG_ENABLED(bool value);
    static qint64 getLOGLEVEL();
    static void setLOGLEVEL(qint64 value);
    static bool getSTACKTRACE();
    static void setSTACKTRACE(bool value);
    static bool getSTACKTRACEEXTRADETAIL();
    static void setSTACKTRACEEXTRADETAIL(bool value);
    static bool getSTREAMEVENTSALL();
    static void setSTREAMEVENTSALL(bool value);
    static bool getSTREAMEVENTS_INCOMING();
    static void setSTREAMEVENTS_INCOMING(bool value);
    static bool getSTREAMEVENTS_OUTGOING();
    static void setSTREAMEVENTS_OUTGOING(bool value);
    static bool getSTREAM_EVENTS_EXTRA_DETAIL();
    static void setSTREAM_EVENTS_EXTRA_DETAIL(bool value);
    static bool getSTREAM_EVENTS_SPAM();
    static void setSTREAM_EVENTS_SPAM(bool value);

    static ConsumerList getConsumers();
    static void setConsumers(ConsumerList consumers);
    // Appends; a consumer registered twice gets every line twice.
    static void registerConsumer(std::shared_ptr<DebugMessagingConsumer> consumer);
    // Removes the first entry that is this very object.
    static void unregisterConsumer(const DebugMessagingConsumer* consumer);

    static std::shared_ptr<MessageHandlerProtocol> getPrintHandler();
    static void setPrintHandler(std::shared_ptr<MessageHandlerProtocol> handler);
    static std::shared_ptr<MessageHandlerProtocol> getLogHandler();
    static void setLogHandler(std::shared_ptr<MessageHandlerProtocol> handler);
    static std::shared_ptr<MessageHandlerProtocol> getUiHandler();
    static void setUiHandler(std::shared_ptr<MessageHandlerProtocol> handler);

    // True when a level line at this level would be written; check it before building a costly message.
    static bool wouldLog(qint64 level);
    static QString prefixForLevel(qint64 level);

    static void debug(qint64 level, const QString& loggingClass, const QString& msg);
    static void stackTrace(const QString& className, const QString& functionName);
    static void stackTraceExtraDetail(const QString& className, const QString& functionName);
    static void streamEvent(bool incoming, const QString& eventName, const QString& extraDetail);
    static void streamEventExtraDetail(bool incoming, const QString& eventName, const QString& extraDetail);
    static void print(const QString& text);
    static void log(const QString& text);
    static void showUIAlert(const QString& message, const QString& details);

    // The form in which a secret (token, reconnect ID, password) may appear in a log line.
    static QString maskSecret(const QString& secret);

private:
    static void emitLine(const QString& line);
    static void stackTraceLine(const QString& className, const QString& functionName);
};

// Level line that builds its message only when it will be written.
#define ZP_LOG(level, loggingClass, msg)                      \
    do {                                                      \
        if (Message::wouldLog(level)) {                       \
            Message::debug((level), (loggingClass), (msg));   \
        }                                                     \
    } while (0)
