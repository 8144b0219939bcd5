#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

#include <memory>

class QPagedPaintDevice;
class QTextDocument;

namespace rovanta {

// A question and its answer as the centre sends them: a letter with the centre's name, contact lines and
// the day at the top, then the question, the answer and the references, each paragraph laid out in its
// own direction (Arabic from the right, English from the left), and the page numbers at the foot.
struct AnswerLetter
{
    QString centre;
    QStringList contacts;
    QDate date;
    QString quest;
    QString respond;
    QString ref;
};

// The letter's text as a document, without its page numbers.
std::unique_ptr<QTextDocument> AnswerLetterDocument(const AnswerLetter& letter);

// Lays the letter out on the pages of `device` (a PDF writer or a printer) and draws it, "Page 1 of 2"
// at the foot of each page; only pages `firstPage` to `lastPage` (counted from 1) when given, as a print
// dialog's range asks. False when the device could not be painted on.
bool PaintAnswerLetter(const AnswerLetter& letter, QPagedPaintDevice& device, int firstPage = 0, int lastPage = 0);

// Writes the letter as a PDF file at `path`, replacing a file there only once it is whole. "" when
// written; otherwise what failed, in words.
QString SaveAnswerLetter(const AnswerLetter& letter, const QString& path);

} // namespace rovanta
