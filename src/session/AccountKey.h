#pragma once

#include <QString>

namespace rovanta {

// The server's stored form of a password for an account that the ed25519 plug-in authenticates: the
// public key whose secret is derived from the password (base64, 43 characters, no padding). The server
// keeps only this, and a sign-in proves the password by a signature, so the password itself never
// crosses the link, neither when an account is made nor when it signs in.
QString AccountKey(const QString& password);

} // namespace rovanta
