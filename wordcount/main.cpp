#include "program.h"
#include "wordcount_window.h"

int main(int argc, char **argv)
{
    return common::runProgram(argc, argv, {"Пробелица", "probelitsa"},
                              [] { return std::make_unique<wordcount::WordCountWindow>(); });
}
