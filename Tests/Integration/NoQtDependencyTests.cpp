#include <string>

#include <gtest/gtest.h>

#include "Support/TestSupport.hpp"

namespace {

// The command line and the headless host run on servers without a desktop:
// they load only what the link check's allow-list names, and so no Qt
// library nor one of the desktop services' libraries (the keyring through
// GLib, OCR and its image codecs, X11), directly or through another library.
// ldd lists every library the loader maps, not only the programs' own
// DT_NEEDED entries. A Release build checks its programs alike as it links
// them.
TEST(NoQtDependencyTests, CommandLineAndHostLoadNoDesktopLibrary) {
    for (const char* program : {ZENTO_CLI_PATH, ZENTO_HOST_PATH}) {
        SCOPED_TRACE(program);
        const zentotest::ProgramResult result = zentotest::runProgram("ldd", {program});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_NE(result.out.find("libc.so"), std::string::npos) << result.out;
        EXPECT_EQ(result.out.find("libQt6"), std::string::npos) << result.out;
        for (const char* library : {"libsecret-1", "libglib-2.0", "libgio-2.0", "libgobject-2.0", "libgmodule-2.0",
                                    "libtesseract", "liblept", "libarchive", "libgomp", "libpng", "libjpeg",
                                    "libtiff", "libwebp", "libgif", "libopenjp2", "libxcb", "libX11"}) {
            EXPECT_EQ(result.out.find(std::string("\t") + library), std::string::npos) << library << " in\n"
                                                                                         << result.out;
        }
        const zentotest::ProgramResult check = zentotest::runProgram(
            ZENTO_CMAKE_COMMAND, {"-DPROGRAM=" + std::string(program), "-P", ZENTO_HEADLESS_LINK_CHECK});
        EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    }
}

} // namespace
