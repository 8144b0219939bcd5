#include "questions/QuestionListModel.h"

namespace rovanta {

int QuestionListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant QuestionListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount())
        return {};
    const ListedQuestion& item = row(index.row());
    switch (role) {
    case Qt::DisplayRole: {
        // Every item is one line high; a question written on several lines reads on one. No line shows
        // more than its start, and laying out a whole long question for each row drawn is what scrolling
        // a long list would spend its time on.
        QString shown = item.quest.left(ShownCharacters);
        shown.replace(QLatin1String("\r\n"), QLatin1String(" "));
        shown.replace(QLatin1Char('\n'), QLatin1Char(' '));
        shown.replace(QLatin1Char('\r'), QLatin1Char(' '));
        return shown;
    }
    case ItemTextRole:
        return item.quest;
    case QuestionIdRole:
        return item.questid;
    default:
        return {};
    }
}

void QuestionListModel::setRows(QuestionRows rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void QuestionListModel::clear()
{
    setRows({});
}

} // namespace rovanta
