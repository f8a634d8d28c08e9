#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace platform {

// Holder of the one shared instance of a class, behind the class's getInstance/destroy: created on
// first use, dropped on request, safe from any thread. A dropped instance is released after the
// holder's lock, so its destructor may use the holder again; whoever still holds the old instance
// keeps it until they let go.
//
//     namespace { platform::SharedInstance<UserManager> g_instance; }
//     std::shared_ptr<UserManager> UserManager::getInstance() { return g_instance.get(); }
//     void UserManager::destroy() { g_instance.reset(); }
template <typename T>
class SharedInstance {
public:
    constexpr SharedInstance() = default;
    SharedInstance(const SharedInstance&) = delete;
    SharedInstance& operator=(const SharedInstance&) = delete;

    // The instance, made by `make` when there is none. `make` runs under the holder's lock, so two
    // threads never make two instances; it must not call back into this holder.
    template <typename Make>
    std::shared_ptr<T> get(Make&& make)
    {
        std::lock_guard lock(m_mutex);
        if (!m_instance) {
            m_instance = std::forward<Make>(make)();
        }
        return m_instance;
    }
    std::shared_ptr<T> get()
    {
        return get([] { return std::make_shared<T>(); });
    }

    // The instance if there is one; never makes one.
    std::shared_ptr<T> current() const
    {
        std::lock_guard lock(m_mutex);
        return m_instance;
    }

    // Puts `next` in place (null: none) and hands back the previous instance.
    std::shared_ptr<T> exchange(std::shared_ptr<T> next)
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_instance, std::move(next));
    }

    // Drops the instance; the next get() makes a fresh one.
    void reset()
    {
        const std::shared_ptr<T> dropped = exchange(nullptr);  // released after the lock
    }

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<T> m_instance;
};

}  // namespace platform
