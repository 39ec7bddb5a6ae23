/*
 * Tests the keychains: the in-memory one directly, and the Secret Service one against a missing
 * bus, a silent bus and, where one is running, a real service. Both fallback tests pass
 * checkSessionOnlyFallback to inChildWithBus, which sets the bus address in a child process before
 * anything connects. The live test asks defaultCollection whether there is a keyring to store in,
 * and works on it under a service name of its own.
 */
#include "platform/Keychain.h"

#include "tests/support/TempFolder.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>

using namespace tessaly;
using namespace tessaly::platform;

TEST(MemoryKeychain, KeepsItemsByServiceAndAccount) {
    auto keychain = makeMemoryKeychain();
    EXPECT_TRUE(keychain->isPersistent());
    EXPECT_FALSE(makeMemoryKeychain(false)->isPersistent());
    // The zero bytes would cut the value short if it were handled as a C string anywhere on the
    // way.
    const Bytes secret{0, 1, 2, 0, 255};
    EXPECT_TRUE(keychain->write("s", "a", secret));
    EXPECT_TRUE(keychain->write("s", "b", toBytes("other")));
    EXPECT_EQ(keychain->read("s", "a"), secret);
    EXPECT_FALSE(keychain->read("t", "a"));
    EXPECT_TRUE(keychain->remove("s", "a"));
    // The second removal answers false: the result tells whether there was an item to remove.
    EXPECT_FALSE(keychain->remove("s", "a"));
    EXPECT_FALSE(keychain->read("s", "a"));
    EXPECT_EQ(keychain->read("s", "b"), toBytes("other"));
}

namespace {

// Runs `body` in a child process with the session bus at `busAddress`; libsecret and GDBus keep
// their connection for the life of a process, so each case gets a fresh one. The body answers
// an empty text when everything held, else what went wrong.
void inChildWithBus(const std::string& busAddress, const std::function<std::string()>& body) {
    // In the threadsafe style the child starts the test program anew and runs the test up to the
    // EXPECT_EXIT, so setup lines ahead of it in a test run in the child as well.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::setenv("DBUS_SESSION_BUS_ADDRESS", busAddress.c_str(), 1);
            const std::string failure = body();
            std::fprintf(stderr, "%s\n", failure.c_str());
            std::exit(failure.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Checks the session-only fallback: reported once, not persistent, items kept for the run.
std::string checkSessionOnlyFallback(std::chrono::milliseconds timeout) {
    std::atomic<int> reports{0};
    Keychain::setSessionOnlyHandler([&] { ++reports; });
    auto keychain = makeSecretServiceKeychain(timeout);
    // Reading comes before the persistence check, so that at least one request has failed to get
    // an answer by then.
    if (keychain->read("tessaly.test", "absent")) return "read something without a Secret Service";
    if (keychain->isPersistent()) return "still persistent after no answer";
    if (!keychain->write("tessaly.test", "a", Bytes{1, 0, 2})) return "write failed in memory";
    if (keychain->read("tessaly.test", "a") != Bytes{1, 0, 2}) return "item not kept in memory";
    if (!keychain->remove("tessaly.test", "a")) return "remove failed in memory";
    // A second keychain meets the same dead bus, yet the count must stay at 1: the report is made
    // once per process, not once per keychain.
    auto another = makeSecretServiceKeychain(timeout);
    another->read("tessaly.test", "a");
    if (reports != 1) return "reported " + std::to_string(reports.load()) + " times";
    int lateReports = 0;
    Keychain::setSessionOnlyHandler([&] { ++lateReports; });
    if (lateReports != 0) return "a handler set after the report was called again";
    return {};
}

}  // namespace

TEST(SecretServiceKeychain, FallsBackToMemoryWhenNoBusIsThere) {
    inChildWithBus("unix:path=/nonexistent/tessaly-test-bus",
                   [] { return checkSessionOnlyFallback(std::chrono::seconds(2)); });
}

TEST(SecretServiceKeychain, FallsBackToMemoryWhenTheBusNeverAnswers) {
    TempFolder folder;
    const auto socketPath = folder.path() / "silent-bus";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    // Zero-filled, and the copy below leaves out the last byte of sun_path, so the path stays
    // terminated.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Connecting succeeds here, unlike with the missing socket above, so it is the wait for a
    // reply that has to time out.
    ASSERT_EQ(::listen(listener, 8), 0);  // connections are queued and never served
    inChildWithBus("unix:path=" + socketPath.string(), [] {
        const auto started = std::chrono::steady_clock::now();
        // Each wait may take 300 ms. The limit of 20 s leaves room for several waits in a row, ten
        // being 3 s, and still catches GDBus's much longer default timeouts adding up.
        auto failure = checkSessionOnlyFallback(std::chrono::milliseconds(300));
        if (failure.empty() && std::chrono::steady_clock::now() - started > std::chrono::seconds(20))
            failure = "the wait was not bounded";
        return failure;
    });
    ::close(listener);
}

// The object path of the Secret Service's default collection, "/" when there is none, or an
// empty text when no Secret Service answers.
std::string defaultCollection() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return {};
    // Asking for the type (o) turns a reply of another shape into a null, which ends as an empty
    // text just like an error or the 5 s timeout.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "ReadAlias",
        g_variant_new("(s)", "default"), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    std::string path;
    if (reply) {
        const gchar* object = nullptr;
        // The & makes object point into the reply, so it has to be copied to path before the reply
        // is released.
        g_variant_get(reply, "(&o)", &object);
        path = object;
        g_variant_unref(reply);
    }
    g_object_unref(bus);
    return path;
}

TEST(SecretServiceKeychain, KeepsBinaryItemsInTheSecretService) {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!bus || !*bus) GTEST_SKIP() << "no session bus (run under scripts/with-test-services.sh)";
    auto collection = defaultCollection();
    // A keyring unlocked just before the run may name its default collection a moment later.
    for (int i = 0; i < 20 && collection == "/"; ++i) {
        // At most 20 pauses, about two seconds in all. An empty answer ends the loop at once,
        // since then there is no service to wait for.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        collection = defaultCollection();
    }
    ASSERT_FALSE(collection.empty()) << "a session bus without a Secret Service";
    // Storing would ask the user to create a keyring, which nobody answers here.
    if (collection == "/")
        GTEST_SKIP() << "the Secret Service has no default keyring (was it unlocked with a password?)";
    auto keychain = makeSecretServiceKeychain();
    // The process id keeps runs that share one keyring away from each other's items.
    const std::string service = "tessaly.test." + std::to_string(::getpid());
    const Bytes secret{0, 1, 2, 255, 0, 'x', 0};
    ASSERT_TRUE(keychain->write(service, "binary", secret));
    // The write above also succeeds in the memory fallback; without this check the rest could pass
    // with no service involved.
    ASSERT_TRUE(keychain->isPersistent()) << "no Secret Service answered on the session bus";
    EXPECT_TRUE(keychain->write(service, "other", toBytes("other")));
    EXPECT_EQ(keychain->read(service, "binary"), secret);
    EXPECT_TRUE(keychain->write(service, "binary", toBytes("replaced")));
    // A fresh keychain does the reading, so the replaced value has to come from the service and
    // not from something the first object holds.
    EXPECT_EQ(makeSecretServiceKeychain()->read(service, "binary"), toBytes("replaced"));
    EXPECT_TRUE(keychain->remove(service, "binary"));
    EXPECT_FALSE(keychain->read(service, "binary"));
    EXPECT_EQ(keychain->read(service, "other"), toBytes("other"));
    // Also cleans up: the items would otherwise outlive the test in the user's keyring.
    EXPECT_TRUE(keychain->remove(service, "other"));
    EXPECT_TRUE(keychain->isPersistent());
}
