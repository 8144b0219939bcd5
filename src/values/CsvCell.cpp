#include "values/CsvCell.h"

namespace rovanta {

bool IsFormulaStart(char first)
{
    switch (first) {
    case '=':
    case '+':
    case '-':
    case '@':
    case '\t':
    case '\r':
        return true;
    default:
        return false;
    }
}

bool IsPlainNumber(const char* cell, qsizetype length)
{
    // Digits with blanks, dots, dashes and parentheses, and one sign before them: a telephone number, a
    // dose range, a negative count. Such a cell names no function and refers to no other cell, so a
    // spreadsheet cannot run anything from it, and whatever else reads the file gets the number as stored.
    qsizetype i = 0;
    if (i < length && (cell[i] == '+' || cell[i] == '-'))
        ++i;
    bool digit = false;
    for (; i < length; ++i) {
        const char c = cell[i];
        if (c >= '0' && c <= '9')
            digit = true;
        else if (c != ' ' && c != '.' && c != '-' && c != '(' && c != ')')
            return false;
    }
    return digit;
}

void AppendCsvValue(QByteArray& line, const char* value, qsizetype length)
{
    if (!value)
        return;
    // Trimming and both replacements touch only ASCII bytes, which never occur inside a multi-byte UTF-8
    // character, so the bytes are cleaned as they are. Blanks are trimmed once: a comma turned into ";"
    // never leaves a blank at either end.
    qsizetype begin = 0;
    qsizetype end = length;
    while (begin < end && value[begin] == ' ')
        ++begin;
    while (end > begin && value[end - 1] == ' ')
        --end;
    // A member's question that a spreadsheet would take for a formula is written as text: the team opens
    // this file, and a cell starting like a formula would run there. A cell starts at the value's start,
    // and after a lone LF or CR the value keeps, since the file is not quoted and a reader starts a new
    // row there. A CR LF pair becomes "|||" on the same line, so it starts nothing.
    // A cell runs to the next lone LF or CR, or to the value's end.
    const auto cellEnd = [&](qsizetype i) {
        while (i < end && value[i] != '\n' && !(value[i] == '\r' && !(i + 1 < end && value[i + 1] == '\n')))
            i += value[i] == '\r' ? 2 : 1;
        return i;
    };
    const auto startsFormula = [&](qsizetype i) {
        return i < end && IsFormulaStart(value[i]) && !(value[i] == '\r' && i + 1 < end && value[i + 1] == '\n')
            && !IsPlainNumber(value + i, cellEnd(i) - i);
    };
    if (startsFormula(begin))
        line.append('\'');
    // Unchanged runs go in whole; only commas, CR LF pairs and formula starts are rewritten.
    qsizetype run = begin;
    for (qsizetype i = begin; i < end; ++i) {
        const char c = value[i];
        if (c == ',') {
            line.append(value + run, i - run);
            line.append(';');
            run = i + 1;
        } else if (c == '\r' && i + 1 < end && value[i + 1] == '\n') {
            line.append(value + run, i - run);
            line.append("|||", 3);
            ++i;
            run = i + 1;
        } else if ((c == '\n' || c == '\r') && startsFormula(i + 1)) {
            line.append(value + run, i + 1 - run);
            line.append('\'');
            run = i + 1;
        }
    }
    line.append(value + run, end - run);
}

} // namespace rovanta
