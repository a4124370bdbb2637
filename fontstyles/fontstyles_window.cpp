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
    auto *exitButton = button("cmdВыход", "Выход", {7920, 840, 1815, 1215}); // its red is not drawn
    auto *italicBox =
        checkBox("chkКурсив", "Italic", {1320, 6600, 2535, 975},
                 {.back = colors::red, .font = common::Font{.face = "MS Sans Serif", .italic = true}});
    auto *boldBox =
        checkBox("chkЖирный", "Bold", {1320, 5040, 2535, 975},
                 {.back = colors::red, .font = common::Font{.face = "MS Sans Serif", .bold = true}});
    sampleBox = multiLineTextBox("txtТекст", "", {2880, 2880, 3495, 1695},
                                 {.font = common::Font{"Times New Roman", 12}});
    auto *promptLabel = label("Label1", "Введите текст", {3360, 1440, 2535, 975});

    nameBoxAfter(promptLabel, sampleBox);
    // The captions are what the user sees and says; their meaning follows them.
    boldBox->setAccessibleDescription("полужирный шрифт");
    italicBox->setAccessibleDescription("курсивный шрифт");
    setTabOrder({sampleBox, boldBox, italicBox, exitButton});

    // The state comes after the value has changed, by mouse, Space or a program alike. Qt 6.7
    // renamed the signal, which then carries the state's own type (still an int to the handler).
#if QT_VERSION >= QT_VERSION_CHECK(6, 7, 0)
    constexpr auto stateChanged = &QCheckBox::checkStateChanged;
#else
    constexpr auto stateChanged = &QCheckBox::stateChanged;
#endif
    connect(boldBox, stateChanged, this, &FontStyleWindow::applyBold);
    connect(italicBox, stateChanged, this, &FontStyleWindow::applyItalic);
    connect(exitButton, &QPushButton::clicked, this, &common::endProgram);
}

void FontStyleWindow::applyBold(int value) { setTextAttribute(&QFont::setBold, value); }

void FontStyleWindow::applyItalic(int value) { setTextAttribute(&QFont::setItalic, value); }

// Only a checked box switches the attribute on; unchecked and the grey state both switch it off.
void FontStyleWindow::setTextAttribute(void (QFont::*setAttribute)(bool), int value)
{
    QFont font = sampleBox->font();
    (font.*setAttribute)(value == Qt::Checked);
    sampleBox->setFont(font);
}

} // namespace fontstyles
