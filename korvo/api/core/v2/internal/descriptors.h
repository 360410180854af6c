// The compressed file descriptors of the schema files, embedded at build time: protoc's serialised
// FileDescriptorProto of each korvo/api/core/v2/*.proto, gzipped with zlib (no name, no timestamp).
#pragma once

#include <span>
#include <string_view>

namespace korvo::core::v2::internal {

// The code generator's options schema that every schema file imports first. Its descriptor is
// embedded as well, since resolving a schema file's imports needs it, but it is not a schema file
// of the package and is not in SchemaFileNames().
inline constexpr std::string_view kOptionsFileName = "korvo_options.proto";

// The gzip-compressed descriptor of the file with this bare name (as "meta.proto"); an empty view
// when no such file is embedded.
std::string_view CompressedDescriptor(std::string_view file_name);

// The names of the embedded schema files of package korvo.core.v2, in file-name order.
std::span<const std::string_view> SchemaFileNames();

}  // namespace korvo::core::v2::internal
