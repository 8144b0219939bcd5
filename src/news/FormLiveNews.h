#pragma once

#include <QDialog>
#include <QVariant>

class QLabel;
class QTextEdit;

namespace rovanta {

class NewsList;
class Prompter;

// Shows one news item whole and steps backwards and forwards through the loaded list.
// It changes only the reader's position; nothing typed into the detail box is kept.
class FormLiveNews : public QDialog
{
    Q_OBJECT

public:
    explicit FormLiveNews(NewsList& news, QWidget* parent = nullptr);

private:
    void showItem();

    NewsList& m_news;
    QLabel* m_title = nullptr;
    QLabel* m_date = nullptr;
    QTextEdit* m_detail = nullptr;
};

// Opens the reader on the item whose number the ticker's tag holds; a tag of 0, empty or not a
// number opens nothing.
void OpenNewsReader(NewsList& news, Prompter& prompter, const QVariant& tag, QWidget* parent);

} // namespace rovanta
