#pragma once

#include "form.h"
#include "pair_storage.h"
#include "services.h"

#include <QTimer>

#include <memory>
#include <optional>
#include <thread>

namespace phonebook {

// Абонентник: names in the list `List1` and numbers in `List2`, entry i being item i of both.
// Load reads the data files and Unload writes them back when there was an edit since the last
// successful save; in between, background saves, and the save at close too, run on a thread of
// their own, so that no event ever waits for the disk (docs/phonebook.md#saving).
class PhonebookWindow : public common::Form {
    Q_OBJECT
public:
    explicit PhonebookWindow(const QString &folder = dataFolder(common::programFolder()),
                             FaultInjector saveFault = {});
    ~PhonebookWindow() override;

    void onLoad() override;

    // Whether a save runs on the worker thread right now; saveFinished() follows each one.
    bool saving() const { return worker_.joinable(); }

    // How long the pair waits after the last edit before it is saved, and at most after the
    // first unsaved one.
    static constexpr int quietPeriodMs = 300;
    static constexpr int longestWaitMs = 1000;
    // After a failed background save, the quiet period doubles with each failure up to this.
    static constexpr int longestRetryMs = 30000;
    // How long closing waits for a save before it asks whether to wait longer.
    static constexpr int patientWaitMs = 5000;

signals:
    void saveFinished();

protected:
    bool onUnload() override;

private:
    struct SaveJob;

    void addEntry();
    void deleteEntry();
    void clearNameBox();
    void clearNumberBox();
    void followNamesSelection();
    void followNumbersSelection();

    void noteEdit();
    void startSaveJob();
    void startSave(bool background);
    void finishSave();
    void noteFailure(const SaveJob &job);
    void setRetryDelay();
    bool waitForSave();
    void abandonSave();
    void finishCommittedSaveAtClose();

    common::TextBox *nameBox;
    common::TextBox *numberBox;
    common::ListBox *namesList;
    common::ListBox *numbersList;

    PhoneBook book_;
    FaultInjector saveFault_;
    quint64 edits_ = 0;                     // adds and deletes so far
    quint64 savedEdits_ = 0;                // the edits the files on disk hold: none at the start, as read
    int failedSaves_ = 0;                   // background saves that failed in a row
    std::optional<quint64> committedEdits_; // the edits of a save left with its commit record
    bool backgroundSaves_ = true;           // off once the files changed outside or cannot be written
    QTimer quietTimer_;
    QTimer longestWaitTimer_;
    std::thread worker_;
    std::shared_ptr<SaveJob> job_;
    std::optional<SaveFailure> lastFailure_; // of the save that finished last
};

} // namespace phonebook
