#pragma once

#include <QDialog>

#include <functional>
#include <memory>

namespace rovanta {

struct AppContext;

// Makes the windows that the main and sign-in windows open modally but that belong to other areas
// (question base, accounts). The program registers them at start; an unset entry opens nothing,
// and tests register stand-ins to see that a check let the user through.
struct ChildWindows
{
    using Maker = std::function<std::unique_ptr<QDialog>(AppContext& context, QWidget* parent)>;

    Maker search; // the question search window
    Maker ask; // the ask-a-question form
    Maker registration; // the registration window
    Maker administration; // the accounts' control panel
    Maker reports; // the team's reports
};

} // namespace rovanta
