#pragma once

#include "form.h"

class QLabel;
class QPlainTextEdit;

namespace wordcount {

// Пробелица: a text box, the word count below it and the buttons to count, clear and leave.
class WordCountWindow : public common::Form {
    Q_OBJECT
public:
    WordCountWindow();

private:
    void clearText();
    void showCount();

    QPlainTextEdit *sentenceBox;
    QLabel *countLabel;
};

} // namespace wordcount
