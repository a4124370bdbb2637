/*
 * Hands the shared runner thisProgram() and a factory for the simple calculator's window.
 */
#include "program.h"
#include "simple_window.h"
#include "this_program.h"

int main(int argc, char **argv)
{
    return common::runProgram(argc, argv, thisProgram(),
                              [] { return std::make_unique<calculators::SimpleCalculator>(); });
}
