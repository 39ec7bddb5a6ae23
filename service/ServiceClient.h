#pragma once

#include <functional>

namespace tessaly::service {

// The service client's part of start-up, on the main thread once the main queue, the login
// state and the vault key holder exist: loads the deployment settings (local-only without
// usable ones), lets the push channel start the history push loop through `kickHistoryPush`,
// and makes the push channel (from then on a log-out closes it). Connecting and the start-up
// request are the application's steps.
void prepareServiceClient(std::function<void()> kickHistoryPush);

// prepareServiceClient, then connects the push channel when a user is logged in and sends the
// start-up request: the whole client without the application around it.
void startServiceClient(std::function<void()> kickHistoryPush);

// Sends the start-up request again (wake); the request object is kept until the next one.
void sendStartUpRequest();

}  // namespace tessaly::service
