// The module's parts linked into a program that holds Qt Gui anyway (the fuzz
// target): handed over as the program starts, nothing opened. Every program
// that links this file's library asks the linker for its one symbol
// (cli/CMakeLists.txt).
#include "cli/module.h"

extern "C" const bool kamojira_linked_module =
    (cli::UseLinkedModule(kamojira_convert_module(cli::kModuleInterface)), true);
