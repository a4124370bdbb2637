/*
 * Starts the program, giving the runner a factory for the temperature window.
 */
#include "program.h"
#include "temperature_window.h"

int main(int argc, char **argv)
{
    return common::runProgram(argc, argv, {"температура", "temperatura"},
                              [] { return std::make_unique<temperature::TemperatureWindow>(); });
}
