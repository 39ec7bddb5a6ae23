#pragma once

#include "service/RequestManager.h"

#include <string>

namespace tessaly::sync {

// The incremental pull: what changed in the account's cloud history since the last answer
// (settings key lastPullRequestTime). The answer is applied on the "data manager" queue before
// the completion runs: the cipher check, the new time, the clips merged, the service's
// deletions and clear time, then the trim and the history push loop.
class PullStashwell : public service::ClipRequestManager {
public:
    PullStashwell();

    const std::string& last_request_timestamp() const { return last_request_timestamp_; }

    std::string methodURL() const override;
    std::string combinURL() const override;
    // A user is logged in and the vault key is loaded.
    bool isContinueRequest() const override;
    std::optional<nlohmann::json> parse(const Bytes& answer) override;

private:
    std::string last_request_timestamp_;
};

// Merges one record object of a pull answer into the local history; an object without a clip
// hash is skipped.
void mergePulledRecord(const nlohmann::json& object);

}  // namespace tessaly::sync
