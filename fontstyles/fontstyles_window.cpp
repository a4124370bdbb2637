#include "fontstyles_window.h"

#include "services.h"

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

namespace fontstyles {

namespace colors = common::colors;

FontStyleWindow::FontStyleWindow()
    : Form({.name = "Form1",
            .caption = "Начертайка",
            .client = {60, 405, 4680, 3135},
            .back = colors::applicationWorkspace,
            .systemPlacesWindow = true})
{
    auto *exit = button("cmdВыход", "Выход", {7920, 840, 1815, 1215}); // its red is not drawn
    auto *italic =
        checkBox("chkКурсив", "Italic", {1320, 6600, 2535, 975},
                 {.back = colors::red, .font = common::Font{.face = "MS Sans Serif", .italic = true}});
    auto *bold = checkBox("chkЖирный", "Bold", {1320, 5040, 2535, 975},
                          {.back = colors::red, .font = common::Font{.face = "MS Sans Serif", .bold = true}});
    text = multiLineTextBox("txtТекст", "", {2880, 2880, 3495, 1695},
                            {.font = common::Font{"Times New Roman", 12}});
    auto *prompt = label("Label1", "Введите текст", {3360, 1440, 2535, 975});

    nameBoxAfter(prompt, text);
    setTabOrder({text, bold, italic, exit});

    // stateChanged comes after the value has changed, by mouse, Space or a program alike.
    connect(bold, &QCheckBox::stateChanged, this, &FontStyleWindow::onBoldClick);
    connect(italic, &QCheckBox::stateChanged, this, &FontStyleWindow::onItalicClick);
    connect(exit, &QPushButton::clicked, this, &common::endProgram);
}

void FontStyleWindow::onBoldClick(int value) { setTextAttribute(&QFont::setBold, value); }

void FontStyleWindow::onItalicClick(int value) { setTextAttribute(&QFont::setItalic, value); }

// Only a checked box switches the attribute on; unchecked and the grey state both switch it off.
void FontStyleWindow::setTextAttribute(void (QFont::*setAttribute)(bool), int value)
{
    QFont font = text->font();
    (font.*setAttribute)(value == Qt::Checked);
    text->setFont(font);
}

} // namespace fontstyles
