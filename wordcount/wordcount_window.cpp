#include "wordcount_window.h"

#include "announcement.h"
#include "services.h"
#include "wordcount.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>

namespace wordcount {

namespace colors = common::colors;

namespace {
constexpr common::StoredColor lightYellow = 0x00C0FFFF;
} // namespace

WordCountWindow::WordCountWindow()
    : Form({.name = "Form1",
            .caption = "Пробелица",
            .client = {60, 405, 4680, 3135},
            .back = lightYellow,
            .systemPlacesWindow = true})
{
    auto *clearButton = button("cmdОчистить", "Очистить", {7800, 4200, 2415, 1095});
    auto *countButton = button("cmdСчитать", "Считать", {7800, 2520, 2415, 1095});
    auto *exitButton = button("cmdВыход", "Выход", {7800, 720, 2415, 1095}, {.back = colors::highlight});
    sentenceBox = multiLineTextBox("txtВвод", "", {840, 2760, 3255, 1575},
                                   {.font = common::Font{"MS Sans Serif", 9.75}});
    auto *promptLabel = label("Label3", "Напечатайте предложение", {1320, 960, 2415, 1095});
    countLabel = label("lblСчетчик", "0", {840, 5040, 3255, 1095},
                       {.font = common::Font{"MS Sans Serif", 12}, .border = true, .centered = true});

    nameBoxAfter(promptLabel, sentenceBox);
    countLabel->setAccessibleDescription("Число слов");
    setTabOrder({sentenceBox, exitButton, countButton, clearButton});

    connect(clearButton, &QPushButton::clicked, this, &WordCountWindow::clearText);
    connect(countButton, &QPushButton::clicked, this, &WordCountWindow::showCount);
    connect(exitButton, &QPushButton::clicked, this, &common::endProgram);
}

// Leaves one space in the box, with the caret before it, so that the box looks empty and what
// the user types next starts at its left edge.
void WordCountWindow::clearText()
{
    sentenceBox->setPlainText(QStringLiteral(" "));
    countLabel->setText(QStringLiteral("0"));
    sentenceBox->setFocus();
    common::announce({countLabel});
}

// The raw text, because toPlainText() turns no-break spaces into spaces, which would then count.
void WordCountWindow::showCount()
{
    countLabel->setText(QString::number(countWords(sentenceBox->document()->toRawText())));
    common::announce({countLabel});
}

} // namespace wordcount
