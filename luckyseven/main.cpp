/*
 * Hands runProgram() the program's names and a factory for its window.
 */
#include "luckyseven_window.h"
#include "program.h"

int main(int argc, char **argv)
{
    return common::runProgram(argc, argv, {"Вращать", "vrashchat"},
                              [] { return std::make_unique<luckyseven::LuckySevenWindow>(); });
}
