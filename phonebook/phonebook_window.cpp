#include "phonebook_window.h"

#include "services.h"

#include <QLabel>
#include <QPushButton>

namespace phonebook {

using common::Font;

namespace {
const Font buttonFont{"MS Sans Serif", 13.5, true};
const Font bannerFont{"Comic Sans MS", 20.25, true};
constexpr common::StoredColor paleCyan = 0x00FFFFC0;

QString unreadMessage(const DataFile &file)
{
    return QStringLiteral("Не удалось прочитать файл «%1»: %2.\nЭтот файл не будет перезаписан.")
        .arg(file.path, file.readError);
}
} // namespace

PhonebookWindow::PhonebookWindow(const QString &folder, FaultInjector saveFault)
    : Form(
        {.name = "Form1", .caption = "Абонентник ", .client = {2280, 1605, 7500, 5640}, .back = 0x00FFC0FF}),
      book_{.folder = folder}, saveFault_(std::move(saveFault))
{
    const common::ControlLook buttonLook{.back = paleCyan, .font = buttonFont, .graphical = true};

    auto *exit = button("Command5", "Выход", {5880, 5040, 1455, 495}, buttonLook);
    text2 = textBox("Text2", "Введите номер абоенета", {4920, 1320, 2295, 285},
                    {.toolTip = "Здесь должен быть номер абонента"});
    list2 = listBox("List2", {3840, 2040, 2295, 1815});
    auto *remove = button("Command2", "Удалить", {2880, 4080, 1935, 615}, buttonLook);
    text1 = textBox("Text1", "Введите имя абонента", {120, 1320, 2415, 285},
                    {.toolTip = "Здесь должно быть имя абонента"});
    list1 = listBox("List1", {1440, 2040, 2415, 1815});
    auto *add = button("Command1", "Добавить", {2880, 1200, 1815, 615}, buttonLook);
    label("Label1", "А б о н е н т н и к", {240, 120, 6975, 735},
          {.back = paleCyan, .fore = common::colors::black, .font = bannerFont, .centered = true});

    setTabOrder({add, list1, text1, remove, list2, text2, exit});

    connect(add, &QPushButton::clicked, this, &PhonebookWindow::onCommand1Click);
    connect(remove, &QPushButton::clicked, this, &PhonebookWindow::onCommand2Click);
    connect(exit, &QPushButton::clicked, this, &PhonebookWindow::onCommand5Click);
    connect(text1, &common::TextBox::click, this, &PhonebookWindow::onText1Click);
    connect(text2, &common::TextBox::click, this, &PhonebookWindow::onText2Click);
    connect(list1, &common::ListBox::click, this, &PhonebookWindow::onList1Click);
    connect(list2, &common::ListBox::click, this, &PhonebookWindow::onList2Click);
}

void PhonebookWindow::onLoad()
{
    book_ = readPhoneBook(book_.folder);
    list1->addItems(book_.names.lines);
    list2->addItems(book_.numbers.lines);
    // From here on the lists hold the entries.
    book_.names.lines.clear();
    book_.numbers.lines.clear();
    reportUnreadFiles();
}

bool PhonebookWindow::onUnload()
{
    reportUnreadFiles();
    const std::optional<SaveFailure> failure =
        savePhoneBook(book_, list1->items(), list2->items(), saveFault_);
    if (!failure)
        return true;
    return common::askYesNo(
        QStringLiteral("Не удалось сохранить файл «%1»: %2.\nЗакрыть программу без сохранения?")
            .arg(failure->path, failure->reason));
}

void PhonebookWindow::onCommand1Click()
{
    list1->addItem(text1->text());
    list2->addItem(text2->text());
}

// Removes the selected entry from both lists; with lists of different lengths only one of them
// may have an item at the selected position.
void PhonebookWindow::onCommand2Click()
{
    const int position = std::max(list1->listIndex(), list2->listIndex());
    if (position < 0)
        return;
    list1->removeItem(position);
    list2->removeItem(position);
}

void PhonebookWindow::onCommand5Click() { close(); }

void PhonebookWindow::onText1Click() { text1->clear(); }

void PhonebookWindow::onText2Click() { text2->clear(); }

void PhonebookWindow::onList1Click() { list2->setListIndex(list1->listIndex()); }

void PhonebookWindow::onList2Click() { list1->setListIndex(list2->listIndex()); }

void PhonebookWindow::reportUnreadFiles()
{
    for (const DataFile *file : {&book_.names, &book_.numbers})
        if (!file->replaceable())
            common::messageBox(unreadMessage(*file));
}

} // namespace phonebook
