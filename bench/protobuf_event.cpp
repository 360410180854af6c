// Compiled with korvo=korvo_pb (see CMakeLists.txt): the generated classes are korvo_pb::core::v2::*.
#include "protobuf_event.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include "event.pb.h"

namespace bench {

struct ProtobufEvent::Impl {
  korvo::core::v2::Event message;
};

ProtobufEvent::ProtobufEvent() : impl_(std::make_unique<Impl>()) {}
ProtobufEvent::~ProtobufEvent() = default;

bool ProtobufEvent::Parse(std::string_view data) {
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
    google::protobuf::io::StringOutputStream stream(&out);
    google::protobuf::io::CodedOutputStream coded(&stream);
    coded.SetSerializationDeterministic(true);
    impl_->message.SerializeToCodedStream(&coded);
  }
  return out;
}

}  // namespace bench
