#pragma once

#include "hub/commands/Command.h"

#include <QString>

#include <memory>

class StrokeModel;

// kQNC_VIEWER_DRAW_STROKE, both directions: one finished annotation stroke (target user, ARGB
// colour, points as fractions of the drawing area). On the wire y counts downwards from the top.
class ViewerDrawStrokeCommand : public Command {
public:
    // Used when a received stroke has no readable colour.
    static constexpr quint32 kDefaultColor = 0xFF000000;

    ViewerDrawStrokeCommand() : Command(CommandEnum::kQNC_VIEWER_DRAW_STROKE) {}

    // A stroke's payload this long or longer (some 1,000 points) is read on a worker thread, the
    // frames behind it waiting.
    static constexpr qsizetype kLongStrokeBytes = 64 * 1024;

    // Raises streamDrawStrokeEvent with a StrokeModel (target user, points, colour). Points without a
    // usable X and Y are left out.
    void handleIncoming(const QByteArray& payload) override;
    std::optional<QByteArray> buildOutgoing(const Parameters& parameters) override;

    // A coordinate as the hub reads it: at most 15 significant digits, C locale, no trailing zeros,
    // ".0" added to a whole number (0.5 -> "0.5", 1 -> "1.0", 5e-05 -> "5e-05").
    static QString formatCoordinate(double value);

private:
    // The stroke of a payload (logged as it arrives); null when it is none. Any thread.
    std::shared_ptr<const StrokeModel> read(const QByteArray& payload) const;
};
