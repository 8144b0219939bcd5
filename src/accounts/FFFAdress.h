#pragma once

#include <QDialog>

class QLineEdit;
class QListWidget;

namespace rovanta {

struct AppContext;

// The address picker: the governorate.centre table narrowed by a filter; a button takes the chosen
// entry whole, or its centre, or its governorate, into the context's picked address.
class FFFAdress : public QDialog
{
    Q_OBJECT

public:
    explicit FFFAdress(AppContext& context, QWidget* parent = nullptr);

    // 0 the whole entry, 1 the centre, 2 the governorate.
    void take(int index);

private:
    void filter();

    AppContext& m_context;
    QLineEdit* m_filter = nullptr;
    QListWidget* m_list = nullptr;
};

} // namespace rovanta
