/*
 * Starts the polyglot window from a factory; the program's names come from thisProgram().
 */
#include "polyglot_window.h"
#include "program.h"
#include "this_program.h"

int main(int argc, char **argv)
{
    return common::runProgram(argc, argv, thisProgram(),
                              [] { return std::make_unique<lookups::PolyglotWindow>(); });
}
