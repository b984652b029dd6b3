#include <string>

#include <gtest/gtest.h>

#include "Support/TestSupport.hpp"

namespace {

// The command line and the headless host run on servers without a desktop:
// neither may load a Qt library, directly or through another library.
TEST(NoQtDependencyTests, CommandLineAndHostLinkNoQt) {
    for (const char* program : {ZENTO_CLI_PATH, ZENTO_HOST_PATH}) {
        SCOPED_TRACE(program);
        const zentotest::ProgramResult result = zentotest::runProgram("ldd", {program});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_NE(result.out.find("libc.so"), std::string::npos) << result.out;
        EXPECT_EQ(result.out.find("libQt6"), std::string::npos) << result.out;
    }
}

} // namespace
