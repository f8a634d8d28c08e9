// A hub that floods the real client with plug-ins: the client program on a desktop of its own,
// joined stand-alone to the TLS test hub, which publishes plug-ins up to the client's limit and one
// over, then goes on sending new ones every 0.1 s. What the bar shows is read from the screen (each
// plug-in's picture has a colour of its own); the bar is scrolled and Disconnect clicked as a user
// does (xdotool).
#include "plugins/PluginManager.h"
#include "support/PluginFlood.h"
#include "support/RunningClient.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

using namespace testsupport;
using namespace std::chrono_literals;

const QString kLimitWarning = QStringLiteral("[Warn] PluginManager: Plug-ins over the limit of %1 left out");

// The plug-ins whose tiles the main window shows, left to right, told apart by their pictures'
// colours along the line of the screen that crosses most of them (below the badges); `area`
// receives the box of that line's pictures.
QList<PluginFlood::Shown> tilesOnScreen(const RunningClient& client, QRect* area = nullptr)
{
    const QRect content = client.mainWindowContent();
    const QImage picture = client.rootPicture(content);
    int line = -1;
    int most = 0;
    for (int y = 0; y < picture.height(); ++y) {
        int count = 0;
        for (int x = 0; x < picture.width(); ++x) {
            count += PluginFlood::identify(picture.pixelColor(x, y)).has_value();
        }
        if (count > most) {
            most = count;
            line = y;
        }
    }
    QList<PluginFlood::Shown> shown;
    QRect box;
    // A picture is a stretch of one colour, wider than the smoothing at its edges.
    constexpr int kPicture = 8;
    int x = 0;
    while (line >= 0 && x < picture.width()) {
        const std::optional<PluginFlood::Shown> here = PluginFlood::identify(picture.pixelColor(x, line));
        int end = x + 1;
        while (here && end < picture.width() && PluginFlood::identify(picture.pixelColor(end, line)) == here) {
            ++end;
        }
        if (here && end - x >= kPicture) {
            shown.append(*here);
            box |= QRect(content.left() + x, content.top() + line, end - x, 1);
        }
        x = end;
    }
    if (area) {
        *area = box;
    }
    return shown;
}

QString names(const QList<PluginFlood::Shown>& tiles)
{
    QStringList list;
    for (const PluginFlood::Shown& tile : tiles) {
        list << QStringLiteral("%1 (version %2)").arg(tile.plugin).arg(tile.version);
    }
    return list.join(QStringLiteral(", "));
}

TEST(PluginFloodOnX, TheBarKeepsThePluginsUpToTheLimitAndTheClientAnswersThroughTheFlood)
{
    ZP_REQUIRE_NETWORK_NAMESPACES();
    RunningClient::Options options;
    options.program = QStringLiteral(ZP_CLIENT_EXECUTABLE);
    RunningClient client(options);
    ASSERT_TRUE(client.start()) << client.error().toStdString();
    ASSERT_TRUE(client.join()) << client.error().toStdString();
    QPoint disconnect;
    ASSERT_TRUE(waitUntil([&] { return !(disconnect = client.disconnectButton()).isNull(); }, 30s))
        << client.diagnostics().toStdString();

    // The limit and one over, then 200 more every 0.1 s, all of them past the limit.
    const int limit = int(PluginManager::kMaxPlugins);
    const QString warning = kLimitWarning.arg(limit);
    PluginFlood flood(client.hub());
    flood.sendNew(limit + 1);
    flood.startBursts(200);
    EXPECT_TRUE(waitUntil([&] { return client.logText().contains(warning); }, 60s));

    // The bar ends with the last plug-in within the limit; the one over it is nowhere. The bar is
    // scrolled with the wheel (each step a tile) as far as it goes.
    // A reading of the bar is taken once the same tiles show in two looks in a row: a picture read
    // while the bar scrolls or repaints may hold parts of two of its states.
    QList<PluginFlood::Shown> tiles;
    QList<PluginFlood::Shown> previous;
    QRect bar;
    const auto wheel = [&](const QString& button, int steps) {
        client.x().runTool(QStringLiteral("xdotool"),
                           {QStringLiteral("mousemove"), QString::number(bar.center().x()), QString::number(bar.center().y()),
                            QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(steps),
                            QStringLiteral("--delay"), QStringLiteral("5"), button});
    };
    const bool atTheEnd = waitUntil(
        [&] {
            tiles = tilesOnScreen(client, &bar);
            if (tiles.isEmpty()) {
                return false;
            }
            if (tiles.last() == PluginFlood::Shown{limit - 1, 0}) {
                const bool same = tiles == previous;
                previous = tiles;
                return same;
            }
            previous.clear();
            wheel(QStringLiteral("5"), limit + 8);
            return false;
        },
        60s);
    keepPicture(client.rootPicture(client.mainWindowFrame()), QStringLiteral("bar-end"));
    ASSERT_TRUE(atTheEnd) << names(tiles).toStdString() << "\n" << client.diagnostics().toStdString();
    for (const PluginFlood::Shown& tile : tiles) {
        EXPECT_LT(tile.plugin, limit) << names(tiles).toStdString();
    }

    // An update of a plug-in: it keeps its place, between the plug-ins that came before and after
    // it, in its new picture. The wheel steps the bar back a tile at a time until it shows it.
    flood.sendUpdate(5);
    previous.clear();
    qsizetype at = -1;
    const bool kept = waitUntil(
        [&] {
            tiles = tilesOnScreen(client, &bar);
            if (tiles.isEmpty()) {
                return false;
            }
            at = tiles.indexOf(PluginFlood::Shown{5, 1});
            if (at > 0 && at + 1 < tiles.size()) {
                const bool same = tiles == previous;
                previous = tiles;
                return same;
            }
            previous.clear();
            wheel(tiles.first().plugin >= 5 ? QStringLiteral("4") : QStringLiteral("5"), 1);
            return false;
        },
        60s);
    keepPicture(client.rootPicture(client.mainWindowFrame()), QStringLiteral("updated"));
    ASSERT_TRUE(kept) << names(tiles).toStdString() << "\n" << client.diagnostics().toStdString();
    EXPECT_EQ(tiles[at - 1], (PluginFlood::Shown{4, 0})) << names(tiles).toStdString();
    EXPECT_EQ(tiles[at + 1], (PluginFlood::Shown{6, 0})) << names(tiles).toStdString();

    // Disconnect, while the flood goes on: back to the PIN keypad, and the hub sees the end.
    ASSERT_GT(flood.newSent(), limit + 200);
    // Where the button stands now that the bar has filled: the same in two looks in a row.
    QPoint seen;
    ASSERT_TRUE(waitUntil(
        [&] {
            const QPoint now = client.disconnectButton();
            const bool same = !now.isNull() && now == seen;
            seen = now;
            return same;
        },
        30s))
        << client.diagnostics().toStdString();
    ASSERT_TRUE(client.click(seen));
    EXPECT_TRUE(waitUntil(
        [&] { return client.hub().connectionsEnded() > 0 && client.blueButtonsDownTheMiddle().size() >= 3; }, 30s))
        << client.diagnostics().toStdString();
    flood.stop();
    // Every plug-in past the limit left out, with one warning.
    EXPECT_EQ(client.logText().count(warning), 1);
}

}  // namespace
