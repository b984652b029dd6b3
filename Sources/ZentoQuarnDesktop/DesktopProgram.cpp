#include "ZentoQuarnDesktop/DesktopProgram.hpp"

#include "Platform/AllocatorTuning.hpp"
#include "Platform/AtomicFile.hpp"
#include "Platform/BuildInfo.hpp"
#include "Platform/Bundle.hpp"
#include "Platform/DistributedNotificationCenter.hpp"
#include "Platform/InstanceLock.hpp"
#include "Platform/ProcessSignals.hpp"
#include "ZentoKit/Design/ZentoEmblemRenderer.hpp"
#include "ZentoKit/UI/ZentoQtMainThread.hpp"
#include "ZentoKit/Utilities/ZentoAppIdentity.hpp"
#include "ZentoQuarnDesktop/DesktopApplication.hpp"
#include "ZentoQuarnDesktop/DesktopOptions.hpp"
#include "ZentoQuarnRuntime/ServersInstanceLock.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zentoquarn {

namespace {

int exportIcon(int argc, char** argv, const DesktopOptions& options) {
    // No window is shown: the emblem is drawn into an image.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication application(argc, argv);
    // On the product's own ground: a white glyph alone vanishes on a light menu.
    const auto png = zentokit::ZentoEmblemRenderer::tilePngData(zentokit::ZentoAppIdentity::zentoQuarn,
                                                                DesktopApplication::palette, options.iconSize);
    if (!png) {
        std::cerr << "zentoquarn-desktop: cannot draw the icon at " << options.iconSize << " pixels\n";
        return 1;
    }
    try {
        platform::writeFileAtomically(*options.exportIcon,
                                      std::string_view(reinterpret_cast<const char*>(png->data()), png->size()));
    } catch (const std::exception& error) {
        std::cerr << "zentoquarn-desktop: " << error.what() << '\n';
        return 1;
    }
    return 0;
}

// The icon every window of the program carries, the one its desktop entry
// names: the emblem on the product's tile, at the sizes window managers,
// task bars and window switchers ask for.
QIcon applicationIcon() {
    QIcon icon;
    for (const std::int64_t side : {16, 24, 32, 48, 64, 128, 256}) {
        if (auto tile = zentokit::ZentoEmblemRenderer::renderTile(zentokit::ZentoAppIdentity::zentoQuarn,
                                                                  DesktopApplication::palette, side)) {
            icon.addPixmap(QPixmap::fromImage(*tile));
        }
    }
    return icon;
}

// Panel placement and moves need X11: on a Wayland session with XWayland the
// program runs as an X client unless the user chose a platform.
void choosePlatform() {
    const auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && *value != '\0';
    };
    if (!set("QT_QPA_PLATFORM") && set("WAYLAND_DISPLAY") && set("DISPLAY")) ::setenv("QT_QPA_PLATFORM", "xcb", 1);
}

} // namespace

int DesktopProgram::main(int argc, char** argv) {
    // Before anything reads it: the kit names this program by its display
    // name (gateway header, sign-in client, budgets, feedback), not its file.
    platform::Bundle::registerMainApplication(DesktopApplication::appName);
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const auto parsed = DesktopOptions::parse(arguments);
    if (const auto* error = std::get_if<DesktopOptions::UsageError>(&parsed)) {
        std::cerr << error->message << "\n\n" << DesktopOptions::usage();
        return 2;
    }
    const DesktopOptions& options = std::get<DesktopOptions>(parsed);
    if (options.showHelp) {
        std::cout << DesktopOptions::usage();
        return 0;
    }
    if (options.exportIcon) return exportIcon(argc, argv, options);

    // Before any thread exists, so that only the signal thread takes them.
    platform::ProcessSignals processSignals;

    // The same lock as the headless host's: one process runs the servers.
    std::optional<platform::InstanceLock> instance;
    try {
        auto acquired = ServersInstanceLock::acquire(ServersInstanceLock::desktopProgram);
        if (const auto* holder = std::get_if<platform::InstanceLock::Holder>(&acquired)) {
            if (holder->program == ServersInstanceLock::hostProgram) {
                std::cerr << ServersInstanceLock::alreadyRunningText(*holder)
                          << " Stop it before starting the desktop application.\n";
                return 1;
            }
            // The running copy brings its window to the front: the studio
            // window, or the status panel's window when it found no tray.
            platform::DistributedNotificationCenter::post(DesktopApplication::reopenNotification,
                                                          std::string(DesktopApplication::bundleIdentifier));
            std::cout << DesktopApplication::appName
                      << " is already running: its window is brought to the front (the studio window, or the status "
                         "panel's window on a desktop without a system tray)."
                      << std::endl;
            return 0;
        }
        instance.emplace(std::get<platform::InstanceLock>(std::move(acquired)));
    } catch (const std::exception& error) {
        std::cerr << "zentoquarn-desktop: " << error.what() << '\n';
        return 1;
    }
    if (auto notWritten = ServersInstanceLock::holderNotWrittenText(*instance)) {
        std::cerr << "zentoquarn-desktop: " << *notWritten << '\n';
    }

    // As the headless host opens: what runs, before the servers' lines.
    std::cout << "zentoquarn-desktop " << platform::BuildInfo::version()
              << (platform::BuildInfo::build().empty() ? std::string()
                                                       : " (build " + std::string(platform::BuildInfo::build()) + ")")
              << std::endl;
    choosePlatform();
    platform::keepFreedMemoryForReuse();
    QApplication application(argc, argv);
    QApplication::setApplicationName(DesktopApplication::appName);
    QApplication::setApplicationDisplayName(DesktopApplication::appName);
    QGuiApplication::setDesktopFileName(DesktopApplication::bundleIdentifier);
    QApplication::setWindowIcon(applicationIcon());
    zentokit::ZentoQtMainThread mainThread;

    int status = 0;
    {
        DesktopApplication desktop(application, options);
        std::atomic<bool> signalsEnded{false};
        std::mutex runMutex;
        std::condition_variable runEndedChanged;
        bool runEnded = false;
        std::thread signalThread([&] {
            while (processSignals.wait() == platform::ProcessSignals::Signal::reload) desktop.runtime().requestReload();
            signalsEnded = true;
            zentokit::ZentoQtMainThread::post([] { QApplication::quit(); });
            // One quit can be lost: the toolkit drops it while the GUI thread
            // is not in its event loop yet, and a window may refuse to close.
            // Until the loop has ended, it is told to end again, in a way no
            // window can refuse and that ends nested (modal) loops too.
            std::unique_lock lock(runMutex);
            while (!runEndedChanged.wait_for(lock, std::chrono::seconds(2), [&] { return runEnded; })) {
                zentokit::ZentoQtMainThread::post([] { QCoreApplication::exit(0); });
            }
        });
        status = desktop.run();
        {
            std::lock_guard lock(runMutex);
            runEnded = true;
        }
        runEndedChanged.notify_all();
        // Quit from the menu: the signal thread still waits and only a signal wakes it.
        if (!signalsEnded) ::kill(::getpid(), SIGTERM);
        signalThread.join();
        // The desktop goes here: the servers stop and the PHP workers end.
    }
    // Jobs posted to the GUI thread that will never run are dropped now, not
    // by the application's destructor: that deletes them while holding the
    // posted-event lock, and a job holding the last reference to an object
    // (a store adapter of a task that finished late) takes the same lock in
    // that object's destructor, so the program would never end.
    QCoreApplication::removePostedEvents(nullptr, 0);
    std::cout << "Stopped." << std::endl;
    return status;
}

} // namespace zentoquarn
