#include "ZentoQuarnHost/ZentoQuarnHost.hpp"

int main(int argc, char** argv) { return zentoquarn::ZentoQuarnHost::main(argc, argv); }
