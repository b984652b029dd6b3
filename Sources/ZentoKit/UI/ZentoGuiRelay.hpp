#pragma once

#include <functional>
#include <memory>
#include <mutex>

class QObject;

namespace zentokit {

// Carries calls from any thread to a QObject's thread, for as long as the
// object wants them. Hold it in a std::shared_ptr captured by the foreign
// callback (a notification observer, an executor wake-up); the object calls
// `detach` in its destructor, after which nothing more reaches it. A call
// queued just before `detach` is discarded by Qt with the object's events.
class ZentoGuiRelay {
public:
    explicit ZentoGuiRelay(QObject* target) : target_(target) {}

    static std::shared_ptr<ZentoGuiRelay> make(QObject* target) { return std::make_shared<ZentoGuiRelay>(target); }

    // Queues `call` on the target's thread; nothing once detached.
    void post(std::function<void()> call);
    void detach();

private:
    std::mutex mutex_;
    QObject* target_;
};

} // namespace zentokit
