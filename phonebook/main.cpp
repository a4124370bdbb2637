#include "book_activation.h"
#include "form.h"
#include "open_book.h"
#include "program.h"
#include "session_bus.h"
#include "session_end.h"
#include "this_program.h"

int main(int argc, char **argv)
{
    common::catchEndSignals(); // before the bus is asked, so that an end signal cuts that short
    phonebook::setAsideDeafSessionBus(phonebook::BookActivation::answerTimeoutMs);
    phonebook::BookActivation::noteLaunch();
    return common::runProgram(argc, argv, thisProgram(), &phonebook::openPhoneBook);
}
