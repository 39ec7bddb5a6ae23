/*
 * Keeps secrets in the desktop's Secret Service through libsecret, and gives up on it for good
 * when it cannot be reached. Until then a read, write or remove goes through ask(), which runs the
 * blocking libsecret call on a helper thread and waits a limited time. If that ends without a
 * service, ask() creates the memory keychain, and the same request and all later ones on this
 * object are carried out there. The first switch in the process is reported through the
 * session-only handler.
 */
#include "platform/Keychain.h"

#include "platform/memory/MemoryKeychain.h"

#include <libsecret/secret.h>
#include <spdlog/spdlog.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace tessaly::platform {

namespace {

// The null name ends the attribute list. With SECRET_SCHEMA_NONE the schema's name takes part in
// the search, so items stored under one name are not found under another.
const SecretSchema* genericPasswordSchema() {
    static const SecretSchema schema = {
        "org.tessaly.GenericPassword",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
    };
    return &schema;
}

constexpr const char* kContentType = "application/octet-stream";

// Telling the program, once per process, that secrets now last for this run only.
struct SessionOnlyReport {
    std::mutex mutex;
    Keychain::SessionOnlyHandler handler;
    bool happened = false;
    bool reported = false;

    static SessionOnlyReport& instance() {
        static SessionOnlyReport report;
        return report;
    }

    // Answers the handler to call (outside the lock), if it is time to call it.
    Keychain::SessionOnlyHandler due() {
        // The caller holds the mutex. Whichever of reportSessionOnly() and setSessionOnlyHandler()
        // supplies the missing half, the event or the handler, gets the handler back; after that
        // the answer is null for good.
        if (!happened || reported || !handler) return nullptr;
        reported = true;
        return handler;
    }
};

// Reached from read(), write() or remove() while the keychain's mutex is held, so the handler must
// not call back into that keychain.
void reportSessionOnly() {
    Keychain::SessionOnlyHandler handler;
    {
        auto& report = SessionOnlyReport::instance();
        std::lock_guard lock(report.mutex);
        report.happened = true;
        handler = report.due();
    }
    if (handler) handler();
}

// One libsecret call running on a helper thread; the helper may outlive the wait.
template <class Result>
struct PendingCall {
    // The caller and the helper thread share ownership; the last of them to let go frees the error
    // and the cancellable.
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    Result result{};
    GError* error = nullptr;
    GCancellable* cancellable = g_cancellable_new();

    ~PendingCall() {
        if (error) g_error_free(error);
        g_object_unref(cancellable);
    }
};

// Given means the call ended without an error, even if it found nothing. Failed is a refusal that
// leaves the service in use, and NoService means fallback_ has just been set.
enum class Answer { Given, Failed, NoService };

class SecretServiceKeychain final : public Keychain {
public:
    explicit SecretServiceKeychain(std::chrono::milliseconds answerTimeout) : answerTimeout_(answerTimeout) {}

    // Answers nothing both when no item matches and when the service refuses the request. The
    // lambda captures the strings by value because the helper thread may still use them after a
    // timeout has ended this call.
    std::optional<Bytes> read(const std::string& service, const std::string& account) override {
        std::lock_guard lock(mutex_);
        if (!fallback_) {
            std::optional<Bytes> secret;
            const auto answer = ask(secret, [service, account](GCancellable* cancellable, GError** error) {
                SecretValue* value =
                    secret_password_lookup_binary_sync(genericPasswordSchema(), cancellable, error, "service",
                                                       service.c_str(), "account", account.c_str(), nullptr);
                if (!value) return std::optional<Bytes>();
                gsize length = 0;
                const auto* data = reinterpret_cast<const std::uint8_t*>(secret_value_get(value, &length));
                // The data belongs to `value`, so it is copied before the unref.
                Bytes bytes(data, data + length);
                secret_value_unref(value);
                return std::optional<Bytes>(std::move(bytes));
            });
            if (answer != Answer::NoService) return secret;
        }
        return fallback_->read(service, account);
    }

    bool write(const std::string& service, const std::string& account, const Bytes& secret) override {
        std::lock_guard lock(mutex_);
        if (!fallback_) {
            bool stored = false;
            const auto answer = ask(stored, [service, account, secret](GCancellable* cancellable, GError** error) {
                SecretValue* value = secret_value_new(reinterpret_cast<const gchar*>(secret.data()),
                                                      static_cast<gssize>(secret.size()), kContentType);
                // Lookups go by the service and account attributes, not by this label. Service
                // "mail" and account "a" give "Tessaly mail a".
                const std::string label = "Tessaly " + service + " " + account;
                const bool ok = secret_password_store_binary_sync(genericPasswordSchema(), SECRET_COLLECTION_DEFAULT,
                                                                  label.c_str(), value, cancellable, error, "service",
                                                                  service.c_str(), "account", account.c_str(), nullptr);
                secret_value_unref(value);
                return ok;
            });
            // Going past this line means ask() has set fallback_, so a secret the service did not
            // take in time is kept in memory by this same call.
            if (answer != Answer::NoService) return stored;
        }
        return fallback_->write(service, account, secret);
    }

    bool remove(const std::string& service, const std::string& account) override {
        std::lock_guard lock(mutex_);
        if (!fallback_) {
            bool removed = false;
            const auto answer = ask(removed, [service, account](GCancellable* cancellable, GError** error) {
                return static_cast<bool>(secret_password_clear_sync(genericPasswordSchema(), cancellable, error,
                                                                    "service", service.c_str(), "account",
                                                                    account.c_str(), nullptr));
            });
            if (answer != Answer::NoService) return removed;
        }
        return fallback_->remove(service, account);
    }

    bool isPersistent() const override {
        std::lock_guard lock(mutex_);
        return !fallback_;
    }

private:
    // Runs the call with a bounded wait. Without an answer in time, or with a failure that says
    // no Secret Service is reachable, the keychain switches to memory for the rest of the run.
    template <class Result, class Call>
    Answer ask(Result& result, Call call) {
        auto pending = std::make_shared<PendingCall<Result>>();
        std::thread([pending, call = std::move(call)] {
            GError* error = nullptr;
            Result answer = call(pending->cancellable, &error);
            std::lock_guard lock(pending->mutex);
            pending->result = std::move(answer);
            pending->error = error;
            pending->done = true;
            pending->finished.notify_all();
        }).detach();

        std::unique_lock lock(pending->mutex);
        // The predicate also covers an answer that arrived before the wait began. With a timeout
        // of 2000 ms, an answer after 300 ms is used; at 2000 ms the call is cancelled, and
        // whatever the helper still delivers goes into `pending` and is dropped.
        if (!pending->finished.wait_for(lock, answerTimeout_, [&] { return pending->done; })) {
            g_cancellable_cancel(pending->cancellable);
            switchToMemory(fmt::format("no answer within {} ms", answerTimeout_.count()));
            return Answer::NoService;
        }
        // An error from outside libsecret's own domain, such as one from D-Bus, counts as no
        // service. A SECRET_ERROR fails this one request and the next one asks the service again.
        if (pending->error && pending->error->domain != SECRET_ERROR) {
            switchToMemory(pending->error->message);
            return Answer::NoService;
        }
        if (pending->error) {
            spdlog::warn("keychain: the Secret Service refused a request: {}", pending->error->message);
            return Answer::Failed;
        }
        result = std::move(pending->result);
        return Answer::Given;
    }

    // Called with mutex_ held. Nothing resets fallback_, so this object does not try the service
    // again.
    void switchToMemory(const std::string& reason) {
        spdlog::warn("keychain: no Secret Service ({}); secrets are kept for this session only", reason);
        fallback_ = std::make_unique<MemoryKeychain>(false);
        reportSessionOnly();
    }

    const std::chrono::milliseconds answerTimeout_;
    mutable std::mutex mutex_;
    std::unique_ptr<MemoryKeychain> fallback_;  // set once the Secret Service is given up
};

}  // namespace

// A handler set after the switch is called at once on the calling thread, if none has been called
// yet. The call is made outside the lock, so the handler may itself set another one.
void Keychain::setSessionOnlyHandler(SessionOnlyHandler handler) {
    SessionOnlyHandler due;
    {
        auto& report = SessionOnlyReport::instance();
        std::lock_guard lock(report.mutex);
        report.handler = std::move(handler);
        due = report.due();
    }
    if (due) due();
}

std::unique_ptr<Keychain> makeSecretServiceKeychain(std::chrono::milliseconds answerTimeout) {
    return std::make_unique<SecretServiceKeychain>(answerTimeout);
}

}  // namespace tessaly::platform
