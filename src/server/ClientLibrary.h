#pragma once

#include <QString>

namespace rovanta {

// The database client library is loaded when the first link is made, not when the program starts
// (ClientLibrary.cpp). "" once it is loaded; otherwise why it could not be (loading it if not yet tried).
QString ClientLibraryFailure();

} // namespace rovanta
