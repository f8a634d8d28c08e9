/*
 * Puts each argument after the program name into one of three groups: the installation switch,
 * links by URL scheme, or ignored. Links and ignored arguments keep their command-line order.
 */
#include "app/LaunchArguments.h"

#include <QUrl>

LaunchArguments LaunchArguments::parse(const QStringList& arguments)
{
    LaunchArguments parsed;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QLatin1String("installaudiodriver") || argument == QLatin1String("--installaudiodriver")) {
            parsed.installAudioDriver = true;
        } else if (QUrl(argument).scheme().compare(QLatin1String("zorvoplexa"), Qt::CaseInsensitive) == 0) {
            parsed.links.append(argument);
        } else {
            parsed.ignored.append(argument);
        }
    }
    return parsed;
}
