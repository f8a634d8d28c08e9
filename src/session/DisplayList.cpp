/*
 * Converts between Displays cases, their bit values and their numbers 0-7. DisplayList keeps its
 * ordered list and its mask in step, because every change to the list moves m_mask by the same bit
 * under the one mutex.
 */
#include "session/DisplayList.h"

#include "logging/Message.h"

std::optional<Displays> displaysFromRawValue(qint64 value)
{
    for (int k = 0; k < kMaxHubDisplays; ++k) {
        // Only an exact single bit matches: 4 gives DISPLAY2, while 6 (bits 1 and 2) or 256 match
        // no k and give nothing.
        if (value == (qint64(1) << k)) {
            return static_cast<Displays>(value);
        }
    }
    return std::nullopt;
}

std::optional<Displays> displayWithNumber(qint64 number)
{
    if (number < 0 || number >= kMaxHubDisplays) {
        return std::nullopt;
    }
    return static_cast<Displays>(qint64(1) << number);
}

int displayNumber(Displays display)
{
    const qint64 raw = rawValue(display);
    for (int k = 0; k < kMaxHubDisplays; ++k) {
        if (raw == (qint64(1) << k)) {
            return k;
        }
    }
    return 0;  // not reachable for a valid case
}

void DisplayList::initializeListFromMaskInt(qint64 mask)
{
    // Bits above 7 are dropped, so the stored mask can differ from the one passed in: 261 (bits 0,
    // 2 and 8) gives DISPLAY0 and DISPLAY2 with mask 5, and the log shows 261 against 5.
    qint64 calculated = 0;
    {
        std::lock_guard lock(m_mutex);
        m_mask = 0;
        m_displayList.clear();
        for (int k = 0; k < kMaxHubDisplays; ++k) {
            const qint64 bit = qint64(1) << k;
            if ((mask & bit) != 0) {
                m_displayList.append(static_cast<Displays>(bit));
                m_mask += bit;
            }
        }
        calculated = m_mask;
    }
    // Logged after the lock is released, from the value copied inside it.
    ZP_LOG(-1, QStringLiteral("DisplayList"),
           QStringLiteral("Passed in mask: %1 | Calculated Mask: %2").arg(mask).arg(calculated));
}

qint64 DisplayList::getMask() const
{
    std::lock_guard lock(m_mutex);
    return m_mask;
}

qint64 DisplayList::getCount() const
{
    std::lock_guard lock(m_mutex);
    return m_displayList.size();
}

void DisplayList::addDisplay(Displays display)
{
    std::lock_guard lock(m_mutex);
    // Skipping duplicates keeps m_mask equal to the sum of the listed bits.
    if (m_displayList.contains(display)) {
        return;
    }
    m_displayList.append(display);
    m_mask += rawValue(display);
}

void DisplayList::removeDisplay(Displays display)
{
    std::lock_guard lock(m_mutex);
    const qsizetype index = m_displayList.indexOf(display);
    if (index < 0) {
        return;
    }
    m_displayList.removeAt(index);
    m_mask -= rawValue(display);
}

QList<Displays> DisplayList::displayList() const
{
    std::lock_guard lock(m_mutex);
    return m_displayList;
}

bool DisplayList::contains(Displays display) const
{
    std::lock_guard lock(m_mutex);
    return m_displayList.contains(display);
}
