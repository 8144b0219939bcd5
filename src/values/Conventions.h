#pragma once

#include <QString>
#include <QVariant>

#include <optional>

namespace rovanta {

// A value as text: null gives "", numbers read back in plain digits (20140106, never 2.0140106e+07).
QString ValueText(const QVariant& value);

// Value as text with leading and trailing U+0020 removed; tabs and line breaks stay. Null gives "".
QString TrimText(const QVariant& value);

// For the comma-separated export: commas become ";" and CR LF pairs "|||".
QString CsvText(const QVariant& value);

// TrimText with every apostrophe turned into one blank, so the length stays.
QString SqlText(const QVariant& value);

// The number a text starts with, the way users type numbers into input boxes: blanks anywhere are
// ignored, reading stops at the first character that cannot continue a number, and no number gives 0.
double LeadingNumber(const QString& text);

// Whole number nearest to value, halves to the even neighbour (2.5 -> 2, 3.5 -> 4).
double RoundHalfEven(double value);

// The account a typed syndicate identifier names: its leading number, made whole as the server makes it
// when storing it in the whole-number syid column (halves to the even neighbour, so "100.5" is 100).
// Registering, its uniqueness check and signing in all use it, so that they all mean the same account.
double SyidFromText(const QString& text);

// RoundHalfEven into a signed 16-bit value; nullopt when it does not fit.
std::optional<qint16> ToInt16(double value);

// A whole text read as a number (after TrimText), rounded into 16 bits; nullopt when the text is not
// a number or the value does not fit. Used where a column must convert as a whole, not by its prefix.
std::optional<qint16> TextToInt16(const QVariant& value);

} // namespace rovanta
