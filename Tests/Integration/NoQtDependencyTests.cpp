#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "Support/TestSupport.hpp"

namespace {

// The command line and the headless host run on servers without a desktop:
// neither may load a Qt library, nor one of the desktop services' libraries
// (the keyring through GLib, OCR and its image codecs, X11), directly or
// through another library. ldd lists every library the loader maps, not
// only the programs' own DT_NEEDED entries. A Release build checks its
// programs alike as it links them.
TEST(NoQtDependencyTests, CommandLineAndHostLoadNoDesktopLibrary) {
    for (const char* program : {ZENTO_CLI_PATH, ZENTO_HOST_PATH}) {
        SCOPED_TRACE(program);
        const zentotest::ProgramResult result = zentotest::runProgram("ldd", {program});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_NE(result.out.find("libc.so"), std::string::npos) << result.out;
        EXPECT_EQ(result.out.find("libQt6"), std::string::npos) << result.out;
        std::istringstream desktopOnly(ZENTO_DESKTOP_ONLY_LIBRARIES);
        for (std::string library; desktopOnly >> library;) {
            EXPECT_EQ(result.out.find("\t" + library), std::string::npos) << library << " in\n" << result.out;
        }
    }
}

} // namespace
