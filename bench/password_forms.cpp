// What a benchmark's server stores for a member's password, worked out as the program works it out:
//   KEY <the ed25519 account key>   what registering sends (rovanta_register), for the member's own account
//   HASH <Argon2id hash>            what the older clients kept in users.password
// The password comes from ROVANTA_BENCH_PASSWORD, never from the command line. Used by bench/lib.sh.
#include "session/AccountKey.h"
#include "session/PasswordHash.h"

#include <QProcessEnvironment>

#include <cstdio>

int main()
{
    const QString password = QProcessEnvironment::systemEnvironment().value(QStringLiteral("ROVANTA_BENCH_PASSWORD"));
    if (password.isEmpty()) {
        std::fprintf(stderr, "bench_password_forms: set ROVANTA_BENCH_PASSWORD\n");
        return 2;
    }
    const QString key = rovanta::AccountKey(password);
    const QString hash = rovanta::HashPassword(password);
    if (key.isEmpty() || hash.isEmpty())
        return 1;
    std::printf("KEY %s\nHASH %s\n", qPrintable(key), qPrintable(hash));
    return 0;
}
