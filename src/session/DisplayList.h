#pragma once

#include <QList>
#include <QtGlobal>

#include <cstddef>
#include <mutex>
#include <optional>

// One of the hub's (at most eight) displays; the raw value is its bit in a display mask.
enum class Displays : qint64 {
    DISPLAY0 = 1,
    DISPLAY1 = 2,
    DISPLAY2 = 4,
    DISPLAY3 = 8,
    DISPLAY4 = 16,
    DISPLAY5 = 32,
    DISPLAY6 = 64,
    DISPLAY7 = 128,
};

inline constexpr int kMaxHubDisplays = 8;

inline qint64 rawValue(Displays display)
{
    return static_cast<qint64>(display);
}

// Exactly one of the eight single bits; nothing for 0, combinations, higher bits or negatives.
std::optional<Displays> displaysFromRawValue(qint64 value);
// The display with this number (0-7); nothing outside that range.
std::optional<Displays> displayWithNumber(qint64 number);
// The display's number 0-7 (its position in the declaration).
int displayNumber(Displays display);

inline std::size_t qHash(Displays display, std::size_t seed = 0) noexcept
{
    return static_cast<std::size_t>(displayNumber(display)) ^ seed;
}

// An ordered set of displays with its mask. Masks come from the network: only bits 0-7 count.
// Shared between the main thread and the screen-sharing queue; every access locks.
class DisplayList {
public:
    DisplayList() = default;
    DisplayList(const DisplayList&) = delete;
    DisplayList& operator=(const DisplayList&) = delete;

    // Rebuilds the list from a mask, displays in ascending order.
    void initializeListFromMaskInt(qint64 mask);
    qint64 getMask() const;
    qint64 getCount() const;
    // Appends a display that is not listed yet.
    void addDisplay(Displays display);
    // Removes a listed display; the others keep their order.
    void removeDisplay(Displays display);
    // The displays in the order they were added.
    QList<Displays> displayList() const;
    bool contains(Displays display) const;

private:
    mutable std::mutex m_mutex;
    qint64 m_mask = 0;
    QList<Displays> m_displayList;
};
