// Compiled with korvo=korvo_pb (see CMakeLists.txt): the generated classes are korvo_pb::core::v2::*.
#include "protobuf_event.h"

#include <google/protobuf/arena.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/util/json_util.h>

#include "event.pb.h"

namespace bench {

struct ProtobufEvent::Impl {
  korvo::core::v2::Event message;
};

ProtobufEvent::ProtobufEvent() : impl_(std::make_unique<Impl>()) {}
// Defined here, where Impl is complete, because destroying the unique_ptr must delete an Impl.
ProtobufEvent::~ProtobufEvent() = default;

bool ProtobufEvent::Parse(std::string_view data) {
  // Parsing clears the message first, so one object can be parsed into repeatedly without fields
  // piling up.
  return impl_->message.ParseFromArray(data.data(), static_cast<int>(data.size()));
}

std::string ProtobufEvent::Serialize() const {
  std::string out;
  impl_->message.SerializeToString(&out);
  return out;
}

std::string ProtobufEvent::SerializeDeterministic() const {
  std::string out;
  {
    // Both streams must be destroyed before out is returned: the coded stream hands back its
    // unused buffer, which trims the string to the bytes written.
    google::protobuf::io::StringOutputStream stream(&out);
    google::protobuf::io::CodedOutputStream coded(&stream);
    // Writes map entries in sorted key order; otherwise equal messages could serialize to
    // different bytes.
    coded.SetSerializationDeterministic(true);
    impl_->message.SerializeToCodedStream(&coded);
  }
  return out;
}

std::string ProtobufEvent::ToJson() const {
  std::string out;
  if (!google::protobuf::util::MessageToJsonString(impl_->message, &out).ok()) out.clear();
  return out;
}

// Parses into a message that dies with the local arena, leaving impl_ untouched.
bool ProtobufEvent::ParseOnArena(std::string_view data, std::string* initial_block, size_t* space_allocated) {
  google::protobuf::ArenaOptions options;
  if (initial_block != nullptr && !initial_block->empty()) {
    // The arena borrows this block and overwrites its contents; with null or empty, it starts from
    // the heap.
    options.initial_block = initial_block->data();
    options.initial_block_size = initial_block->size();
  }
  google::protobuf::Arena arena(options);
  auto* message = google::protobuf::Arena::CreateMessage<korvo::core::v2::Event>(&arena);
  const bool ok = message->ParseFromArray(data.data(), static_cast<int>(data.size()));
  if (space_allocated != nullptr) *space_allocated = arena.SpaceAllocated();
  return ok;
}

}  // namespace bench
