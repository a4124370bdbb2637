/*
 * Starts Полиглотик with a factory, because widgets need an existing QApplication.
 */
#include "greetings_window.h"
#include "program.h"

int main(int argc, char **argv)
{
    return common::runProgram(argc, argv, {"Полиглотик", "poliglotik"},
                              [] { return std::make_unique<lookups::GreetingsWindow>(); });
}
