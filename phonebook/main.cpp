#include "phonebook_window.h"
#include "program.h"
#include "session_end.h"
#include "this_program.h"

int main(int argc, char **argv)
{
    return common::runProgram(argc, argv, thisProgram(), [] {
        auto window = std::make_unique<phonebook::PhonebookWindow>();
        phonebook::closeOnSessionEnd(window.get());
        return window;
    });
}
