#include "book_activation.h"
#include "book_lock.h"
#include "form.h"
#include "program.h"
#include "this_program.h"

int main(int argc, char **argv)
{
    phonebook::BookActivation::noteLaunch();
    return common::runProgram(argc, argv, thisProgram(), &phonebook::openPhoneBook);
}
