#include "wordcount_window.h"

#include "services.h"
#include "wordcount.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>

namespace wordcount {

namespace colors = common::colors;

WordCountWindow::WordCountWindow()
    : Form({.name = "Form1",
            .caption = "Пробелица",
            .client = {60, 405, 4680, 3135},
            .back = 0x00C0FFFF,
            .systemPlacesWindow = true})
{
    auto *cmdClear = button("cmdОчистить", "Очистить", {7800, 4200, 2415, 1095});
    auto *cmdCount = button("cmdСчитать", "Считать", {7800, 2520, 2415, 1095});
    auto *cmdExit = button("cmdВыход", "Выход", {7800, 720, 2415, 1095}, {.back = colors::highlight});
    txtInput = multiLineTextBox("txtВвод", "", {840, 2760, 3255, 1575},
                                {.font = common::Font{"MS Sans Serif", 9.75}});
    auto *label3 = label("Label3", "Напечатайте предложение", {1320, 960, 2415, 1095});
    lblCounter = label("lblСчетчик", "0", {840, 5040, 3255, 1095},
                       {.font = common::Font{"MS Sans Serif", 12}, .border = true, .centered = true});

    nameBoxAfter(label3, txtInput);
    lblCounter->setAccessibleName("Число пробелов");
    setTabOrder({txtInput, cmdExit, cmdCount, cmdClear});

    connect(cmdClear, &QPushButton::clicked, this, &WordCountWindow::onCmdClearClick);
    connect(cmdCount, &QPushButton::clicked, this, &WordCountWindow::onCmdCountClick);
    connect(cmdExit, &QPushButton::clicked, this, &WordCountWindow::onCmdExitClick);
}

// Leaves one space in the box, with the caret before it, so that the box looks empty and what
// the user types next starts at its left edge.
void WordCountWindow::onCmdClearClick()
{
    txtInput->setPlainText(QStringLiteral(" "));
    lblCounter->setText(QStringLiteral("0"));
    txtInput->setFocus();
}

// The raw text, because toPlainText() turns no-break spaces into spaces, which would then count.
void WordCountWindow::onCmdCountClick()
{
    lblCounter->setText(QString::number(countWords(txtInput->document()->toRawText())));
}

void WordCountWindow::onCmdExitClick() { common::endProgram(); }

} // namespace wordcount
