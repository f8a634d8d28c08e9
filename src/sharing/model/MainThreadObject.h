#pragma once

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <memory>

// Owns a QObject that lives on the main thread (a timer, a socket) from an owner that may be
// released on another thread: the object is deleted at once on its own thread, or after the
// application has gone, and otherwise handed to its thread's event loop.
struct MainThreadDeleter {
    void operator()(QObject* object) const
    {
        if (object->thread() == QThread::currentThread() || !QCoreApplication::instance()) {
            delete object;
        } else {
            object->deleteLater();
        }
    }
};

template <typename T>
using MainThreadObject = std::unique_ptr<T, MainThreadDeleter>;
