// What the share endpoint reads from its clients: a request's head, a chunked body and a shared
// path must come out the same whether the bytes arrive whole or in pieces, and a body never
// hands on more than its cap.
#include "core/Utf8.h"
#include "fuzz/FuzzInput.h"
#include "plugins/share/HttpBody.h"
#include "plugins/share/HttpHead.h"
#include "plugins/share/SharedPath.h"

#include <algorithm>
#include <string>

using tessaly::fuzz::broken;
using tessaly::fuzz::FuzzInput;
using namespace tessaly::share;

namespace {

constexpr std::uint64_t kCap = 512;

bool sameHead(const HttpHead& a, const HttpHead& b) {
    return a.method == b.method && a.target == b.target && a.version == b.version && a.fields == b.fields;
}

// Stops at the first piece that settles the head, so later pieces never reach the reader and its
// rest() can hold only what came with that piece. Empty input never enters the loop: the default
// HeadParse is returned, and its status has to match what append answers for no bytes.
HeadParse readHead(HeadReader& reader, std::string_view bytes, std::size_t step) {
    HeadParse parsed;
    for (std::size_t at = 0; at < bytes.size(); at += step) {
        parsed = reader.append(bytes.substr(at, step));
        if (parsed.status != HeadStatus::Incomplete) break;
    }
    return parsed;
}

// Feeds pieces while the body asks for more; once the status changes, the remaining input is left
// unread. The step must be at least 1 or the loop would not advance.
HttpBody::Status readBody(std::string_view bytes, std::size_t step, std::string& data) {
    HttpBody body = HttpBody::chunked(kCap);
    HttpBody::Status status = HttpBody::Status::NeedMore;
    for (std::size_t at = 0; at < bytes.size() && status == HttpBody::Status::NeedMore; at += step) {
        std::string_view piece = bytes.substr(at, step);
        status = body.feed(piece, [&data](std::string_view part) { data.append(part); });
    }
    if (data.size() > kCap) broken("a body handed on more than its cap");
    return status;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    // Gives steps of 1 to 16, with 0 raised to 1. A first byte of 40 gives 40 % 17 = 6, so 20
    // remaining bytes arrive as 6, 6, 6 and 2.
    const std::size_t step = std::max<std::size_t>(1, input.take<std::uint8_t>() % 17);
    const std::string bytes(input.rest());

    HeadReader whole({256, 8});
    HeadReader pieces({256, 8});
    const HeadParse all = whole.append(bytes);
    const HeadParse split = readHead(pieces, bytes, step);
    if (all.status != split.status) broken("the head reads differently in pieces", bytes);
    if (all.status == HeadStatus::Complete && split.status == HeadStatus::Complete) {
        if (!sameHead(all.head, split.head)) broken("the head's fields differ in pieces", bytes);
        // Only a prefix can be asked for. With a 20-byte head, 30 bytes of input and step 6, the
        // split reader stops after 24 bytes and holds 4 body bytes, while the whole reader holds
        // 10.
        if (!whole.rest().starts_with(pieces.rest())) broken("the start of the body differs", bytes);
    }

    std::string wholeData;
    std::string splitData;
    const auto wholeBody = readBody(bytes, bytes.size() + 1, wholeData);
    const auto splitBody = readBody(bytes, step, splitData);
    // The data is compared whatever the status, so a body that fails midway must have handed on
    // the same bytes both ways.
    if (wholeBody != splitBody || wholeData != splitData) broken("the chunked body reads differently in pieces", bytes);

    SharedPath wholePath;
    wholePath.append(bytes);
    SharedPath splitPath;
    // A cut may fall inside a multi-byte character, so the UTF-8 check has to carry its state from
    // one append to the next.
    for (std::size_t at = 0; at < bytes.size(); at += step) splitPath.append(std::string_view(bytes).substr(at, step));
    // A zero byte is valid UTF-8 but cannot be part of a POSIX path, so it is excluded separately.
    const bool valid = tessaly::isValidUtf8(bytes) && bytes.find('\0') == std::string::npos;
    if (wholePath.isValid() != valid || splitPath.isValid() != valid) broken("a path's UTF-8 check is wrong", bytes);
    if (wholePath.path() != splitPath.path()) broken("the path differs in pieces", bytes);
    return 0;
}
