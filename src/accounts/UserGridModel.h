#pragma once

#include "accounts/AccountStore.h"

#include <QAbstractTableModel>

namespace rovanta {

// The administration window's grid: a header row and the accounts of the last listing, the last
// result row at the top. Before any listing it holds one empty row.
class UserGridModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    static constexpr int Columns = 7;

    explicit UserGridModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Replaces the rows with a listing's result, shown last row first.
    void fill(AccountRows rows);

    // The text of one cell; "" outside the grid.
    QString cell(int row, int column) const;

    // The header texts and the column widths in twips.
    static QString header(int column);
    static int widthTwips(int column);

private:
    AccountRows m_rows;
};

} // namespace rovanta
