// tessaly-fake-service: the loopback stand-in of the cloud service for tests.
//   --signing-key HEX --ready-file PATH [--tls-cert PEM --tls-key PEM]
// Listens on 127.0.0.1 on ports it picks (plain HTTP, and TLS when a certificate is given) and
// writes {"port": N, "tls_port": M} to the ready file once it accepts connections.
#include "FakePackages.h"
#include "FakeService.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <thread>

namespace {

constexpr std::size_t kWorkers = 128;

std::string unhex(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::string key, readyFile, cert, privateKey;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--signing-key") key = unhex(argv[i + 1]);
        if (option == "--ready-file") readyFile = argv[i + 1];
        if (option == "--tls-cert") cert = argv[i + 1];
        if (option == "--tls-key") privateKey = argv[i + 1];
    }
    if (key.size() != 32 || readyFile.empty() || sodium_init() < 0) {
        std::cerr << "usage: tessaly-fake-service --signing-key HEX64 --ready-file PATH [--tls-cert F --tls-key F]\n";
        return 2;
    }
    fake::FakeService service(key);
    // One fake serves every test of a parallel run: each test program keeps its connections alive
    // and some requests are held on purpose, so the default pool (one thread per core) runs dry
    // and later requests wait past the clients' one-second timeouts.
    const auto manyWorkers = [] { return new httplib::ThreadPool(kWorkers); };
    httplib::Server plain;
    plain.new_task_queue = manyWorkers;
    plain.set_tcp_nodelay(true);  // headers and body go in two writes: no Nagle wait between them
    const int port = plain.bind_to_any_port("127.0.0.1");
    service.mount(plain, "http://127.0.0.1:" + std::to_string(port));
    fake::FakePackages packages;
    packages.mount(plain);

    std::unique_ptr<httplib::SSLServer> tls;
    int tlsPort = 0;
    if (!cert.empty()) {
        tls = std::make_unique<httplib::SSLServer>(cert.c_str(), privateKey.c_str());
        tls->new_task_queue = manyWorkers;
        tls->set_tcp_nodelay(true);
        if (!tls->is_valid()) {
            std::cerr << "tessaly-fake-service: the TLS certificate cannot be used\n";
            return 1;
        }
        tlsPort = tls->bind_to_any_port("127.0.0.1");
        service.mount(*tls, "https://localhost:" + std::to_string(tlsPort));
        packages.mount(*tls);
    }
    std::thread tlsThread;
    if (tls) tlsThread = std::thread([&] { tls->listen_after_bind(); });
    std::thread plainThread([&] { plain.listen_after_bind(); });
    while (!plain.is_running() || (tls && !tls->is_running()))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    {
        const std::string temp = readyFile + ".tmp";
        std::ofstream(temp) << nlohmann::json{{"port", port}, {"tls_port", tlsPort}}.dump();
        std::rename(temp.c_str(), readyFile.c_str());
    }
    plainThread.join();
    if (tlsThread.joinable()) tlsThread.join();
    return 0;
}
