/*
 * Launches an AppDelegate subclass as main() does, for offscreen tests, with a fake audio layer
 * installed as the framework's instance. SetUp clears the logger and defaults and makes fresh
 * recorders. launch() builds the delegate, runs both launch callbacks, and only then attaches the
 * alert handler and the line consumer. TearDown unwinds in a fixed order: the scripted responder,
 * the window singletons, the delegate, the working folder, the audio instance, and finally the
 * defaults.
 */
#pragma once

// A launched shell for offscreen tests: an AppDelegate with its own defaults, a disconnected
// login bus and a recording logger; everything the launch made is dropped afterwards.
#include "app/AboutWindowController.h"
#include "app/AppDelegate.h"
#include "app/PreferencesWindowController.h"
#include "app/PrimaryWindowController.h"
#include "logging/DebugFileWriterService.h"
#include "logging/Message.h"
#include "logging/ui/DebugWindowController.h"
#include "platform/UserDefaults.h"
#include "platform/WorkingFolder.h"
#include "platform/audio/Ace.h"
#include "support/TestEnvironment.h"
#include "ui/ConfirmationModal.h"

#include <gtest/gtest.h>

#include <QDBusConnection>

#include <memory>

// An audio layer that offers what the test says and records installs.
class FakeAce : public platform::audio::AceFramework {
public:
    std::optional<QString> installed;
    std::optional<QString> installable;
    std::optional<QString> installError;
    int installs = 0;
    std::optional<QString> getInstalledVersion() override { return installed; }
    std::optional<QString> getInstallableVersion() override { return installable; }
    // Counts every call. On success it moves the offered version into installed and stops offering
    // it: with installed "1.0" and installable "2.0", one call leaves installed "2.0" and nothing
    // offered, and a second call empties installed.
    bool install(std::optional<QString>& error) override
    {
        ++installs;
        // Overwrites the caller's error on each call, with nothing when the install succeeds.
        error = installError;
        if (!installError) {
            installed = installable;
            installable.reset();
        }
        return !installError;
    }
    // Uninstall always succeeds, and both device creators always return no device.
    bool uninstall(std::optional<QString>&) override { return true; }
    std::optional<QString> createSystemDevice(const std::optional<QVariantMap>&, std::optional<QString>&) override
    {
        return std::nullopt;
    }
    std::optional<QString> createApplicationDevice(const QString&, const std::optional<QVariantMap>&,
                                                   std::optional<QString>&) override
    {
        return std::nullopt;
    }
    void deleteDevice(const QString&) override {}
    void deleteAllDevices() override {}
};

// Counts lookup-server discoveries instead of running one.
class CountingAppDelegate : public AppDelegate {
public:
    using AppDelegate::AppDelegate;
    int discoveries = 0;
    QStringList links;
    // Discovery only counts, and links are kept in the order they arrive.
    void findEnterpriseServer() override { ++discoveries; }
    void handleURLEvent(const QString& link) override { links.append(link); }
};

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::resetLoggerAndDefaults();
        ace = std::make_shared<FakeAce>();
        platform::audio::AceFramework::setInstance(ace);
        lines = std::make_shared<testsupport::RecordingConsumer>();
        alerts = std::make_shared<testsupport::RecordingHandler>();
    }

    void TearDown() override
    {
        // Clears any scripted modal answer so it cannot reach the next test.
        ConfirmationModal::setResponder({});
        PrimaryWindowController::destroy();
        PreferencesWindowController::destroy();
        AboutWindowController::destroy();
        DebugFileWriterService::destroy();
        DebugWindowController::destroy();
        app.reset();
        platform::WorkingFolder::remove();
        platform::audio::AceFramework::setInstance({});
        testsupport::resetLoggerAndDefaults();
    }

    static AppDelegate::LaunchEnvironment environment(QStringList arguments = {QStringLiteral("zorvoplexa")},
                                                      QString path = QStringLiteral("/usr/bin/zorvoplexa"))
    {
        // The bus factory names a connection nothing ever opened, so the delegate gets a bus that
        // is not connected.
        return {std::move(arguments), std::move(path),
                [] { return QDBusConnection(QStringLiteral("no-login-manager-here")); }};
    }

    // Launches like main() does, then catches the logger and the alerts.
    CountingAppDelegate& launch(AppDelegate::LaunchEnvironment env = environment())
    {
        // Drops any primary window left by an earlier launch in the same test, so this launch
        // makes its own.
        PrimaryWindowController::destroy();
        app = std::make_unique<CountingAppDelegate>(std::move(env));
        app->applicationWillFinishLaunching();
        app->applicationDidFinishLaunching();
        Message::setUiHandler(alerts);
        Message::registerConsumer(lines);
        return *app;
    }

    // Call only after launch(), which creates the shared window this dereferences.
    PrimaryWindowController& window() { return *PrimaryWindowController::sharedPrimaryWindowController(); }

    static platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }

    std::shared_ptr<FakeAce> ace;
    std::shared_ptr<testsupport::RecordingConsumer> lines;
    std::shared_ptr<testsupport::RecordingHandler> alerts;
    std::unique_ptr<CountingAppDelegate> app;
};
