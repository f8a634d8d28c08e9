#pragma once

#include "logging/MessageType.h"

#include <QHash>
#include <QString>

#include <array>

// One row of the user-message catalogue: the identifier, its English text (also the translation
// key) and what the translators are told about it.
struct UserMessageRow {
    MessageType type;
    const char* caseName;
    const char* english;
    const char* platform;
    const char* description;

    // "platform: <platform> - <description>"
    QString translatorComment() const;
};

// Every identifier's row, in identifier order.
const std::array<UserMessageRow, kMessageTypeCount>& userMessageRows();

// The localised text of every identifier, built once on first use (from any thread) and fixed
// for the rest of the run. A text without a translation is its English key.
const QHash<MessageType, QString>& userMessageTexts();

// Shorthand for userMessageTexts().value(type).
QString userMessageText(MessageType type);
