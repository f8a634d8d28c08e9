// The participants panel with 1000 participants (offscreen platform): one keystroke in the search
// field through the search action and the row model, and a users update that re-orders everybody
// (avatars unchanged) through the reload the main view makes. Each is measured beside a bare
// std::sort of the same 1000 names in the same run; the counter "times_sort" is the ratio.
#include "hub/connection/ClientDataStream.h"
#include "participants/ui/ConnectedUsersTableView.h"
#include "participants/ui/ConnectedUsersViewController.h"
#include "session/AuthResponse.h"
#include "session/ConnectedUser.h"
#include "session/Role.h"
#include "session/UserManager.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>

#include <algorithm>
#include <random>
#include <vector>

namespace {

constexpr int kUsers = 1000;

// Names with accents, half of them composed and half decomposed.
QStringList generatedNames()
{
    static const QStringList first = {QStringLiteral("José"), QStringLiteral("Zoë"), QStringLiteral("Anaïs"),
                                      QStringLiteral("Sandbox"), QStringLiteral("Planner"), QStringLiteral("Renée"),
                                      QStringLiteral("Håkon"), QStringLiteral("Echo"), QStringLiteral("Çelik"),
                                      QStringLiteral("Ngozi")};
    static const QStringList last = {QStringLiteral("Müller"), QStringLiteral("West Annex"), QStringLiteral("Ødegaard"),
                                     QStringLiteral("Nuñez"), QStringLiteral("Smith"), QStringLiteral("Lefèvre"),
                                     QStringLiteral("Dvořák"), QStringLiteral("Brown")};
    QStringList names;
    for (int i = 0; i < kUsers; ++i) {
        QString name = first[i % first.size()] + QLatin1Char(' ') + last[(i / first.size()) % last.size()] +
                       QLatin1Char(' ') + QString::number(i);
        names << (i % 2 ? name.normalized(QString::NormalizationForm_D) : name.normalized(QString::NormalizationForm_C));
    }
    return names;
}

ConnectedUserList generatedUsers(const QStringList& names)
{
    ConnectedUserList users;
    users << [] {
        auto me = std::make_shared<ConnectedUser>(QStringLiteral("me"), QString(), QStringLiteral("Me"), QByteArray(), false);
        me->role()->setId(Roles::moderator);
        me->role()->setName(QStringLiteral("moderator"));
        return me;
    }();
    for (int i = 0; i < names.size(); ++i) {
        auto u = std::make_shared<ConnectedUser>(QStringLiteral("user-%1").arg(i), QString(), names[i], QByteArray(), false);
        u->role()->setId(i % 10 == 0 ? Roles::presenter : Roles::guest);
        u->role()->setName(i % 10 == 0 ? QStringLiteral("presenter") : QStringLiteral("guest"));
        users << u;
    }
    return users;
}

// Nanoseconds of one std::sort of the 1000 names (a fresh copy each time), the median of many.
double sortNanoseconds(const QStringList& names)
{
    std::vector<double> samples;
    for (int round = 0; round < 201; ++round) {
        QStringList copy = names;
        QElapsedTimer timer;
        timer.start();
        std::sort(copy.begin(), copy.end());
        samples.push_back(double(timer.nsecsElapsed()));
        benchmark::DoNotOptimize(copy);
    }
    std::nth_element(samples.begin(), samples.begin() + 100, samples.end());
    return samples[100];
}

struct Panel {
    Panel()
    {
        AuthResponse auth;
        auth.uniqueID = QStringLiteral("me");
        auth.hubVersionMajor = 3;
        auth.moderatedMode = ModeratedMode::STRICT;
        ClientDataStream::getInstance()->setAuthResponse(auth);
        users = generatedUsers(names);
        UserManager::getInstance()->privateConnectedUsersEvent(users);
        panel.resize(356, 700);
        panel.show();
        panel.reloadData();
        QApplication::processEvents();
    }
    QStringList names = generatedNames();
    ConnectedUserList users;
    ConnectedUsersViewController panel;
};

void report(benchmark::State& state, qint64 nanoseconds, double sortNs)
{
    const double perIteration = double(nanoseconds) / double(state.iterations());
    state.counters["sort_us"] = sortNs / 1000.0;
    state.counters["times_sort"] = perIteration / sortNs;
}

// One keystroke: the field's text changes and the search action filters the rows.
void BM_SearchKeystroke(benchmark::State& state)
{
    Panel p;
    const double sortNs = sortNanoseconds(p.names);
    QLineEdit* field = p.panel.connectedUsersSearchField;
    const QStringList typed = {QStringLiteral("a"), QStringLiteral("an"), QStringLiteral("ann"), QStringLiteral("an")};
    int n = 0;
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state) {
        field->setText(typed[n++ % typed.size()]);
    }
    report(state, timer.nsecsElapsed(), sortNs);
    field->clear();
}

// A users update with everybody in a new order, as the hub's list arrives and the main view reloads.
void BM_UsersUpdateReordered(benchmark::State& state)
{
    Panel p;
    const double sortNs = sortNanoseconds(p.names);
    std::mt19937 random(7);
    std::vector<ConnectedUserList> orders;
    for (int i = 0; i < 8; ++i) {
        ConnectedUserList order = p.users;
        std::shuffle(order.begin() + 1, order.end(), random);
        orders.push_back(order);
    }
    int n = 0;
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state) {
        UserManager::getInstance()->privateConnectedUsersEvent(orders[std::size_t(n++) % orders.size()]);
        p.panel.streamUsersUpdatedEvent();
        p.panel.reloadData();
    }
    report(state, timer.nsecsElapsed(), sortNs);
}

void BM_SortNames(benchmark::State& state)
{
    const QStringList names = generatedNames();
    for (auto _ : state) {
        QStringList copy = names;
        std::sort(copy.begin(), copy.end());
        benchmark::DoNotOptimize(copy);
    }
}

}  // namespace

BENCHMARK(BM_SortNames)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UsersUpdateReordered)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    UserManager::destroy();
    ClientDataStream::destroy();
    return 0;
}
