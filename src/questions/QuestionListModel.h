#pragma once

#include "questions/QuestionStore.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>

#include <vector>

namespace rovanta {

// The search window's result list. A search can list most of a large question base, so the list holds
// only the keys; the start of each question is fetched when the view first shows it, a page of lines at
// a time, and only a bounded number of pages is kept. Whoever fetches a page may also hand over some of its
// lines as the view is to show them, already cut to the view's width: the view then draws them as they
// are, where it would otherwise lay out the whole start of each question, on the window's thread, to find
// where to cut it.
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

    // The start of a question on one line, as the list shows it: its line breaks read as blanks.
    static QString oneLine(QString text);

    // The width, in pixels, that the view gives a line's text. Lines cut for another width are not shown;
    // the whole start is, and the view cuts it itself.
    void setLineWidth(int width) { m_lineWidth = width; }
    int lineWidth() const { return m_lineWidth; }

    qint64 questionId(int row) const { return m_ids.at(static_cast<size_t>(row)); }
    ItemText itemText() const { return m_itemText; }
    quint64 generation() const { return m_generation; }
    // Some page the view asked for has not come yet.
    bool headsPending() const { return !m_wanted.isEmpty() || !m_fetching.isEmpty(); }
    int heldPages() const { return static_cast<int>(m_pages.size()); }

    // Hands the pages waiting to be fetched to the caller, which then fetches them.
    QList<Wanted> takeWanted();
    // A fetched page; one of an older list is dropped. `lines`, when given, are some of its lines as the view
    // shows them, cut for `lineWidth` (see above).
    void setHeads(quint64 generation, int page, const QHash<qint64, QString>& heads,
                  const QHash<qint64, QString>& lines = {}, int lineWidth = 0);
    // A page that could not be fetched is asked for again when the view next shows it.
    void headsFailed(quint64 generation, int page);

signals:
    // The view showed a line whose page is neither held nor being fetched.
    void headsWanted();

private:
    // Its rows' texts in order, and the lines cut for `lineWidth` that came with them (null where none did).
    struct Page
    {
        QList<QString> texts;
        QList<QString> lines;
        int lineWidth = 0;
    };

    // The page that holds `row`, or null when it has not come (it is then asked for).
    const Page* page(int row) const;

    QuestionIds m_ids;
    ItemText m_itemText = ItemText::AsStored;
    quint64 m_generation = 0;
    int m_lineWidth = 0;
    // Fetched pages, by page number.
    mutable QHash<int, Page> m_pages;
    // Pages in the order they were last shown, the most recent last.
    mutable QList<int> m_used;
    mutable QList<int> m_wanted;
    mutable QList<int> m_fetching;
};

} // namespace rovanta
