// libprotobuf's generated Event, behind an interface that names none of its types, so that the
// benchmark can hold it next to our records (both live in the schema's package).
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace bench {

class ProtobufEvent {
 public:
  ProtobufEvent();
  ~ProtobufEvent();
  ProtobufEvent(const ProtobufEvent&) = delete;
  ProtobufEvent& operator=(const ProtobufEvent&) = delete;

  // MessageLite::ParseFromArray into this message (cleared first); false on bad input.
  bool Parse(std::string_view data);
  // MessageLite::SerializeToString into a fresh string.
  std::string Serialize() const;
  // The wire form with map entries in key order, to compare with ours byte for byte.
  std::string SerializeDeterministic() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace bench
