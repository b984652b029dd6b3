#include "ZentoKit/System/Desktop/ZentoGlobalHotkeyManager.hpp"

#include "Platform/Desktop/GlobalShortcuts.hpp"
#include "Platform/MainExecutor.hpp"
#include "Platform/X11KeyMapping.hpp"

#include <limits>

namespace zentokit {

ZentoGlobalHotkeyManager::ZentoGlobalHotkeyManager()
    : handlers_(std::make_shared<Handlers>()),
      grabs_(platform::GlobalShortcuts::connect([this](std::uint32_t id) { dispatch(kSignature, id); })) {}

ZentoGlobalHotkeyManager::~ZentoGlobalHotkeyManager() {
    // Stops the reader before anything it could call goes away.
    grabs_.reset();
}

std::optional<std::uint32_t> ZentoGlobalHotkeyManager::registerHotkey(const ZentoHotkeyDescriptor& descriptor,
                                                                      Action action, Registered onResult) {
    // The last id is never handed out, so the counter cannot wrap to reuse ids.
    if (nextID_ == std::numeric_limits<std::uint32_t>::max()) {
        return std::nullopt;
    }
    const std::uint32_t id = nextID_++;
    auto keysym = platform::X11KeyMapping::keysymForVirtualKeyCode(descriptor.keyCode);
    auto modifiers = platform::X11KeyMapping::modifiersForCarbonModifiers(descriptor.carbonModifiers);
    if (!grabs_ || !keysym || !modifiers) {
        return std::nullopt;
    }
    {
        // Stored first: a press may arrive as soon as the grab is taken.
        std::lock_guard lock(handlers_->mutex);
        handlers_->actions[id] = std::move(action);
    }
    // The outcome goes to the main executor, where the host lives; nothing
    // reaches a manager that is gone.
    auto report = [weakHandlers = std::weak_ptr<Handlers>(handlers_), id, onResult](bool registered) {
        platform::MainExecutor::shared().post([weakHandlers, id, onResult, registered] {
            auto handlers = weakHandlers.lock();
            if (!handlers) {
                return;
            }
            if (!registered) {
                std::lock_guard lock(handlers->mutex);
                handlers->actions.erase(id);
            }
            if (onResult) {
                onResult(id, registered);
            }
        });
    };
    switch (grabs_->startGrab(id, *keysym, *modifiers, report)) {
    case platform::GlobalShortcuts::GrabStart::refused: {
        std::lock_guard lock(handlers_->mutex);
        handlers_->actions.erase(id);
        return std::nullopt;
    }
    case platform::GlobalShortcuts::GrabStart::taken:
        report(true);
        break;
    case platform::GlobalShortcuts::GrabStart::pending:
        break;
    }
    return id;
}

void ZentoGlobalHotkeyManager::unregister(std::uint32_t id) {
    if (grabs_) {
        grabs_->ungrab(id);
    }
    std::lock_guard lock(handlers_->mutex);
    handlers_->actions.erase(id);
}

void ZentoGlobalHotkeyManager::unregisterAll() {
    if (grabs_) {
        grabs_->ungrabAll();
    }
    std::lock_guard lock(handlers_->mutex);
    handlers_->actions.clear();
}

int ZentoGlobalHotkeyManager::dispatch(std::uint32_t signature, std::uint32_t id) {
    if (signature != kSignature) {
        return kEventNotHandled;
    }
    platform::MainExecutor::shared().post([weakHandlers = std::weak_ptr<Handlers>(handlers_), id] {
        auto handlers = weakHandlers.lock();
        if (!handlers) {
            return; // the manager is gone
        }
        Action action;
        {
            std::lock_guard lock(handlers->mutex);
            auto it = handlers->actions.find(id);
            if (it == handlers->actions.end()) {
                return; // unregistered since the press
            }
            action = it->second;
        }
        action();
    });
    return kHandled;
}

} // namespace zentokit
