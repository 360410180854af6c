/*
 * Decides whether a handler is well formed, with the rules for its type kept apart from those for
 * its name and namespace. Handler::Validate calls validateType between the two, and validateType
 * hands network handlers on to HandlerSocket::Validate. The first error ends the chain and is
 * returned.
 */
#include "korvo/api/core/v2/handler.h"

#include "korvo/api/core/v2/names.h"
#include "korvo/util/strings/strings.h"

namespace korvo::core::v2 {

Error Handler::Validate() const {
  if (Error err = ValidateName(ObjectMeta.Name)) return Error::New("handler name " + err.message());
  if (Error err = validateType()) return err;
  if (ObjectMeta.Namespace.empty()) return Error::New("namespace must be set");
  return {};
}

Error Handler::validateType() const {
  if (Type.empty()) return Error::New("empty handler type");
  if (Type == "pipe") {
    if (strings::TrimSpace(Command).empty()) return Error::New("missing command");
    return {};
  }
  if (Type == "tcp" || Type == "udp") return HandlerSocket::Validate(Socket.get());
  if (Type == "grpc" || Type == "set") return {};
  return Error::New("unknown handler type: " + Type);
}

// Static, so that an absent socket can be passed as null and reported rather than dereferenced.
Error HandlerSocket::Validate(const HandlerSocket* socket) {
  if (socket == nullptr) return Error::New("tcp and udp handlers need a valid socket");
  if (socket->Host.empty()) return Error::New("socket host undefined");
  if (socket->Port == 0) return Error::New("socket port undefined");
  return {};
}

}  // namespace korvo::core::v2
