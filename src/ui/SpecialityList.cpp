/*
 * Fills combo boxes from SpecialityNames. The class box is editable, never adds typed text to its
 * list, and starts with no item chosen and empty text.
 */
#include "ui/SpecialityList.h"

#include "ui/TextHelpers.h"

#include <QComboBox>

namespace rovanta {

void FillSpecialityList(QComboBox* list)
{
    list->addItems(SpecialityNames());
}

QComboBox* MakeClassBox(QWidget* parent)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(QStringLiteral("tttClassRequest"));
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    FillSpecialityList(box);
    box->setCurrentIndex(-1);
    box->setEditText(QString());
    return box;
}

} // namespace rovanta
