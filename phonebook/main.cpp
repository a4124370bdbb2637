#include "phonebook_window.h"
#include "program.h"
#include "session_end.h"

int main(int argc, char **argv)
{
    return common::runProgram(argc, argv, {"Абонентник", "abonentnik"}, [] {
        auto window = std::make_unique<phonebook::PhonebookWindow>();
        phonebook::closeOnSessionEnd(window.get());
        return window;
    });
}
