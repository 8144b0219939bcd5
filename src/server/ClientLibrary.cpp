// The database client library, loaded when the program first reaches for the server rather than when it
// starts: it brings TLS and its cryptography with it, which are the larger part of what a start would
// otherwise load and bind before the main window could paint. Each function the program calls is defined
// here with the library's own declaration (mysql.h checks it) and passes its call on; the library itself
// is found by its versioned name, as the dynamic linker would find it, and bound whole when it loads.
#include "server/ClientLibrary.h"

#include <mysql.h>

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <type_traits>

namespace {

// Each function: its return type, name, parameters and arguments. A function added here is one the
// program may call.
#define ROVANTA_CLIENT_FUNCTIONS(X)                                                                              \
    X(int, mariadb_cancel, (MYSQL * mysql), (mysql))                                                             \
    X(my_ulonglong, mysql_affected_rows, (MYSQL * mysql), (mysql))                                               \
    X(void, mysql_close, (MYSQL * sock), (sock))                                                                 \
    X(unsigned int, mysql_errno, (MYSQL * mysql), (mysql))                                                       \
    X(const char*, mysql_error, (MYSQL * mysql), (mysql))                                                        \
    X(MYSQL_FIELD*, mysql_fetch_fields, (MYSQL_RES * res), (res))                                                \
    X(unsigned long*, mysql_fetch_lengths, (MYSQL_RES * result), (result))                                       \
    X(MYSQL_ROW, mysql_fetch_row, (MYSQL_RES * result), (result))                                                \
    X(unsigned int, mysql_field_count, (MYSQL * mysql), (mysql))                                                 \
    X(void, mysql_free_result, (MYSQL_RES * result), (result))                                                   \
    X(my_socket, mysql_get_socket, (MYSQL * mysql), (mysql))                                                     \
    X(const char*, mysql_get_ssl_cipher, (MYSQL * mysql), (mysql))                                               \
    X(unsigned int, mysql_get_timeout_value_ms, (const MYSQL* mysql), (mysql))                                   \
    X(my_bool, mysql_more_results, (MYSQL * mysql), (mysql))                                                     \
    X(int, mysql_next_result, (MYSQL * mysql), (mysql))                                                          \
    X(unsigned int, mysql_num_fields, (MYSQL_RES * res), (res))                                                  \
    X(MYSQL*, mysql_real_connect,                                                                                \
      (MYSQL * mysql, const char* host, const char* user, const char* passwd, const char* db, unsigned int port, \
       const char* unix_socket, unsigned long clientflag),                                                       \
      (mysql, host, user, passwd, db, port, unix_socket, clientflag))                                            \
    X(int, mysql_real_connect_cont, (MYSQL * *ret, MYSQL * mysql, int status), (ret, mysql, status))            \
    X(int, mysql_real_connect_start,                                                                             \
      (MYSQL * *ret, MYSQL * mysql, const char* host, const char* user, const char* passwd, const char* db,      \
       unsigned int port, const char* unix_socket, unsigned long clientflag),                                    \
      (ret, mysql, host, user, passwd, db, port, unix_socket, clientflag))                                       \
    X(int, mysql_real_query, (MYSQL * mysql, const char* q, unsigned long length), (mysql, q, length))          \
    X(my_ulonglong, mysql_stmt_affected_rows, (MYSQL_STMT * stmt), (stmt))                                       \
    X(my_bool, mysql_stmt_bind_param, (MYSQL_STMT * stmt, MYSQL_BIND* bnd), (stmt, bnd))                         \
    X(my_bool, mysql_stmt_bind_result, (MYSQL_STMT * stmt, MYSQL_BIND* bnd), (stmt, bnd))                        \
    X(my_bool, mysql_stmt_close, (MYSQL_STMT * stmt), (stmt))                                                    \
    X(unsigned int, mysql_stmt_errno, (MYSQL_STMT * stmt), (stmt))                                               \
    X(const char*, mysql_stmt_error, (MYSQL_STMT * stmt), (stmt))                                                \
    X(int, mysql_stmt_execute, (MYSQL_STMT * stmt), (stmt))                                                      \
    X(int, mysql_stmt_fetch, (MYSQL_STMT * stmt), (stmt))                                                        \
    X(int, mysql_stmt_fetch_column,                                                                              \
      (MYSQL_STMT * stmt, MYSQL_BIND* bind_arg, unsigned int column, unsigned long offset),                      \
      (stmt, bind_arg, column, offset))                                                                          \
    X(my_bool, mysql_stmt_free_result, (MYSQL_STMT * stmt), (stmt))                                              \
    X(MYSQL_STMT*, mysql_stmt_init, (MYSQL * mysql), (mysql))                                                    \
    X(my_bool, mysql_stmt_more_results, (MYSQL_STMT * stmt), (stmt))                                             \
    X(int, mysql_stmt_next_result, (MYSQL_STMT * stmt), (stmt))                                                  \
    X(unsigned long, mysql_stmt_param_count, (MYSQL_STMT * stmt), (stmt))                                        \
    X(int, mysql_stmt_prepare, (MYSQL_STMT * stmt, const char* query, unsigned long length),                    \
      (stmt, query, length))                                                                                     \
    X(MYSQL_RES*, mysql_stmt_result_metadata, (MYSQL_STMT * stmt), (stmt))                                       \
    X(int, mysql_stmt_store_result, (MYSQL_STMT * stmt), (stmt))                                                 \
    X(MYSQL_RES*, mysql_store_result, (MYSQL * mysql), (mysql))                                                  \
    X(unsigned long, mysql_thread_id, (MYSQL * mysql), (mysql))                                                  \
    X(MYSQL_RES*, mysql_use_result, (MYSQL * mysql), (mysql))

struct Library
{
#define ROVANTA_POINTER(ret, name, params, args) ret(STDCALL* name) params = nullptr;
    ROVANTA_CLIENT_FUNCTIONS(ROVANTA_POINTER)
#undef ROVANTA_POINTER
    MYSQL*(STDCALL* mysql_init)(MYSQL*) = nullptr;
    int (*mysql_optionsv)(MYSQL*, enum mysql_option, ...) = nullptr;
    my_bool (*mariadb_get_infov)(MYSQL*, enum mariadb_value, void*, ...) = nullptr;
    bool loaded = false;
    char error[512] = {};
};

Library& Loaded()
{
    static Library library;
    static std::once_flag once;
    std::call_once(once, [] {
        // Bound whole and kept to itself: a missing function fails here, once, and the library's names
        // never stand in for anyone else's.
        void* handle = dlopen(ROVANTA_CLIENT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = dlerror();
            std::snprintf(library.error, sizeof library.error, "%s", why ? why : ROVANTA_CLIENT_LIBRARY);
            return;
        }
        bool all = true;
        auto bind = [&](auto& pointer, const char* name) {
            pointer = reinterpret_cast<std::remove_reference_t<decltype(pointer)>>(dlsym(handle, name));
            if (!pointer && all) {
                all = false;
                std::snprintf(library.error, sizeof library.error, "%s has no %s", ROVANTA_CLIENT_LIBRARY, name);
            }
        };
#define ROVANTA_BIND(ret, name, params, args) bind(library.name, #name);
        ROVANTA_CLIENT_FUNCTIONS(ROVANTA_BIND)
#undef ROVANTA_BIND
        bind(library.mysql_init, "mysql_init");
        bind(library.mysql_optionsv, "mysql_optionsv");
        bind(library.mariadb_get_infov, "mariadb_get_infov");
        library.loaded = all;
    });
    return library;
}

} // namespace

extern "C" {

#define ROVANTA_FORWARD(ret, name, params, args)                                                                 \
    ret STDCALL name params                                                                                      \
    {                                                                                                            \
        return Loaded().name args;                                                                               \
    }
ROVANTA_CLIENT_FUNCTIONS(ROVANTA_FORWARD)
#undef ROVANTA_FORWARD

// Every link begins here: where the library cannot be loaded there is no link, as when memory runs out.
MYSQL* STDCALL mysql_init(MYSQL* mysql)
{
    Library& library = Loaded();
    return library.loaded ? library.mysql_init(mysql) : nullptr;
}

// The program passes each option one value (a pointer, or none).
int mysql_optionsv(MYSQL* mysql, enum mysql_option option, ...)
{
    va_list values;
    va_start(values, option);
    void* value = va_arg(values, void*);
    va_end(values);
    return Loaded().mysql_optionsv(mysql, option, value);
}

// The program asks for one value at a time, into `arg`.
my_bool mariadb_get_infov(MYSQL* mysql, enum mariadb_value value, void* arg, ...)
{
    return Loaded().mariadb_get_infov(mysql, value, arg);
}

} // extern "C"

namespace rovanta {

QString ClientLibraryFailure()
{
    const Library& library = Loaded();
    return library.loaded ? QString() : QString::fromLocal8Bit(library.error);
}

} // namespace rovanta
