/*
 * Runs SQL on a borrowed SQLite connection and reads rows back as C++ values. Statements with
 * parameters go through prepare, which compiles them and binds the values; then runToCompletion
 * steps and finalizes the statement, or a ResultSet takes it over and finalizes it when destroyed.
 * A statement that cannot be compiled or bound becomes a null pointer, which both paths accept:
 * updates answer false and queries give no rows. A write that finds the disk full also raises the
 * storage alarm.
 */
#include "store/db/Database.h"

#include "store/db/StorageAlarm.h"

#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include <cctype>

namespace tessaly {
namespace {

// Needs b to be null-terminated. The loop refuses when b ends first, and the last line refuses
// when a does: "time" against "timeStamp" leaves the loop at i = 4, where b holds 'S', so the
// answer is false. The casts matter because tolower is undefined for negative char values.
bool equalsIgnoringCase(std::string_view a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size(); ++i) {
        if (b[i] == '\0' ||
            std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return b[i] == '\0';
}

bool bind(sqlite3_stmt* statement, int index, const SqlValue& value) {
    return std::visit(
        [&](const auto& v) -> bool {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::nullptr_t>) {
                return sqlite3_bind_null(statement, index) == SQLITE_OK;
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                return sqlite3_bind_int64(statement, index, v) == SQLITE_OK;
            } else if constexpr (std::is_same_v<T, double>) {
                return sqlite3_bind_double(statement, index, v) == SQLITE_OK;
            } else if constexpr (std::is_same_v<T, std::string>) {
                // SQLite must copy here (SQLITE_TRANSIENT): a result set is stepped after
                // executeQuery has returned, when the argument list holding the string may be
                // gone.
                return sqlite3_bind_text64(statement, index, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8) ==
                       SQLITE_OK;
            } else if constexpr (std::is_same_v<T, BorrowedText>) {
                return sqlite3_bind_text64(statement, index, v.text.data(), v.text.size(), SQLITE_STATIC,
                                           SQLITE_UTF8) == SQLITE_OK;
            } else {
                return sqlite3_bind_blob64(statement, index, v.data(), v.size(), SQLITE_TRANSIENT) == SQLITE_OK;
            }
        },
        value.storage());
}

}  // namespace

// The source is left with a null statement, so its destructor finalizes nothing and the statement
// keeps one owner.
ResultSet::ResultSet(ResultSet&& other) noexcept : statement_(other.statement_) { other.statement_ = nullptr; }

ResultSet& ResultSet::operator=(ResultSet&& other) noexcept {
    if (this != &other) {
        sqlite3_finalize(statement_);
        statement_ = other.statement_;
        other.statement_ = nullptr;
    }
    return *this;
}

ResultSet::~ResultSet() { sqlite3_finalize(statement_); }

// Stop calling after false: SQLite restarts a finished statement on the next step, so the rows
// would come round again.
bool ResultSet::next() {
    if (!statement_) return false;
    const int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) spdlog::error("query step failed: {}", sqlite3_errmsg(sqlite3_db_handle(statement_)));
    return false;
}

int ResultSet::columnCount() const { return statement_ ? sqlite3_column_count(statement_) : 0; }

// The first match wins when two result columns share a name, as a join can produce.
int ResultSet::columnIndex(std::string_view name) const {
    for (int i = 0; i < columnCount(); ++i) {
        if (const char* column = sqlite3_column_name(statement_, i); column && equalsIgnoringCase(name, column))
            return i;
    }
    return -1;
}

// An unknown name arrives here as -1 and counts as NULL. The typed getters test this before they
// read, so a missing column gives 0, 0.0, false or nullopt and -1 never reaches SQLite.
bool ResultSet::columnIsNull(int column) const {
    return !statement_ || column < 0 || sqlite3_column_type(statement_, column) == SQLITE_NULL;
}
bool ResultSet::columnIsNull(std::string_view name) const { return columnIsNull(columnIndex(name)); }

std::int64_t ResultSet::int64ForColumn(int column) const {
    return columnIsNull(column) ? 0 : sqlite3_column_int64(statement_, column);
}
std::int64_t ResultSet::int64ForColumn(std::string_view name) const { return int64ForColumn(columnIndex(name)); }

std::int32_t ResultSet::intForColumn(std::string_view name) const {
    const int column = columnIndex(name);
    // SQLite keeps the low 32 bits of a larger integer: a stored 4294967297 reads as 1 here, while
    // int64ForColumn gives it whole.
    return columnIsNull(column) ? 0 : sqlite3_column_int(statement_, column);
}

double ResultSet::doubleForColumn(int column) const {
    return columnIsNull(column) ? 0.0 : sqlite3_column_double(statement_, column);
}
double ResultSet::doubleForColumn(std::string_view name) const { return doubleForColumn(columnIndex(name)); }

bool ResultSet::boolForColumn(std::string_view name) const { return int64ForColumn(name) != 0; }

std::optional<std::string> ResultSet::stringForColumn(int column) const {
    if (columnIsNull(column)) return std::nullopt;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    // Asked after sqlite3_column_text, which may convert the value to UTF-8: the size has to be
    // that of the converted text. Using it also keeps null characters inside the text.
    const int size = sqlite3_column_bytes(statement_, column);
    return std::string(text ? text : "", text ? static_cast<std::size_t>(size) : 0);
}
std::optional<std::string> ResultSet::stringForColumn(std::string_view name) const {
    return stringForColumn(columnIndex(name));
}

std::optional<Bytes> ResultSet::dataForColumn(std::string_view name) const {
    const int column = columnIndex(name);
    if (columnIsNull(column)) return std::nullopt;
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_, column));
    const int size = sqlite3_column_bytes(statement_, column);
    // SQLite gives a null pointer for a zero-length blob; it comes back as empty Bytes, distinct
    // from the nullopt of NULL.
    return data ? Bytes(data, data + size) : Bytes{};
}

// True does not prove the passphrase right: SQLCipher notices a wrong one when the file is first
// read.
bool Database::setKey(const Bytes& passphrase) {
    return sqlite3_key(handle_, passphrase.data(), static_cast<int>(passphrase.size())) == SQLITE_OK;
}

// Gives a statement with its values bound, which the caller must finalize, or null with nothing
// left to free. The length is passed, so sql needs no terminator. Of several statements in sql the
// first alone is compiled; executeStatements is for the others.
sqlite3_stmt* Database::prepare(std::string_view sql, const SqlValue* first, std::size_t count) {
    if (!handle_) return nullptr;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(handle_, sql.data(), static_cast<int>(sql.size()), &statement, nullptr) != SQLITE_OK) {
        spdlog::error("prepare failed ({}): {}", sqlite3_errcode(handle_), sqlite3_errmsg(handle_));
        return nullptr;
    }
    if (!statement) return nullptr;  // only white space or a comment
    // SQLite would read an unbound parameter as NULL without complaint, so a wrong count is
    // refused before anything runs.
    if (static_cast<std::size_t>(sqlite3_bind_parameter_count(statement)) != count) {
        spdlog::error("statement expects {} values, got {}", sqlite3_bind_parameter_count(statement), count);
        sqlite3_finalize(statement);
        return nullptr;
    }
    for (std::size_t i = 0; i < count; ++i) {
        // SQLite numbers parameters from 1, so first[0] goes to parameter 1.
        if (!bind(statement, static_cast<int>(i + 1), first[i])) {
            spdlog::error("bind failed: {}", sqlite3_errmsg(handle_));
            sqlite3_finalize(statement);
            return nullptr;
        }
    }
    return statement;
}

bool Database::runToCompletion(sqlite3_stmt* statement, bool duplicateExpected) {
    if (!statement) return false;
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {}
    if (rc != SQLITE_DONE) {
        // The extended code tells a UNIQUE refusal (2067) from other constraint failures, which
        // share the primary code 19. A duplicate primary key has its own extended code and is
        // still logged as an error.
        const bool duplicate = sqlite3_extended_errcode(handle_) == SQLITE_CONSTRAINT_UNIQUE;
        spdlog::log(duplicate && duplicateExpected ? spdlog::level::debug : spdlog::level::err,
                    "statement failed ({}): {}", rc, sqlite3_errmsg(handle_));
        // The low byte of an extended code is its primary code (2067 & 0xff is 19), so the mask
        // finds SQLITE_FULL whether or not extended codes are on.
        if ((rc & 0xff) == SQLITE_FULL)
            StorageAlarm::raise(StorageAlarm::Reason::DiskFull, "a write found the disk full");
    }
    sqlite3_finalize(statement);
    return rc == SQLITE_DONE;
}

bool Database::executeUpdate(std::string_view sql, SqlArguments arguments) {
    return runToCompletion(prepare(sql, arguments.begin(), arguments.size()));
}

bool Database::executeUpdate(std::string_view sql, const std::vector<SqlValue>& arguments) {
    return runToCompletion(prepare(sql, arguments.data(), arguments.size()));
}

bool Database::executeUpdateRefusingDuplicates(std::string_view sql, SqlArguments arguments) {
    return runToCompletion(prepare(sql, arguments.begin(), arguments.size()), true);
}

bool Database::executeStatements(std::string_view sql) {
    if (!handle_) return false;
    // sqlite3_exec needs a null-terminated string, which a string_view does not promise.
    const std::string text(sql);
    char* error = nullptr;
    const int rc = sqlite3_exec(handle_, text.c_str(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) spdlog::error("statements failed ({}): {}", rc, error ? error : "");
    if ((rc & 0xff) == SQLITE_FULL) StorageAlarm::raise(StorageAlarm::Reason::DiskFull, "a write found the disk full");
    sqlite3_free(error);
    return rc == SQLITE_OK;
}

ResultSet Database::executeQuery(std::string_view sql, SqlArguments arguments) {
    return ResultSet(prepare(sql, arguments.begin(), arguments.size()));
}

ResultSet Database::executeQuery(std::string_view sql, const std::vector<SqlValue>& arguments) {
    return ResultSet(prepare(sql, arguments.data(), arguments.size()));
}

std::optional<std::int64_t> Database::intForQuery(std::string_view sql, SqlArguments arguments) {
    ResultSet rows = executeQuery(sql, arguments);
    if (!rows.next() || rows.columnIsNull(0)) return std::nullopt;
    return rows.int64ForColumn(0);
}

std::optional<double> Database::doubleForQuery(std::string_view sql, SqlArguments arguments) {
    ResultSet rows = executeQuery(sql, arguments);
    if (!rows.next() || rows.columnIsNull(0)) return std::nullopt;
    return rows.doubleForColumn(0);
}

std::optional<std::string> Database::stringForQuery(std::string_view sql, SqlArguments arguments) {
    ResultSet rows = executeQuery(sql, arguments);
    if (!rows.next()) return std::nullopt;
    // No NULL test is needed as in the numeric versions: stringForColumn answers nullopt itself,
    // where the number getters would give 0.
    return rows.stringForColumn(0);
}

bool Database::tableExists(std::string_view table) {
    return intForQuery("select count(*) from sqlite_schema where type = 'table' and lower(name) = lower(?)", {table})
               .value_or(0) > 0;
}

bool Database::columnExists(std::string_view column, std::string_view table) {
    return intForQuery("select count(*) from pragma_table_info(?) where lower(name) = lower(?)", {table, column})
               .value_or(0) > 0;
}

std::int64_t Database::lastInsertRowId() const { return handle_ ? sqlite3_last_insert_rowid(handle_) : 0; }
int Database::changes() const { return handle_ ? sqlite3_changes(handle_) : 0; }
// Reflects the connection's most recent call, so read it before running anything else.
int Database::lastErrorCode() const { return handle_ ? sqlite3_errcode(handle_) : SQLITE_MISUSE; }
std::string Database::lastErrorMessage() const { return handle_ ? sqlite3_errmsg(handle_) : "no connection"; }

}  // namespace tessaly
