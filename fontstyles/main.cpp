/*
 * Hands common::runProgram the program's names and a function that makes its window.
 */
#include "fontstyles_window.h"
#include "program.h"

int main(int argc, char **argv)
{
    return common::runProgram(argc, argv, {"Начертайка", "nachertaika"},
                              [] { return std::make_unique<fontstyles::FontStyleWindow>(); });
}
