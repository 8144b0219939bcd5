#pragma once

class QComboBox;

namespace rovanta {

// Appends the specialities to the end of `list`; items already there stay.
void FillSpecialityList(QComboBox* list);

} // namespace rovanta
