#pragma once

#include <QString>

namespace rovanta {

// Authority levels the windows test.
namespace Authority {
inline constexpr qint16 Search = 1; // the ghost account
inline constexpr qint16 Ask = 2; // a self-registered member
inline constexpr qint16 Team = 5;
inline constexpr qint16 Administrator = 9;
inline constexpr qint16 TopAdministrator = 20;
} // namespace Authority

// The signed-in member. Signed in exactly when syid is not 0.
struct CurrentUser
{
    double syid = 0;
    qint16 auth = 0;
    QString name;
    QString adress;
    QString speciality;
    // Never holds the member's password or its hash: nothing needs it after sign-in.
    QString password;
    QString tel;
    QString email;

    bool signedIn() const { return syid != 0; }

    // Sign-out keeps the contact fields until the next sign-in overwrites them.
    void signOut()
    {
        syid = 0;
        auth = 0;
        name.clear();
    }
};

} // namespace rovanta
