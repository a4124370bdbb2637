#pragma once

#include "datafiles.h"
#include "form.h"
#include "services.h"

namespace phonebook {

// Абонентник: names in List1 and numbers in List2, entry i being item i of both. Load reads the
// data files, Unload writes them back; the lists are the whole phone book while it runs.
class PhonebookWindow : public common::Form {
    Q_OBJECT
public:
    explicit PhonebookWindow(const QString &folder = dataFolder(common::programFolder()),
                             FaultInjector saveFault = {});

    void onLoad() override;

protected:
    bool onUnload() override;

private:
    void onCommand1Click();
    void onCommand2Click();
    void onCommand5Click();
    void onText1Click();
    void onText2Click();
    void onList1Click();
    void onList2Click();
    void reportUnreadFiles();

    common::TextBox *text1;
    common::TextBox *text2;
    common::ListBox *list1;
    common::ListBox *list2;

    PhoneBook book_;
    FaultInjector saveFault_;
};

} // namespace phonebook
