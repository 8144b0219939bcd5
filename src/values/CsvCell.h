#pragma once

#include <QByteArray>

namespace rovanta {

// A cell of the comma-separated files this program writes (the question base, the reports), cleaned so
// that a spreadsheet opening the file shows each value as the text it is.

// True for the first characters that make a spreadsheet read a cell as a formula (or, for tab and CR,
// that some spreadsheets drop before doing so).
bool IsFormulaStart(char first);

// True when the cell holds only a number: digits, perhaps with blanks, dots, dashes and parentheses, and
// one leading sign ("+213 586 11 19 07", "-5", "(02) 2500-0001").
bool IsPlainNumber(const char* cell, qsizetype length);

// One value as it stands in the file: CsvText of the value's UTF-8 bytes, with an apostrophe before a
// formula start (IsFormulaStart) at its beginning and after each lone LF or CR it keeps (where a
// spreadsheet starts a new row), so that a spreadsheet shows it as text; a cell that holds only a number
// (IsPlainNumber) is left as it is. A null value (nullptr) adds nothing.
void AppendCsvValue(QByteArray& line, const char* value, qsizetype length);

} // namespace rovanta
