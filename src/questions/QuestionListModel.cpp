/*
 * Holds every listed question id but keeps item texts only for pages of PageRows rows, fetched on
 * demand. data() calls page(), which records a missing page in m_wanted and queues headsWanted
 * once per batch. A fetcher calls takeWanted for the id slices, which moves those pages into
 * m_fetching, and later answers with setHeads or headsFailed. A generation number, bumped by
 * setRows, makes late answers to an older list be dropped. m_used orders the held pages from least
 * to most recently read, and setHeads evicts down to KeptPages from its front.
 */
#include "questions/QuestionListModel.h"

namespace rovanta {

int QuestionListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_ids.size());
}

const QuestionListModel::Page* QuestionListModel::page(int row) const
{
    // For example, if PageRows were 100, row 250 falls in page 2 at position 50.
    const int number = row / PageRows;
    const auto held = m_pages.constFind(number);
    if (held != m_pages.constEnd()) {
        // A hit moves its page to the end of m_used, which is skipped when it is already last.
        if (m_used.isEmpty() || m_used.constLast() != number) {
            m_used.removeOne(number);
            m_used.append(number);
        }
        return &*held;
    }
    // A page already asked for, or already being fetched, is not asked for again.
    if (!m_wanted.contains(number) && !m_fetching.contains(number)) {
        const bool first = m_wanted.isEmpty();
        m_wanted.append(number);
        // Asked for while the view paints: whoever fetches does so once the paint is over.
        if (first)
            QMetaObject::invokeMethod(const_cast<QuestionListModel*>(this), &QuestionListModel::headsWanted,
                                      Qt::QueuedConnection);
    }
    return nullptr;
}

QString QuestionListModel::oneLine(QString text)
{
    // Every item is one line high; a question written on several lines reads on one.
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    // CR LF pairs were replaced first, so each becomes one space rather than two.
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text;
}

QVariant QuestionListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount())
        return {};
    const int at = index.row() % PageRows;
    switch (role) {
    case Qt::DisplayRole: {
        const Page* held = page(index.row());
        if (!held)
            return QString();
        // The cut line is used only when the page was cut for the list's current width and holds a
        // line for this row. Otherwise the full text is joined onto one line here, uncut.
        if (m_lineWidth > 0 && held->lineWidth == m_lineWidth && !held->lines.value(at).isNull())
            return held->lines.at(at);
        return oneLine(held->texts.value(at));
    }
    case ItemTextRole: {
        const Page* held = page(index.row());
        // The stored text with its line breaks kept. It is empty while the page is not held, and
        // reading it also asks for that page.
        return held ? held->texts.value(at) : QString();
    }
    case QuestionIdRole:
        return questionId(index.row());
    default:
        return {};
    }
}

void QuestionListModel::setRows(QuestionIds rows, ItemText itemText)
{
    beginResetModel();
    m_ids = std::move(rows);
    m_ids.shrink_to_fit();
    m_itemText = itemText;
    // Bumping the generation makes setHeads and headsFailed ignore answers to fetches made before
    // this reset.
    ++m_generation;
    m_pages.clear();
    m_used.clear();
    m_wanted.clear();
    m_fetching.clear();
    endResetModel();
}

void QuestionListModel::clear()
{
    setRows({}, ItemText::AsStored);
}

QList<QuestionListModel::Wanted> QuestionListModel::takeWanted()
{
    QList<Wanted> taken;
    for (const int page : std::as_const(m_wanted)) {
        // A page starting at or past the end gives nothing. For example, with 250 ids and PageRows
        // 100, page 2 takes ids 200 to 249.
        const size_t first = static_cast<size_t>(page) * PageRows;
        if (first >= m_ids.size())
            continue;
        const size_t last = std::min(m_ids.size(), first + PageRows);
        taken.append({ m_generation, page, QuestionIds(m_ids.begin() + static_cast<std::ptrdiff_t>(first),
                                                       m_ids.begin() + static_cast<std::ptrdiff_t>(last)) });
        m_fetching.append(page);
    }
    m_wanted.clear();
    return taken;
}

void QuestionListModel::setHeads(quint64 generation, int page, const QHash<qint64, QString>& heads,
                                 const QHash<qint64, QString>& lines, int lineWidth)
{
    // An answer from before the latest setRows is dropped, and its page's fetching mark was
    // already cleared by that reset.
    if (generation != m_generation)
        return;
    m_fetching.removeOne(page);
    const int first = page * PageRows;
    const int last = std::min(rowCount(), first + PageRows);
    if (first >= last)
        return;
    Page held;
    held.texts.reserve(last - first);
    for (int row = first; row < last; ++row) {
        // An id missing from heads gets an empty text; squeeze drops the string's spare capacity.
        QString text = heads.value(questionId(row));
        text.squeeze();
        held.texts.append(std::move(text));
    }
    // Without lines the page keeps its default lineWidth, so data() falls back to the full text.
    if (!lines.isEmpty()) {
        held.lineWidth = lineWidth;
        held.lines.reserve(last - first);
        for (int row = first; row < last; ++row)
            held.lines.append(lines.value(questionId(row)));
    }
    m_pages.insert(page, std::move(held));
    m_used.removeOne(page);
    m_used.append(page);
    // The pages shown longest ago go first; the one just fetched stays.
    while (m_pages.size() > KeptPages && m_used.size() > 1) {
        m_pages.remove(m_used.takeFirst());
    }
    // Signals the page's rows as changed, so the view reads them again through data().
    emit dataChanged(index(first), index(last - 1));
}

void QuestionListModel::headsFailed(quint64 generation, int page)
{
    // Only the in-flight mark is cleared, so the next read of a row in that page asks for it
    // again.
    if (generation == m_generation)
        m_fetching.removeOne(page);
}

} // namespace rovanta
