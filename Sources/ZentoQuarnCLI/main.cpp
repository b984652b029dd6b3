#include "ZentoQuarnCLI/ZentoQuarnCLI.hpp"

int main(int argc, char** argv) { return zentoquarn::ZentoQuarnCLI::main(argc, argv); }
