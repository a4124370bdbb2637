/*
 * Hands the shared runner this program's two names and a factory for its window.
 */
#include "advanced_window.h"
#include "program.h"

int main(int argc, char **argv)
{
    return common::runProgram(argc, argv, {"Арифмикон", "arifmikon"},
                              [] { return std::make_unique<calculators::AdvancedCalculator>(); });
}
