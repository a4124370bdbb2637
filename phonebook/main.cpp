#include "book_activation.h"
#include "book_lock.h"
#include "form.h"
#include "program.h"
#include "session_bus.h"
#include "session_end.h"
#include "this_program.h"

int main(int argc, char **argv)
{
    phonebook::catchEndSignals(); // before anything is read, so that no end signal is lost
    phonebook::setAsideDeafSessionBus(phonebook::BookActivation::answerTimeoutMs);
    phonebook::BookActivation::noteLaunch();
    return common::runProgram(argc, argv, thisProgram(), &phonebook::openPhoneBook);
}
