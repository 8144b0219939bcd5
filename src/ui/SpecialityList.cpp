#include "ui/SpecialityList.h"

#include "ui/TextHelpers.h"

#include <QComboBox>

namespace rovanta {

void FillSpecialityList(QComboBox* list)
{
    list->addItems(SpecialityNames());
}

} // namespace rovanta
