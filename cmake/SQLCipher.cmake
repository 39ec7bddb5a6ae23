# SQLCipher 4 built from its amalgamation as one library: the only SQLite in the program.
set(SQLCIPHER_DIR "${CMAKE_BINARY_DIR}/_deps/sqlcipher")
execute_process(
  COMMAND bash "${PROJECT_SOURCE_DIR}/scripts/fetch-sqlcipher.sh" "${SQLCIPHER_DIR}"
  RESULT_VARIABLE _sqlcipher_rc)
if(NOT _sqlcipher_rc EQUAL 0)
  message(FATAL_ERROR "Could not fetch the SQLCipher amalgamation")
endif()

add_library(sqlcipher "${SQLCIPHER_DIR}/sqlite3.c")
target_include_directories(sqlcipher SYSTEM PUBLIC "${SQLCIPHER_DIR}")
target_compile_definitions(sqlcipher
  PRIVATE
    _GNU_SOURCE
    SQLITE_ENABLE_FTS5
    SQLITE_TEMP_STORE=2
    SQLITE_DEFAULT_FILE_PERMISSIONS=0600
    SQLITE_THREADSAFE=1
    SQLITE_DEFAULT_MEMSTATUS=0
    SQLITE_EXTRA_INIT=sqlcipher_extra_init
    SQLITE_EXTRA_SHUTDOWN=sqlcipher_extra_shutdown
    SQLCIPHER_CRYPTO_OPENSSL
    HAVE_STDINT_H=1
  PUBLIC
    SQLITE_HAS_CODEC)
target_compile_options(sqlcipher PRIVATE -w -include stdint.h)
if(TESSALY_FUZZ)
  # The fuzzers explore our code; SQLite itself is compiled plain (its allocations are still
  # watched by AddressSanitizer's allocator).
  target_compile_options(sqlcipher PRIVATE -fno-sanitize=all)
endif()
target_link_libraries(sqlcipher PUBLIC OpenSSL::Crypto Threads::Threads ${CMAKE_DL_LIBS} m)
add_library(SQLCipher::SQLCipher ALIAS sqlcipher)

# The extension routine table header, for code that must reach SQLite only through it.
add_library(sqlite_ext_headers INTERFACE)
target_include_directories(sqlite_ext_headers SYSTEM INTERFACE "${SQLCIPHER_DIR}")
