#include "plugins/PluginManager.h"
#include "platform/SharedInstance.h"

#include "logging/Message.h"

namespace {

platform::SharedInstance<PluginManager> g_instance;

const QString kClass = QStringLiteral("PluginManager");

// Texts are the same when they are canonically equivalent (composed and decomposed accents alike).
bool sameText(const QString& a, const QString& b)
{
    return a == b || a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

bool samePlugin(const PluginInfo& a, const PluginInfo& b)
{
    return sameText(a.pluginId, b.pluginId) && sameText(a.pluginName, b.pluginName);
}

}  // namespace

PluginManager::PluginManager()
{
    Message::debug(0, kClass, QStringLiteral("Instantiating PluginManager"));
}

std::shared_ptr<PluginManager> PluginManager::getInstance()
{
    return g_instance.get([] { return std::shared_ptr<PluginManager>(new PluginManager()); });
}

void PluginManager::destroy()
{
    Message::stackTrace(kClass, QStringLiteral("destroy"));
    g_instance.reset();
}

QList<std::shared_ptr<const PluginUI>> PluginManager::plugins() const
{
    std::lock_guard lock(m_mutex);
    return m_plugins;
}

void PluginManager::privatePluginUIUpdatedEvent(const std::shared_ptr<const PluginUI>& ui)
{
    Message::stackTrace(kClass, QStringLiteral("privatePLuginUIUpdatedEvent"));
    if (!ui) {
        return;
    }
    std::lock_guard lock(m_mutex);
    bool matched = false;
    for (auto& entry : m_plugins) {
        if (samePlugin(entry->pluginInfo, ui->pluginInfo)) {
            entry = ui;
            matched = true;
        }
    }
    if (!matched) {
        m_plugins.append(ui);
    }
}

bool PluginManager::moveToEnd(const std::shared_ptr<const PluginUI>& ui)
{
    if (!ui) {
        return false;
    }
    std::lock_guard lock(m_mutex);
    const qsizetype before = m_plugins.size();
    m_plugins.removeIf([&](const std::shared_ptr<const PluginUI>& entry) {
        return entry && samePlugin(entry->pluginInfo, ui->pluginInfo);
    });
    if (m_plugins.size() == before) {
        return false;
    }
    m_plugins.append(ui);
    return true;
}
