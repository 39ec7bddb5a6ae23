/*
 * Wraps one SQLite connection so that a test can run SQL and get text back in a single call. The
 * constructor registers the extension before opening, because an automatic extension loads only
 * into connections opened after it. Failures become gtest expectations rather than exceptions, so
 * a failed statement marks the test and lets it continue. Tests that expect an error pass a result
 * code pointer to column() and judge the code themselves.
 */
#pragma once

#include "fts/Extension.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <optional>
#include <string>
#include <vector>

namespace tessaly::fts::test {

// One SQLCipher connection carrying the extension (through the automatic extension, as the
// program registers it). A file name and key make it an encrypted file database, keyed and then
// completed with registerWithConnection, as the clip database does.
class Connection {
public:
    explicit Connection(const std::string& path = ":memory:", const std::string& key = {}) {
        EXPECT_EQ(registerAutoExtension(), SQLITE_OK);
        EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK);
        if (!key.empty()) {
            // The key must be set before anything reads the file, since SQLCipher needs it to
            // decrypt the first page.
            EXPECT_EQ(sqlite3_key(db_, key.data(), static_cast<int>(key.size())), SQLITE_OK);
            EXPECT_EQ(registerWithConnection(db_), SQLITE_OK);
        }
    }
    // sqlite3_close refuses to close while statements are open, so column() finalizes its
    // statement before returning.
    ~Connection() { sqlite3_close(db_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    sqlite3* get() const { return db_; }

    void exec(const std::string& sql) const {
        char* error = nullptr;
        const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error);
        EXPECT_EQ(rc, SQLITE_OK) << sql << ": " << (error ? error : "");
        // The message was allocated by sqlite3_exec; on success it is null, which sqlite3_free
        // accepts.
        sqlite3_free(error);
    }

    // The first column of every row; NULL values are nullopt. Text parameters bind ?1, ?2, ...
    std::vector<std::optional<std::string>> column(const std::string& sql,
                                                   const std::vector<std::string>& parameters = {},
                                                   int* resultCode = nullptr) const {
        std::vector<std::optional<std::string>> values;
        sqlite3_stmt* statement = nullptr;
        int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr);
        // SQLite numbers parameters from 1. The explicit length lets text with malformed UTF-8 or
        // zero bytes through whole.
        for (std::size_t i = 0; rc == SQLITE_OK && i < parameters.size(); ++i)
            sqlite3_bind_text(statement, static_cast<int>(i + 1), parameters[i].data(),
                              static_cast<int>(parameters[i].size()), SQLITE_TRANSIENT);
        while (rc == SQLITE_OK && (rc = sqlite3_step(statement)) == SQLITE_ROW) {
            // SQLite's pointer is valid only until the next step, so the text is copied, and a
            // null pointer stands for SQL NULL.
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
            values.push_back(text ? std::optional<std::string>(
                                        std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, 0))))
                                  : std::nullopt);
            // A row sets rc back to SQLITE_OK so that the loop steps again; SQLITE_DONE or an
            // error ends it.
            rc = SQLITE_OK;
        }
        if (rc == SQLITE_DONE) rc = SQLITE_OK;
        if (resultCode != nullptr) {
            *resultCode = rc;
        } else {
            EXPECT_EQ(rc, SQLITE_OK) << sql << ": " << sqlite3_errmsg(db_);
        }
        // After a failed prepare the statement is null, which sqlite3_finalize accepts.
        sqlite3_finalize(statement);
        return values;
    }

    // No rows and a NULL in the first row both give nullopt.
    std::optional<std::string> value(const std::string& sql, const std::vector<std::string>& parameters = {}) const {
        const auto values = column(sql, parameters);
        return values.empty() ? std::nullopt : values.front();
    }

private:
    sqlite3* db_ = nullptr;
};

}  // namespace tessaly::fts::test
