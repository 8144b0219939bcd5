#pragma once

#include "questions/QuestionStore.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>

#include <vector>

namespace rovanta {

// The search window's result list. A search can list most of a large question base, so the list holds
// only the keys; the start of each question is fetched when the view first shows it, a page of lines at
// a time, and only a bounded number of pages is kept.
class QuestionListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    // The start of the item's text as fetched (line breaks kept); empty until it has come.
    static constexpr int ItemTextRole = Qt::UserRole + 1;
    static constexpr int QuestionIdRole = Qt::UserRole + 2;
    // How much of a question the list shows on its line.
    static constexpr int ShownCharacters = 300;
    // Lines fetched together, and pages kept.
    static constexpr int PageRows = 100;
    static constexpr int KeptPages = 40;

    // Pages the view asked for and nobody is fetching yet, for the list as it is now (`generation`).
    struct Wanted
    {
        quint64 generation = 0;
        int page = 0;
        QuestionIds ids;
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    void setRows(QuestionIds rows, ItemText itemText);
    void clear();

    qint64 questionId(int row) const { return m_ids.at(static_cast<size_t>(row)); }
    ItemText itemText() const { return m_itemText; }
    quint64 generation() const { return m_generation; }
    // Some page the view asked for has not come yet.
    bool headsPending() const { return !m_wanted.isEmpty() || !m_fetching.isEmpty(); }
    int heldPages() const { return static_cast<int>(m_pages.size()); }

    // Hands the pages waiting to be fetched to the caller, which then fetches them.
    QList<Wanted> takeWanted();
    // A fetched page; one of an older list is dropped.
    void setHeads(quint64 generation, int page, const QHash<qint64, QString>& heads);
    // A page that could not be fetched is asked for again when the view next shows it.
    void headsFailed(quint64 generation, int page);

signals:
    // The view showed a line whose page is neither held nor being fetched.
    void headsWanted();

private:
    QString head(int row) const;

    QuestionIds m_ids;
    ItemText m_itemText = ItemText::AsStored;
    quint64 m_generation = 0;
    // Fetched pages, by page number; each holds its rows' texts in order.
    mutable QHash<int, QList<QString>> m_pages;
    // Pages in the order they were last shown, the most recent last.
    mutable QList<int> m_used;
    mutable QList<int> m_wanted;
    mutable QList<int> m_fetching;
};

} // namespace rovanta
