#pragma once

#include <QString>

namespace rovanta {

// The question last opened from the search list, held for the life of the process. The viewer shows it
// and the answer editor saves over its row. A successful open overwrites it; nothing clears it.
struct SelectedQuestion
{
    QString classquest;
    QString classrequester;
    QString quester;
    double date = 0;
    double answergiver = 0; // 0: not answered yet
    QString adress;
    double questid = 0;
    QString tel;
    QString email;
    QString quest; // the list item's text as it was shown, not the column
    QString ref;
    QString respond;
};

} // namespace rovanta
