/*
 * Runs the program with a factory that builds its solver window.
 */
#include "program.h"
#include "solver_window.h"

int main(int argc, char **argv)
{
    return common::runProgram(argc, argv, {"Решение", "reshenie"},
                              [] { return std::make_unique<quadratic::SolverWindow>(); });
}
