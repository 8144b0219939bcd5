/*
 * A read-only table model for the account listings. Seven fixed columns take their header and twip
 * width from ColumnTable, and cells come from the stored rows. fill swaps in a whole new listing
 * between a reset's begin and end, so attached views re-read everything.
 */
#include "accounts/UserGridModel.h"

#include <algorithm>

namespace rovanta {

namespace {

struct Column
{
    const char* header;
    int twips;
};
// The order matters: FormMaster's showRow reads cells by these indices.
constexpr Column ColumnTable[UserGridModel::Columns] = { { "User Name", 3000 }, { "Syid", 1300 }, { "PassWord", 1300 },
                                                         { "Date", 1300 },      { "Auth", 600 }, { "Tel", 2000 },
                                                         { "E-Mail", 2000 } };

} // namespace

UserGridModel::UserGridModel(QObject* parent)
    : QAbstractTableModel(parent)
    , m_rows(1)
{
}

int UserGridModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: only the invisible root has children.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int UserGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : Columns;
}

QString UserGridModel::header(int column)
{
    return column >= 0 && column < Columns ? QString::fromLatin1(ColumnTable[column].header) : QString();
}

int UserGridModel::widthTwips(int column)
{
    return column >= 0 && column < Columns ? ColumnTable[column].twips : 0;
}

QString UserGridModel::cell(int row, int column) const
{
    // Out-of-range coordinates give an empty string rather than a failure.
    if (row < 0 || row >= rowCount() || column < 0 || column >= Columns)
        return {};
    return m_rows.at(static_cast<size_t>(row)).at(static_cast<size_t>(column));
}

QVariant UserGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return cell(index.row(), index.column());
    case Qt::TextAlignmentRole:
        // Every column centred across, at the top of its cell.
        return QVariant::fromValue(Qt::Alignment(Qt::AlignHCenter | Qt::AlignTop));
    default:
        return {};
    }
}

QVariant UserGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Vertical headers and other roles get the base class's answers.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    return header(section);
}

void UserGridModel::fill(AccountRows rows)
{
    beginResetModel();
    // Each result row went in directly below the header: the last one ends at the top.
    std::reverse(rows.begin(), rows.end());
    m_rows = std::move(rows);
    endResetModel();
}

} // namespace rovanta
