#pragma once

#include <QStringList>

namespace rovanta {

// The governorate.centre texts an account's address is chosen from.
inline constexpr int AddressCount = 308;

// The entries in table order, entry 1 first.
QStringList AddressEntries();

// Fills `list` with an empty slot 0 and the entries in slots 1 to 308.
void LoadAddressList(QStringList& list);

// The entries of slots 1 and up that contain `filter` read as a LikePattern, in table order; all of them
// for an empty filter, none for one that is no pattern.
QStringList FilterAddressList(const QStringList& list, const QString& filter);

// 1 when `text` is exactly an entry, 2 when it is found (in any letter case) inside an earlier entry or
// the same one, 0 when neither. The first entry that gives 1 or 2 decides.
qint16 MatchAddress(const QStringList& list, const QString& text);

// The governorate before the first dot and the centre after it (a blank after the dot stays).
struct AddressParts
{
    QString governorate;
    QString centre;
};
AddressParts SplitAddress(const QString& entry);

} // namespace rovanta
