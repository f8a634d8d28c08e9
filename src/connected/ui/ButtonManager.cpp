#include "connected/ui/ButtonManager.h"

#include "app/AppDelegate.h"

#include <mutex>

namespace {
std::mutex g_mutex;
std::shared_ptr<ButtonManager> g_instance;
}  // namespace

std::shared_ptr<ButtonManager> ButtonManager::getInstance()
{
    std::lock_guard lock(g_mutex);
    if (!g_instance) {
        g_instance = std::make_shared<ButtonManager>();
    }
    return g_instance;
}

void ButtonManager::destroy()
{
    std::lock_guard lock(g_mutex);
    g_instance.reset();
}

ButtonManager::ButtonManager()
{
    if (AppDelegate* app = AppDelegate::shared()) {
        for (int n = 1; n <= 8; ++n) {
            const AppDelegate::DisplayMenu menu = app->displayMenu(n);
            viewMenuItems.append(menu.view);
            presentDisplayMenuItems.append(menu.presentDisplay);
            presentAppMenuItems.append(menu.presentApp);
            selectAppMenuItems.append(menu.selectApp);
            takeOverMenuItems.append(menu.takeOver);
        }
    }
}

void ButtonManager::press(const QList<QPointer<QAbstractButton>>& buttons, qsizetype index)
{
    if (index >= 0 && index < buttons.size() && buttons[index]) {
        buttons[index]->click();
    }
}
