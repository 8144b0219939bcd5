#pragma once

#include "questions/QuestionStore.h"

#include <QAbstractListModel>

namespace rovanta {

// The search window's result list. A search can list most of a large question base, so the rows live
// here once and the view asks only for those it shows.
class QuestionListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    // The item's text exactly as listed (line breaks kept); the display shows it on one line.
    static constexpr int ItemTextRole = Qt::UserRole + 1;
    static constexpr int QuestionIdRole = Qt::UserRole + 2;
    // How much of a question the list shows on its line.
    static constexpr int ShownCharacters = 300;

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    void setRows(QuestionRows rows);
    void clear();

    const ListedQuestion& row(int n) const { return m_rows.at(static_cast<size_t>(n)); }

private:
    QuestionRows m_rows;
};

} // namespace rovanta
