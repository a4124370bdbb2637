/*
 * Hands runProgram the identity from thisProgram() and a factory for the window.
 */
#include "program.h"
#include "this_program.h"
#include "wordcount_window.h"

int main(int argc, char **argv)
{
    return common::runProgram(argc, argv, thisProgram(),
                              [] { return std::make_unique<wordcount::WordCountWindow>(); });
}
