#pragma once

#include <httplib.h>

#include <string>

namespace fake {

class FakeService;

// The content-file side of the fake: the signed "/get_upload_token/" (its host is the fake's own
// storage route "/_storage/upload"), the unsigned multipart storage upload, which keeps the bytes
// of the `file` part by the token's key and answers the form's success_action_status, and the
// signed "/download_file/" that answers the stored bytes by file_hash. Per shared world:
//   POST /_fake/objects/fault {"route", "kind", "status", "count", "delay_ms"}
//        kinds: status (answer that status), trickle (the body in four pieces, delay_ms apart),
//        cut (half the body, then the connection closes), hold (wait delay_ms, then answer; the
//        storage keeps the file first), stall (half the body, read or sent, then wait delay_ms;
//        a download then sends the rest, an upload is dropped unkept); an upload whose body
//        does not arrive whole is never kept
//   POST /_fake/objects/put {"file_hash", "base64"}   stores bytes as if uploaded
//   GET  /_fake/objects   {"objects": {hash: base64}, "uploads": [whole forms seen],
//                          "requests": {route: n}, "held": {route: transfers a hold or stall stopped}}
void mountObjects(FakeService& service, httplib::Server& server, const std::string& base);

}  // namespace fake
