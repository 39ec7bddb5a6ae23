/*
 * Copies a clip message into the store's own record, field by field. A field absent from the
 * message takes its protobuf default, and a field added to both types needs its own line here.
 */
#include "service/proto/ServiceClipMessage.h"

namespace tessaly {

ServiceClip serviceClipFrom(const ClipSyncObj& message) {
    ServiceClip clip;
    clip.online_id = message.online_id();
    clip.content = message.content();
    clip.timestamp = message.timestamp();
    clip.init_timestamp = message.init_timestamp();
    clip.type = message.type();
    clip.device_name = message.device_name();
    clip.file_hash = message.file_hash();
    clip.file_ready = message.file_ready();
    clip.file_size = message.file_size();
    clip.file_name = message.file_name();
    clip.favourite = message.favourite();
    clip.key_hash = message.key_hash();
    return clip;
}

}  // namespace tessaly
