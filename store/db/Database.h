#pragma once

#include "core/Bytes.h"

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tessaly {

// Text bound without a copy: the caller keeps it alive until the statement is done (the end of
// executeUpdate, or the last step of the result set). For texts of many megabytes.
struct BorrowedText {
    std::string_view text;
};

// One value bound to a statement parameter. A disengaged optional binds NULL.
class SqlValue {
public:
    using Storage = std::variant<std::nullptr_t, std::int64_t, double, std::string, Bytes, BorrowedText>;

    SqlValue(std::nullptr_t = nullptr) : value_(nullptr) {}
    template <std::integral T>
    SqlValue(T v) : value_(static_cast<std::int64_t>(v)) {}
    template <std::floating_point T>
    SqlValue(T v) : value_(static_cast<double>(v)) {}
    SqlValue(const char* v) : value_(std::string(v)) {}
    SqlValue(std::string_view v) : value_(std::string(v)) {}
    SqlValue(std::string v) : value_(std::move(v)) {}
    SqlValue(Bytes v) : value_(std::move(v)) {}
    SqlValue(BorrowedText v) : value_(v) {}
    template <class T>
    SqlValue(const std::optional<T>& v) : SqlValue() {
        if (v) *this = SqlValue(*v);
    }

    const Storage& storage() const { return value_; }

private:
    Storage value_;
};

using SqlArguments = std::initializer_list<SqlValue>;

// The rows of one query. Owns its statement; it must not outlive the database block it was
// made in. Column names are matched case-insensitively ("timestamp" finds "timeStamp").
class ResultSet {
public:
    ResultSet() = default;
    ResultSet(ResultSet&& other) noexcept;
    ResultSet& operator=(ResultSet&& other) noexcept;
    ResultSet(const ResultSet&) = delete;
    ResultSet& operator=(const ResultSet&) = delete;
    ~ResultSet();

    // Steps to the next row; false at the end, on an error, or for a statement that failed.
    bool next();
    bool isValid() const { return statement_ != nullptr; }

    int columnCount() const;
    // -1 when no column has the name.
    int columnIndex(std::string_view name) const;
    bool columnIsNull(int column) const;
    bool columnIsNull(std::string_view name) const;

    std::int64_t int64ForColumn(int column) const;
    std::int64_t int64ForColumn(std::string_view name) const;
    std::int32_t intForColumn(std::string_view name) const;
    double doubleForColumn(int column) const;
    double doubleForColumn(std::string_view name) const;
    bool boolForColumn(std::string_view name) const;
    // nullopt for NULL.
    std::optional<std::string> stringForColumn(int column) const;
    std::optional<std::string> stringForColumn(std::string_view name) const;
    std::optional<Bytes> dataForColumn(std::string_view name) const;

private:
    friend class Database;
    explicit ResultSet(sqlite3_stmt* statement) : statement_(statement) {}
    sqlite3_stmt* statement_ = nullptr;
};

// One open connection, as a database block sees it. Every value goes in as a bound parameter.
class Database {
public:
    explicit Database(sqlite3* handle) : handle_(handle) {}

    sqlite3* handle() const { return handle_; }

    // Keys the connection with a binary passphrase (SQLCipher). Before any other statement.
    bool setKey(const Bytes& passphrase);

    // One statement; true when it ran to completion.
    bool executeUpdate(std::string_view sql, SqlArguments arguments = {});
    bool executeUpdate(std::string_view sql, const std::vector<SqlValue>& arguments);
    // Like executeUpdate, for a row that a UNIQUE constraint may refuse as a duplicate: that
    // refusal is expected (false, logged at debug level only); any other failure is an error.
    bool executeUpdateRefusingDuplicates(std::string_view sql, SqlArguments arguments);
    // Several statements without parameters, run in order; stops at the first failure.
    bool executeStatements(std::string_view sql);
    // An invalid result set (no rows) when the statement could not be prepared or bound.
    ResultSet executeQuery(std::string_view sql, SqlArguments arguments = {});
    ResultSet executeQuery(std::string_view sql, const std::vector<SqlValue>& arguments);

    // The first column of the first row; nullopt when there is no row or it is NULL.
    std::optional<std::int64_t> intForQuery(std::string_view sql, SqlArguments arguments = {});
    std::optional<double> doubleForQuery(std::string_view sql, SqlArguments arguments = {});
    std::optional<std::string> stringForQuery(std::string_view sql, SqlArguments arguments = {});

    bool tableExists(std::string_view table);
    bool columnExists(std::string_view column, std::string_view table);

    std::int64_t lastInsertRowId() const;
    int changes() const;
    int lastErrorCode() const;
    std::string lastErrorMessage() const;

private:
    sqlite3_stmt* prepare(std::string_view sql, const SqlValue* first, std::size_t count);
    bool runToCompletion(sqlite3_stmt* statement, bool duplicateExpected = false);  // finalizes the statement

    sqlite3* handle_;
};

}  // namespace tessaly
