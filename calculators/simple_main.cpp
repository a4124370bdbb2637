#include "program.h"
#include "simple_window.h"

int main(int argc, char **argv)
{
    return common::runProgram(argc, argv, {"Арифмушка", "arifmushka"},
                              [] { return std::make_unique<calculators::SimpleCalculator>(); });
}
