#pragma once

namespace zentoquarn {

// The `zentoquarn-desktop` program: one copy per user, the servers on a
// thread of their own, the tray icon and the views on the GUI thread;
// SIGHUP reloads, SIGINT and SIGTERM (like Quit) stop the servers and exit.
struct DesktopProgram {
    static int main(int argc, char** argv);
};

} // namespace zentoquarn
