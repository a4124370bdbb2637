/*
 * Hands runProgram a factory for the clock's window and returns its result.
 */
#include "clock_window.h"
#include "program.h"

int main(int argc, char **argv)
{
    return common::runProgram(argc, argv, {"часы", "chasy"},
                              [] { return std::make_unique<clockface::ClockWindow>(); });
}
