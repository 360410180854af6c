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
  // util::MessageToJsonString, the printer of libprotobuf's JSON form.
  std::string ToJson() const;

  // One whole parse on an arena: a new arena (on `initial_block` when it is not empty, as a user
  // who keeps a buffer between messages does), a message made on it, ParseFromArray, and the
  // arena's end. False on bad input. `space_allocated`, when given, receives what the arena took.
  static bool ParseOnArena(std::string_view data, std::string* initial_block = nullptr,
                           size_t* space_allocated = nullptr);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace bench
