#pragma once

#include "tests/support/LoopbackSockets.h"
#include "tests/support/Waits.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <pwd.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program; start() passes it on so that the broker inherits
// the test's environment.
extern char** environ;

namespace tessaly::test {

// A mosquitto broker of the test's own, on a free loopback port, that the test may stop and
// start again. It takes the "pubclient" login with the given password only and logs to a file.
class TestBroker {
public:
    // The password is put between single quotes in a shell command, so it must not contain one
    // itself.
    explicit TestBroker(const std::string& password) {
        folder_ = std::filesystem::temp_directory_path() / ("tessaly-broker-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder_);
        port_ = freePort();
        const auto passwords = folder_ / "passwd";
        // Without its create option mosquitto_passwd edits an existing file, so an empty one has
        // to be there first.
        std::ofstream(passwords).close();
        std::system(
            ("mosquitto_passwd -b '" + passwords.string() + "' pubclient '" + password + "' >/dev/null 2>&1").c_str());
        // A broker started by root would otherwise switch to another account, which may have no
        // access to this folder.
        const passwd* user = getpwuid(getuid());
        std::ofstream(folder_ / "mosquitto.conf")
            << "listener " << port_ << " 127.0.0.1\n"
            << "allow_anonymous false\npassword_file " << passwords.string() << "\n"
            << "persistence false\nuser " << (user ? user->pw_name : "root") << "\n"
            << "log_dest file " << (folder_ / "broker.log").string() << "\n"
            << "log_type all\n";
    }
    // The process goes first, so nothing writes into the folder while it is removed. The error
    // code overload keeps the destructor from throwing.
    ~TestBroker() {
        stop();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    bool start() {
        const std::string config = (folder_ / "mosquitto.conf").string();
        char* argv[] = {const_cast<char*>("mosquitto"), const_cast<char*>("-c"), const_cast<char*>(config.c_str()),
                        nullptr};
        if (posix_spawnp(&pid_, "mosquitto", nullptr, nullptr, argv, environ) != 0) return false;
        return test::pollUntil([this] { return accepting(); }, std::chrono::seconds(2), std::chrono::milliseconds(20));
    }
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    // A broker that has stopped answering (SIGSTOP) while its connections stay open, and again.
    void pause() { kill(pid_, SIGSTOP); }
    void resume() { kill(pid_, SIGCONT); }
    int port() const { return port_; }
    std::string log() const {
        std::ifstream in(folder_ / "broker.log");
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    int count(const std::string& what) const {
        const std::string text = log();
        int n = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }

private:
    static int freePort() { return freeLoopbackPort(); }
    bool accepting() const { return acceptsOnLoopback(port_); }

    std::filesystem::path folder_;
    int port_ = 0;
    pid_t pid_ = -1;
};

// A loopback port that takes every connection and closes it at once, counting them: a broker
// that goes away after the first write.
class ClosingListener {
public:
    ClosingListener() {
        const BoundSocket bound = bindLoopback();
        fd_ = bound.fd;
        port_ = bound.port;
        listen(fd_, 16);
        worker_ = std::thread([this] {
            for (;;) {
                const int client = accept(fd_, nullptr, nullptr);
                if (client < 0) return;
                ++accepted_;
                close(client);
            }
        });
    }
    ~ClosingListener() {
        shutdown(fd_, SHUT_RDWR);
        close(fd_);
        worker_.join();
    }
    int port() const { return port_; }
    int accepted() const { return accepted_; }

private:
    int fd_ = -1;
    int port_ = 0;
    std::atomic<int> accepted_{0};
    std::thread worker_;
};

}  // namespace tessaly::test
