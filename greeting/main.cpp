/*
 * Hands runProgram a factory, since no widget may exist before the QApplication.
 */
#include "greeting_window.h"
#include "program.h"

int main(int argc, char **argv)
{
    return common::runProgram(argc, argv, {"привет", "privet"},
                              [] { return std::make_unique<greeting::GreetingWindow>(); });
}
