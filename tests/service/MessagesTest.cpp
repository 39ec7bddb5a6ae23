// Wire-format checks against hand-written bytes: a round trip through our own
// schema could not notice a wrong field number or type.
#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "service/proto/MessageCodec.h"
#include "service/proto/ServiceClipMessage.h"
#include "service/proto/calls.pb.h"
#include "service/proto/models.pb.h"

using namespace std::string_view_literals;
using tessaly::Bytes;
using tessaly::ServiceClip;
using tessaly::serviceClipFrom;
using tessaly::proto::CodecError;
using tessaly::proto::decode;
using tessaly::proto::encode;

namespace {

// Taking a string_view keeps zero bytes inside the data. The literals need the sv suffix for this,
// as a plain char pointer would end at the first "\x00".
Bytes wire(std::string_view bytes) { return Bytes(bytes.begin(), bytes.end()); }

// Thirty-two characters, matching the length byte 0x20 in front of the hash in the pulled clip
// below.
constexpr std::string_view kHash = "0123456789abcdef0123456789abcdef";

// Fills the four fields whose encoding opens kHashListRequest. They take 3 + 3 + 5 + 8 = 19 bytes,
// the 0x13 that follows the first tag there; changing a value here means changing those bytes as
// well.
CommonParams sampleCommon() {
    CommonParams common;
    common.set_user_token("t");
    common.set_device_token("d");
    common.set_device_name("Mac");
    common.set_device_type("osx_14");
    return common;
}

// common {1:"t" 2:"d" 3:"Mac" 4:"osx_14"}, no method, 3:"all", 4:300
const Bytes kHashListRequest = wire(
    "\x0a\x13"
    "\x0a\x01"
    "t"
    "\x12\x01"
    "d"
    "\x1a\x03"
    "Mac"
    "\x22\x06"
    "osx_14"
    "\x1a\x03"
    "all"
    "\x20\xac\x02"sv);

// The unset method must not appear in the output even though it has a default. The limit shows the
// varint form: 300 is 44 + 2 * 128, written as 0xac 0x02 after the tag 0x20, which is field 4 with
// wire type 0.
TEST(ProtoRequest, EncodesToTheServiceWireFormat) {
    SyncPullHashListRequest request;
    *request.mutable_common() = sampleCommon();
    request.set_type("all");
    request.set_limit(300);

    Bytes out;
    ASSERT_EQ(encode(request, out), CodecError::None);
    EXPECT_EQ(out, kHashListRequest);
}

// The reverse direction: the bytes hold no field 2, so has_method is false while method() still
// returns the path from the schema. Code that needs to know whether a method was sent has to ask
// has_method.
TEST(ProtoRequest, DecodedRequestWithoutMethodReadsItsDefaultPath) {
    SyncPullHashListRequest request;
    ASSERT_EQ(decode(kHashListRequest, request), CodecError::None);
    EXPECT_EQ(request.common().device_type(), "osx_14");
    EXPECT_EQ(request.common().user_token(), "t");
    EXPECT_EQ(request.type(), "all");
    EXPECT_EQ(request.limit(), 300);
    EXPECT_FALSE(request.has_method());
    EXPECT_EQ(request.method(), "sync/pull/list");
}

// Returns different message types through their common base so that one table can hold them.
// Message must be named by the caller, which also fixes the parameter type of the rows' generic
// lambdas.
template <typename Message>
std::shared_ptr<google::protobuf::MessageLite> build(const std::function<void(Message&)>& fill) {
    auto message = std::make_shared<Message>();
    fill(*message);
    return message;
}

// Being set is what counts for a required field, not having a value other than the default.
// Calling mutable_common is enough to write the empty message as 0x0a 0x00, and kick_all set to
// false is written as 0x28 0x00, but leaving either out makes encode refuse.
TEST(ProtoRequest, EncodeWritesRequiredFieldsAndRefusesWhenOneIsMissing) {
    struct Row {
        const char* name;
        std::shared_ptr<google::protobuf::MessageLite> message;
        CodecError error;
        Bytes bytes;
    };
    const Row rows[] = {
        {"empty common still written", build<RequestResetPasswordRequest>([](auto& r) {
             r.mutable_common();
             r.set_email("a@b.c");
         }),
         CodecError::None,
         wire("\x0a\x00"
              "\x1a\x05"
              "a@b.c"sv)},
        {"confirm reset with every field", build<ConfirmResetPasswordRequest>([](auto& r) {
             r.mutable_common();
             r.set_verif_code("42");
             r.set_pwd_hash("ff");
             r.set_kick_all(false);
         }),
         CodecError::None,
         wire("\x0a\x00"
              "\x1a\x02"
              "42"
              "\x22\x02"
              "ff"
              "\x28\x00"sv)},
        {"pull list of hashes", build<SyncPullRequest>([](auto& r) {
             r.mutable_common();
             r.add_hash_list("aa");
             r.add_hash_list("bb");
         }),
         CodecError::None,
         wire("\x0a\x00"
              "\x1a\x02"
              "aa"
              "\x1a\x02"
              "bb"sv)},
        {"set history limit", build<ConfigSetHistoryLimitRequest>([](auto& r) {
             r.mutable_common();
             r.set_limit(1000);
         }),
         CodecError::None,
         wire("\x0a\x00"
              "\x20\xe8\x07"sv)},
        {"no common", build<SyncPullRequest>([](auto& r) { r.add_hash_list("aa"); }), CodecError::MissingRequired, {}},
        {"no e-mail",
         build<RequestResetPasswordRequest>([](auto& r) { r.mutable_common(); }),
         CodecError::MissingRequired,
         {}},
        {"kick_all unset",
         build<ConfirmResetPasswordRequest>([](auto& r) {
             r.mutable_common();
             r.set_verif_code("42");
             r.set_pwd_hash("ff");
         }),
         CodecError::MissingRequired,
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The buffer starts with a stray byte. On success it must be replaced rather than
        // extended, and on failure the rows expect an empty buffer, so no old or partial bytes can
        // be sent by mistake.
        Bytes out{0xEE};
        EXPECT_EQ(encode(*row.message, out), row.error);
        EXPECT_EQ(out, row.bytes);
    }
}

// Reads the defaults through the descriptors, so one loop serves message types that share no
// accessors. A changed default would send a request to another path or ask for another selection
// without any compile error.
TEST(ProtoRequest, DefaultsAreThoseOfTheService) {
    struct Row {
        const char* message;
        const char* method;
        const char* type;  // nullptr: the request has no type field
    };
    const Row rows[] = {
        {"RequestResetPasswordRequest", "user/resetPwd/request", nullptr},
        {"ConfirmResetPasswordRequest", "user/resetPwd/confirm", nullptr},
        {"SyncPullHashListRequest", "sync/pull/list", "non_fav"},
        {"SyncPullRequest", "sync/pull", nullptr},
        {"TrafficRequest", "traffic/statistic", "today"},
        {"ConfigGetHistoryLimitRequest", "config/history/limit/get", "all"},
        {"ConfigSetHistoryLimitRequest", "config/history/limit/set", "all"},
    };
    // The pool knows the messages generated into this program, looked up by name; a renamed
    // message gives a null descriptor and stops at the assertion below.
    const auto* pool = google::protobuf::DescriptorPool::generated_pool();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        const auto* descriptor = pool->FindMessageTypeByName(row.message);
        ASSERT_NE(descriptor, nullptr);
        // The prototype is the type's default instance with no field set, so reading a string from
        // it gives the default of the schema.
        const auto* prototype = google::protobuf::MessageFactory::generated_factory()->GetPrototype(descriptor);
        const auto* reflection = prototype->GetReflection();
        // The method is looked up by number, which also pins it to field 2 in each of these
        // requests.
        const auto* method = descriptor->FindFieldByNumber(2);
        ASSERT_NE(method, nullptr);
        EXPECT_EQ(reflection->GetString(*prototype, method), row.method);
        const auto* type = descriptor->FindFieldByName("type");
        // A request without a type must not have the field at all; an existing field with an empty
        // default would fail here.
        if (row.type == nullptr) {
            EXPECT_EQ(type, nullptr);
        } else {
            ASSERT_NE(type, nullptr);
            EXPECT_EQ(type->number(), 3);
            EXPECT_EQ(reflection->GetString(*prototype, type), row.type);
        }
    }
    // The generated accessors read the same defaults.
    EXPECT_EQ(TrafficRequest().type(), "today");
    // The limit has no default of its own and reads as 0, so a caller wanting a certain limit must
    // set it.
    EXPECT_EQ(SyncPullHashListRequest().limit(), 0);
}

// The first clip announces 0x5c = 92 bytes, the sum of its twelve fields; editing one of them
// means correcting that length. The favourite value -5 takes ten varint bytes, the form of a plain
// signed integer, while a zigzag type would need one byte and read these bytes differently.
TEST(ProtoResponse, DecodesPulledClipsFieldByField) {
    const Bytes bytes = wire(
        "\x08\x07"
        "\x12\x02"
        "ok"
        "\x1a\x5c"
        "\x0a\x02"
        "h1"
        "\x12\x02"
        "hi"
        "\x18\x80\xe2\xcf\xaa\x06"
        "\x20\x80\xa0\xf8\xfa\x05"
        "\x2a\x04"
        "text"
        "\x32\x03"
        "box"
        "\x3a\x20"
        "0123456789abcdef0123456789abcdef"
        "\x40\x01"
        "\x48\x80\x08"
        "\x52\x05"
        "a.txt"
        "\x58\xfb\xff\xff\xff\xff\xff\xff\xff\xff\x01"
        "\x62\x02"
        "kh"
        // second clip: a hash and field 13, which this schema does not know
        "\x1a\x06"
        "\x3a\x02"
        "ab"
        "\x68\x01"sv);

    SyncPullResponse response;
    ASSERT_EQ(decode(bytes, response), CodecError::None);
    EXPECT_EQ(response.code(), 7);
    EXPECT_EQ(response.msg(), "ok");
    // Two entries prove that the unknown field at the end of the second clip neither breaks the
    // list nor drops the clip.
    ASSERT_EQ(response.list_size(), 2);
    const ClipSyncObj& clip = response.list(0);
    EXPECT_EQ(clip.online_id(), "h1");
    EXPECT_EQ(clip.content(), "hi");
    EXPECT_EQ(clip.timestamp(), 1700000000);
    EXPECT_EQ(clip.init_timestamp(), 1600000000);
    EXPECT_EQ(clip.type(), "text");
    EXPECT_EQ(clip.device_name(), "box");
    EXPECT_EQ(clip.file_hash(), kHash);
    EXPECT_EQ(clip.file_ready(), 1);
    EXPECT_EQ(clip.file_size(), 1024);
    EXPECT_EQ(clip.file_name(), "a.txt");
    EXPECT_EQ(clip.favourite(), -5);
    EXPECT_EQ(clip.key_hash(), "kh");

    // The store's record takes every field across unchanged.
    const ServiceClip expected{.online_id = "h1",
                               .content = "hi",
                               .timestamp = 1700000000,
                               .init_timestamp = 1600000000,
                               .type = "text",
                               .device_name = "box",
                               .file_hash = std::string(kHash),
                               .file_ready = 1,
                               .file_size = 1024,
                               .file_name = "a.txt",
                               .favourite = -5,
                               .key_hash = "kh"};
    // Comparing the whole record catches swapped fields of the same type, for instance the two
    // timestamps, which have different values for that reason.
    EXPECT_EQ(serviceClipFrom(clip), expected);
    EXPECT_EQ(response.list(1).file_hash(), "ab");
    // The second clip carries no favourite, so the accessor falls back to 0.
    EXPECT_EQ(response.list(1).favourite(), 0);
}

// Each hash entry and the cipher are nested messages with their own length; the cipher's 0x1e is
// 30 bytes. Neighbouring entries have timestamps one second apart, so mixing them up is noticed.
// The cipher timestamp is 57 + 96 * 128 = 12345, written as 0xb9 0x60.
TEST(ProtoResponse, DecodesHashListWithTheServiceCipher) {
    const Bytes bytes = wire(
        "\x08\x00"
        "\x1a\x0a"
        "\x0a\x02"
        "aa"
        "\x10\xf0\x93\xcf\xaa\x06"
        "\x1a\x0a"
        "\x0a\x02"
        "bb"
        "\x10\xf1\x93\xcf\xaa\x06"
        "\x22\x1e"
        "\x0a\x01"
        "c"
        "\x12\x02"
        "ch"
        "\x18\xb9\x60"
        "\x22\x02"
        "kh"
        "\x28\xb1\xd1\xf9\xd6\x03"
        "\x32\x03"
        "osx"
        "\x3a\x03"
        "6.0"
        "\x2a\x02"
        "pk"sv);

    SyncPullHashListResponse response;
    ASSERT_EQ(decode(bytes, response), CodecError::None);
    // The code is sent as an explicit 0 and therefore counts as present, unlike the absent code in
    // the later test that reads as 0 too.
    EXPECT_TRUE(response.has_code());
    EXPECT_EQ(response.code(), 0);
    ASSERT_EQ(response.hash_list_size(), 2);
    EXPECT_EQ(response.hash_list(0).file_hash(), "aa");
    EXPECT_EQ(response.hash_list(0).timestamp(), 1699990000);
    EXPECT_EQ(response.hash_list(1).file_hash(), "bb");
    EXPECT_EQ(response.hash_list(1).timestamp(), 1699990001);
    ASSERT_TRUE(response.has_cipher());
    const Cipher& cipher = response.cipher();
    EXPECT_EQ(cipher.cipher(), "c");
    EXPECT_EQ(cipher.cipher_hash(), "ch");
    EXPECT_EQ(cipher.cipher_timestamp(), 12345);
    EXPECT_EQ(cipher.key_hash(), "kh");
    EXPECT_EQ(cipher.key_timestamp(), 987654321);
    EXPECT_EQ(cipher.platform(), "osx");
    EXPECT_EQ(cipher.version(), "6.0");
    EXPECT_EQ(response.public_key(), "pk");
}

// Skipping needs the right length for each wire type: one byte too many or too few and the fields
// that follow would be misread, so the known fields after the gap are the real check. From field
// 16 on the tag itself takes two bytes: 16 * 8 = 128 is written as 0x80 0x01.
TEST(ProtoResponse, SkipsFieldsOutsideTheSchema) {
    const Bytes bytes = wire(
        "\x08\x00"
        "\x18\x80\x08"
        "\x20\x80\x80\x80\x32"
        "\x28\x32"
        "\x30\x14"
        // 7 to 11: sent by the service, not in our schema; every wire type
        "\x38\x07"
        "\x41\x01\x02\x03\x04\x05\x06\x07\x08"
        "\x4a\x03"
        "xyz"
        "\x55\x01\x02\x03\x04"
        "\x58\xe8\x07"
        "\x60\x80\x80\x80\x80\x14"
        "\x68\x80\x80\x80\x80\x08"
        "\x70\xe8\x07"
        "\x78\x90\x4e"
        "\x80\x01\xac\x02"
        "\x88\x01\x32"
        "\x90\x01\x14"
        "\x98\x01\x07"
        // field 100
        "\xa0\x06\x01"sv);

    TrafficResponse response;
    ASSERT_EQ(decode(bytes, response), CodecError::None);
    EXPECT_EQ(response.upload_size(), 1024);
    EXPECT_EQ(response.upload_limit(), 104857600);
    EXPECT_EQ(response.download_size(), 50);
    EXPECT_EQ(response.download_limit(), 20);
    EXPECT_EQ(response.storage_limit(), 5368709120);
    // 8 * 2^28 = 2147483648 is one more than a signed 32-bit integer can hold, so this fails if
    // the field is narrowed.
    EXPECT_EQ(response.storage_used(), 2147483648);
    EXPECT_EQ(response.storage_fav_used(), 1000);
    EXPECT_EQ(response.storage_non_fav_used(), 10000);
    EXPECT_EQ(response.history_limit(), 300);
    EXPECT_EQ(response.history_used(), 50);
    EXPECT_EQ(response.history_used_fav(), 20);
    EXPECT_EQ(response.history_used_non_fav(), 7);
}

// A repeated number may arrive as one length-prefixed block or as single tagged values, and the
// decoder has to accept both in the same message. The block's four bytes hold 300, 50 and 20; the
// separate 7 is appended after them and doesn't replace the list.
TEST(ProtoResponse, DecodesHistoryLimitsPackedOrNot) {
    // 1:1908, 3:300, 4 packed [300, 50, 20], then 4:7 unpacked
    const Bytes bytes = wire(
        "\x08\xf4\x0e"
        "\x18\xac\x02"
        "\x22\x04\xac\x02\x32\x14"
        "\x20\x07"sv);
    ConfigGetHistoryLimitResponse response;
    ASSERT_EQ(decode(bytes, response), CodecError::None);
    // 0xf4 0x0e is 116 + 14 * 128 = 1908, which ties the named code to its number on the wire.
    EXPECT_EQ(response.code(), static_cast<int>(tessaly::proto::Code::CodeAccountResetpwdCodeNotExist));
    EXPECT_EQ(response.limit(), 300);
    ASSERT_EQ(response.rule_list_size(), 4);
    EXPECT_EQ(response.rule_list(0), 300);
    EXPECT_EQ(response.rule_list(1), 50);
    EXPECT_EQ(response.rule_list(2), 20);
    EXPECT_EQ(response.rule_list(3), 7);
}

// An answer without a code is accepted and counts as code 0, even when it has no bytes at all, so
// callers can't use has_code to recognise a failure.
TEST(ProtoResponse, MissingCodeReadsAsSuccess) {
    struct Row {
        const char* name;
        Bytes bytes;
        const char* msg;
    };
    const Row rows[] = {
        {"message only",
         wire("\x12\x02"
              "no"sv),
         "no"},
        {"no bytes at all", {}, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RequestResetPasswordResponse response;
        // The old code must be gone after decoding: decode has to clear a message that is used
        // again instead of merging into it, or the absent field would still read 99.
        response.set_code(99);
        ASSERT_EQ(decode(row.bytes, response), CodecError::None);
        EXPECT_FALSE(response.has_code());
        EXPECT_EQ(response.code(), 0);
        EXPECT_EQ(response.msg(), row.msg);
        EXPECT_EQ(response.expire(), 0);
    }
}

// Each row breaks a different rule of the format. In the nested row the outer lengths are right:
// the clip has its two bytes, but the field inside claims five, so the error must be passed up
// from the inner message. In the varint row 0xff announces another byte that never comes.
TEST(ProtoResponse, MalformedBytesAreReported) {
    const std::pair<const char*, Bytes> rows[] = {
        {"length past the end", wire("\x12\x05"
                                     "ab"sv)},
        {"unfinished varint", wire("\x08\xff"sv)},
        {"field number zero", wire("\x00\x01"sv)},
        {"wire type 7", wire("\x0f\x00"sv)},
        {"broken nested clip", wire("\x08\x00"
                                    "\x1a\x02"
                                    "\x0a\x05"sv)},
    };
    for (const auto& [name, bytes] : rows) {
        SCOPED_TRACE(name);
        // A new response for each row keeps what a failed decode may have left behind out of the
        // next one.
        SyncPullResponse response;
        EXPECT_EQ(decode(bytes, response), CodecError::Malformed);
    }
}

}  // namespace
