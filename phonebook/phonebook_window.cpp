#include "phonebook_window.h"

#include "announcement.h"
#include "services.h"

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QPushButton>

#include <mutex>

namespace phonebook {

using common::Font;

namespace {
const Font buttonFont{"MS Sans Serif", 13.5, true};
const Font bannerFont{"Comic Sans MS", 20.25, true};
constexpr common::StoredColor pink = 0x00FFC0FF;

QList<const DataFile *> unreadFiles(const PhoneBook &book)
{
    QList<const DataFile *> files;
    for (const DataFile *file : {&book.names, &book.numbers})
        if (!file->readable())
            files.append(file);
    return files;
}

QString quoted(const QStringList &paths)
{
    QStringList parts;
    for (const QString &path : paths)
        parts << QStringLiteral("«%1»").arg(path);
    return parts.join(QStringLiteral(" и "));
}
} // namespace

// A save of a copy of the book on the worker thread: what it started from and what came of it.
// The window it reports to is cleared under the mutex when the window stops waiting for it.
struct PhonebookWindow::SaveJob {
    PhoneBook book;
    common::PackedLines names;
    common::PackedLines numbers;
    quint64 edits = 0;
    bool background = false;
    bool changedOutside = false;
    std::optional<SaveFailure> failure{};
    std::mutex mutex{};
    PhonebookWindow *window = nullptr;
};

PhonebookWindow::PhonebookWindow(const QString &folder, FaultInjector saveFault)
    : Form({.name = "Form1", .caption = "Абонентник ", .client = {2280, 1605, 7500, 5640}, .back = pink}),
      book_{.folder = folder}, saveFault_(std::move(saveFault))
{
    const common::ControlLook buttonLook{
        .back = common::colors::paleCyan, .font = buttonFont, .graphical = true};

    auto *exitButton = button("Command5", "Выход", {5880, 5040, 1455, 495}, buttonLook);
    // "абоенета" is the box's own spelling: keep it.
    numberBox = textBox("Text2", "Введите номер абоенета", {4920, 1320, 2295, 285},
                        {.toolTip = "Здесь должен быть номер абонента"});
    numbersList = listBox("List2", {3840, 2040, 2295, 1815});
    auto *deleteButton = button("Command2", "Удалить", {2880, 4080, 1935, 615}, buttonLook);
    nameBox = textBox("Text1", "Введите имя абонента", {120, 1320, 2415, 285},
                      {.toolTip = "Здесь должно быть имя абонента"});
    namesList = listBox("List1", {1440, 2040, 2415, 1815});
    auto *addButton = button("Command1", "Добавить", {2880, 1200, 1815, 615}, buttonLook);
    QLabel *heading = label("Label1", "А б о н е н т н и к", {240, 120, 6975, 735},
                            {.back = common::colors::paleCyan,
                             .fore = common::colors::black,
                             .font = bannerFont,
                             .centered = true});

    // What a screen reader says: the heading as the word it spells, the rest by their role.
    heading->setAccessibleName(QStringLiteral("Абонентник"));
    nameBox->setAccessibleName(QStringLiteral("Имя абонента"));
    numberBox->setAccessibleName(QStringLiteral("Номер абонента"));
    namesList->setAccessibleName(QStringLiteral("Имена абонентов"));
    numbersList->setAccessibleName(QStringLiteral("Номера абонентов"));

    setTabOrder({addButton, namesList, nameBox, deleteButton, numbersList, numberBox, exitButton});

    connect(addButton, &QPushButton::clicked, this, &PhonebookWindow::addEntry);
    connect(deleteButton, &QPushButton::clicked, this, &PhonebookWindow::deleteEntry);
    connect(exitButton, &QPushButton::clicked, this, &QWidget::close);
    connect(nameBox, &common::TextBox::click, this, &PhonebookWindow::clearNameBox);
    connect(numberBox, &common::TextBox::click, this, &PhonebookWindow::clearNumberBox);
    connect(namesList, &common::ListBox::click, this, &PhonebookWindow::followNamesSelection);
    connect(numbersList, &common::ListBox::click, this, &PhonebookWindow::followNumbersSelection);

    for (QTimer *timer : {&quietTimer_, &longestWaitTimer_}) {
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, &PhonebookWindow::startSaveJob);
    }
    quietTimer_.setInterval(quietPeriodMs);
    longestWaitTimer_.setInterval(longestWaitMs);
}

PhonebookWindow::~PhonebookWindow()
{
    if (worker_.joinable())
        abandonSave();
}

void PhonebookWindow::onLoad()
{
    book_ = readPhoneBook(book_.folder);
    namesList->addLines(book_.names.lines);
    numbersList->addLines(book_.numbers.lines);
    // From here on the lists hold the entries.
    book_.names.lines.clear();
    book_.numbers.lines.clear();
    if (!book_.notice.isEmpty())
        QTimer::singleShot(0, this, [text = book_.notice] { common::messageBox(text); });
    if (!book_.writable()) {
        backgroundSaves_ = false;
        QStringList reasons;
        if (!book_.untrusted.isEmpty())
            reasons << QStringLiteral(
                           "Телефонную книгу из папки «%1» могут подменить другие пользователи: %2.")
                           .arg(book_.folder, book_.untrusted);
        for (const DataFile *file : unreadFiles(book_))
            reasons << QStringLiteral("Не удалось прочитать файл «%1»: %2.").arg(file->path, file->readError);
        const QString text = reasons.join(u'\n')
                             + QStringLiteral("\nПока это так, ни один из двух файлов не будет записан, "
                                              "чтобы имена не разошлись с номерами.");
        // Shown once the window runs, so that an end signal can close both at any moment.
        QTimer::singleShot(0, this, [text] { common::messageBox(text); });
    }
}

bool PhonebookWindow::onUnload()
{
    if (!waitForSave())
        return true; // closing without the save that does not end
    quietTimer_.stop();
    longestWaitTimer_.stop();
    finishCommittedSaveAtClose();
    // Ending the session, no question is asked, and one already open counts as answered so.
    if (!book_.writable()) {
        if (endingSession())
            return true;
        QStringList paths;
        for (const DataFile *file : unreadFiles(book_))
            paths << file->path;
        const QString why =
            paths.isEmpty()
                ? QStringLiteral("Папку «%1» могут подменить другие пользователи").arg(book_.folder)
                : QStringLiteral("%1 %2 не удалось прочитать")
                      .arg(paths.size() == 1 ? QStringLiteral("Файл") : QStringLiteral("Файлы"),
                           quoted(paths));
        const bool closeAnyway = common::askYesNo(
            QStringLiteral("%1, поэтому изменения не будут записаны ни в один из двух файлов.\nЗакрыть "
                           "программу без сохранения?")
                .arg(why));
        return closeAnyway || endingSession();
    }
    if (savedEdits_ == edits_)
        return true; // the files already hold every edit
    const QStringList changed = changedOnDisk(book_);
    if (!changed.isEmpty()) {
        backgroundSaves_ = false;
        const QString question =
            QStringLiteral("%1 %2 изменила другая программа, пока Абонентник был открыт.\nЧто сделать?")
                .arg(changed.size() == 1 ? QStringLiteral("Файл") : QStringLiteral("Файлы"), quoted(changed));
        const QStringList choices = {QStringLiteral("Перезаписать"), QStringLiteral("Закрыть без сохранения"),
                                     QStringLiteral("Не закрывать")};
        const int choice = endingSession() ? 1 : common::askChoice(question, choices);
        if (endingSession() || choice == 1)
            return true;
        if (choice != 0)
            return false;
    }
    startSave(false);
    if (!waitForSave())
        return true;
    finishCommittedSaveAtClose();
    // Saved, or completed from the commit record the save left.
    if (savedEdits_ == edits_ || !lastFailure_ || endingSession())
        return true;
    const bool closeAnyway = common::askYesNo(
        QStringLiteral("Не удалось сохранить файл «%1»: %2.\nЗакрыть программу без сохранения?")
            .arg(lastFailure_->path, lastFailure_->reason));
    return closeAnyway || endingSession();
}

void PhonebookWindow::addEntry()
{
    namesList->addItem(nameBox->text());
    numbersList->addItem(numberBox->text());
    noteEdit();
    common::announce(QStringLiteral("Добавлено: %1 %2").arg(nameBox->text(), numberBox->text()).trimmed());
}

// Removes the selected entry from both lists; with lists of different lengths only one of them
// may have an item at the selected position.
void PhonebookWindow::deleteEntry()
{
    const int position = std::max(namesList->listIndex(), numbersList->listIndex());
    if (position < 0)
        return;
    common::announce(QStringLiteral("Удалено: %1 %2")
                         .arg(namesList->itemText(position), numbersList->itemText(position))
                         .trimmed());
    namesList->removeItem(position);
    numbersList->removeItem(position);
    noteEdit();
}

void PhonebookWindow::clearNameBox() { nameBox->clear(); }

void PhonebookWindow::clearNumberBox() { numberBox->clear(); }

void PhonebookWindow::followNamesSelection() { numbersList->setListIndex(namesList->listIndex()); }

void PhonebookWindow::followNumbersSelection() { namesList->setListIndex(numbersList->listIndex()); }

void PhonebookWindow::noteEdit()
{
    ++edits_;
    if (!backgroundSaves_)
        return;
    quietTimer_.start();
    if (!longestWaitTimer_.isActive())
        longestWaitTimer_.start();
}

// Each failed save in a row doubles the wait before the next try, so that a disk that keeps
// failing is not hammered on every edit.
void PhonebookWindow::setRetryDelay()
{
    const int quiet = std::min<qint64>(longestRetryMs, qint64(quietPeriodMs) << std::min(failedSaves_, 16));
    quietTimer_.setInterval(quiet);
    longestWaitTimer_.setInterval(std::max(longestWaitMs, quiet));
}

void PhonebookWindow::startSaveJob()
{
    quietTimer_.stop();
    longestWaitTimer_.stop();
    if (backgroundSaves_ && !worker_.joinable()) // a save in progress starts the next one when it ends
        startSave(true);
}

// Saves the lists as they are now on the worker thread; copying them shares their buffers, and
// encoding and writing happen there. A background save first looks for outside changes, which
// it never writes over.
void PhonebookWindow::startSave(bool background)
{
    if (worker_.joinable() || savedEdits_ == edits_)
        return;
    job_ = std::make_shared<SaveJob>();
    job_->book = book_;
    job_->names = namesList->lines();
    job_->numbers = numbersList->lines();
    job_->edits = edits_;
    job_->background = background;
    job_->window = this;
    worker_ = std::thread([job = job_, fault = saveFault_] {
        if (job->background && !changedOnDisk(job->book).isEmpty())
            job->changedOutside = true;
        else
            job->failure = savePhoneBook(job->book, job->names, job->numbers, fault);
        job->names.clear();
        job->numbers.clear();
        const std::lock_guard lock(job->mutex);
        if (job->window)
            QMetaObject::invokeMethod(job->window, &PhonebookWindow::finishSave, Qt::QueuedConnection);
    });
}

void PhonebookWindow::finishSave()
{
    if (!worker_.joinable())
        return;
    worker_.join();
    const std::shared_ptr<SaveJob> job = std::move(job_);
    book_ = job->book;
    lastFailure_ = job->failure;
    if (job->changedOutside)
        backgroundSaves_ = false; // asked about at close, never overwritten unasked
    else if (!job->failure)
        savedEdits_ = job->edits;
    if (job->failure && job->failure->recordLeft)
        committedEdits_ = job->edits;
    else if (!job->changedOutside)
        committedEdits_.reset(); // finished by this save, or removed
    noteFailure(*job);
    // A failed save is tried again after the next edit, and reported at close if it still fails.
    if (backgroundSaves_ && !job->failure && savedEdits_ != edits_)
        quietTimer_.start();
    emit saveFinished();
}

// The first background save that fails is told at once, naming the file and the reason; the
// ones that follow it fail quietly until a save succeeds again.
void PhonebookWindow::noteFailure(const SaveJob &job)
{
    if (!job.failure) {
        failedSaves_ = 0;
        setRetryDelay();
        return;
    }
    if (!job.background)
        return; // the close asks about it
    if (failedSaves_++ == 0) {
        const QString text =
            QStringLiteral("Не удалось сохранить файл «%1»: %2.\nИзменения пока не записаны; "
                           "Абонентник попробует ещё раз после следующего изменения.")
                .arg(job.failure->path, job.failure->reason);
        QTimer::singleShot(0, this, [text] { common::messageBox(text); });
    }
    setRetryDelay();
}

// Waits for the save in progress, if any, while the window goes on painting and the end
// signals are still heard; clicks and keys wait until afterwards. A save that has not ended
// after a while is asked about (or, ending the session, given up); false when it is given up.
bool PhonebookWindow::waitForSave()
{
    while (worker_.joinable()) {
        QEventLoop loop;
        connect(this, &PhonebookWindow::saveFinished, &loop, &QEventLoop::quit);
        QTimer::singleShot(patientWaitMs, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        if (!worker_.joinable())
            break;
        if (endingSession()
            || !common::askYesNo(
                QStringLiteral("Сохранение в папку «%1» не заканчивается уже %2 с.\nПодождать "
                               "ещё? Если закрыть без сохранения, файлы на диске останутся "
                               "парой: прежней или новой.")
                    .arg(book_.folder)
                    .arg(patientWaitMs / 1000))) {
            abandonSave();
            return false;
        }
    }
    return true;
}

// Stops waiting for the save in progress: its thread runs on unseen, and reports to nobody.
void PhonebookWindow::abandonSave()
{
    {
        const std::lock_guard lock(job_->mutex);
        job_->window = nullptr;
    }
    worker_.detach();
    job_.reset();
}

// A save of this run that failed after its commit record is finished now, so that the pair on
// disk is whole when the window closes; the files then hold that save's edits.
void PhonebookWindow::finishCommittedSaveAtClose()
{
    if (!committedEdits_)
        return;
    if (const std::optional<SaveFailure> failure = phonebook::finishCommittedSave(book_)) {
        lastFailure_ = failure;
        return;
    }
    savedEdits_ = std::max(savedEdits_, *committedEdits_);
    committedEdits_.reset();
}

} // namespace phonebook
