#include "logging/MessageHandler.h"

#include <cstdio>
#include <syslog.h>

void PrintMessageHandler::showMessage(const QString& message, const std::optional<QString>&)
{
    QByteArray line = message.toUtf8();
    line.append('\n');
    // One write per line keeps lines from different threads whole.
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fflush(stdout);
}

void LogMessageHandler::showMessage(const QString& message, const std::optional<QString>&)
{
    // "%s" keeps a percent sign in the message as it is.
    syslog(LOG_NOTICE, "%s", message.toUtf8().constData());
}
