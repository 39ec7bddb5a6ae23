#pragma once

#include "core/Bytes.h"
#include "platform/Queues.h"
#include "service/http/HttpClient.h"
#include "service/push/PushMessage.h"

#include <optional>
#include <string>
#include <string_view>

namespace tessaly::service {

// Applies other devices' announcements to the local history. A message counts only while a user
// is logged in, on that user's topic, and from another device.
class PushMessageHandler {
public:
    static PushMessageHandler& sharedInstance();
    PushMessageHandler();

    // Applies the message now, on the calling thread.
    void handle(const std::string& topic, std::string_view payload);
    // Queues the message behind the ones before it on the handler's own queue: a clear of
    // thousands of clips and their files never holds the main queue. Notifications still come
    // on the main queue.
    void handleInTurn(std::string topic, std::string payload);
    // The answer of the clip fetch for a clip this device does not have.
    void fetchCompleted(const std::optional<Bytes>& answer, const std::optional<TransferError>& error);

    static std::optional<std::string> userTopic();

private:
    void deleteClip(const PushMessage& message);
    void clearHistory(const PushMessage& message);
    void fileChanged(const PushMessage& message);

    platform::SerialQueue queue_;
};

}  // namespace tessaly::service
