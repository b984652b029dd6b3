#include "ZentoKitUI/Support/UiTestSupport.hpp"

int main(int argc, char** argv) {
    zentotest::runUnderXvfbWhenNoDisplay(argc, argv);
    return zentotest::runUiTests(argc, argv);
}
