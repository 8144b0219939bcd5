#pragma once

class QComboBox;
class QWidget;

namespace rovanta {

// Appends the specialities to the end of `list`; items already there stay.
void FillSpecialityList(QComboBox* list);

// The question's class box of the answer editor and the ask form: the specialities to choose from, or
// any text typed; it starts empty.
QComboBox* MakeClassBox(QWidget* parent);

} // namespace rovanta
