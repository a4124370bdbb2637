/*
 * Hands runProgram the program's names and a factory for its banner window.
 */
#include "program.h"
#include "welcome_window.h"

int main(int argc, char **argv)
{
    return common::runProgram(argc, argv, {"Реклама", "reklama"},
                              [] { return std::make_unique<welcome::WelcomeWindow>(); });
}
