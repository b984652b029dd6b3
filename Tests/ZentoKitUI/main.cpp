#include "ZentoKitUI/Support/UiTestSupport.hpp"

int main(int argc, char** argv) { return zentotest::runUiTests(argc, argv); }
