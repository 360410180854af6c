#include "handler_path.h"

#include <korvo/api/core/v2/resource.h>

std::string HandlerPath(const std::string& json) {
  // A handler made from its type name, as a tool that takes any resource would.
  korvo::Result<korvo::core::v2::Resource> handler = korvo::core::v2::ResolveResource("handler");
  if (!handler.ok()) return handler.error().message();
  korvo::Error err = handler->record().UnmarshalJSON(json);
  if (!err) err = handler->Validate();
  return err ? err.message() : handler->URIPath();
}
