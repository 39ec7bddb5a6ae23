# Every library the project uses, found once here under one name. Subsystems link these targets
# and never look a library up themselves.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(Qt6 REQUIRED COMPONENTS Core Gui DBus Widgets)
find_package(spdlog REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(Protobuf REQUIRED)
find_package(X11 REQUIRED)
find_package(CURL REQUIRED)

pkg_check_modules(sodium REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(libsecret REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(gio REQUIRED IMPORTED_TARGET gio-2.0)
pkg_check_modules(libzip REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(lua REQUIRED IMPORTED_TARGET lua5.2)
pkg_check_modules(icu REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
pkg_check_modules(libplist REQUIRED IMPORTED_TARGET libplist-2.0)
pkg_check_modules(mosquitto REQUIRED IMPORTED_TARGET libmosquitto)

if(TESSALY_TESTS)
  find_package(GTest REQUIRED)
  find_package(Qt6 REQUIRED COMPONENTS Test)
  pkg_check_modules(httplib REQUIRED IMPORTED_TARGET cpp-httplib)  # the service fake and its control client
endif()
if(TESSALY_BENCH)
  find_package(benchmark REQUIRED)
endif()
