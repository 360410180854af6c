// Test helper: a libprotobuf DescriptorPool built from the library's embedded compressed
// descriptors, and readers of the code generator's options on its descriptors. libprotobuf is
// an oracle of the tests only.
#pragma once

#include <zlib.h>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvo/api/core/v2/internal/descriptors.h"

namespace korvo::testing {

// The bytes of one gzip member; std::nullopt when the input is not exactly one valid gzip
// member (a bad header, corrupt data, a truncated end or bytes after it).
inline std::optional<std::string> Gunzip(std::string_view gz) {
  z_stream zs{};
  if (inflateInit2(&zs, 15 + 16) != Z_OK) return std::nullopt;
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  zs.avail_in = static_cast<uInt>(gz.size());
  std::string out;
  int result = Z_OK;
  while (result == Z_OK) {
    char chunk[16384];
    zs.next_out = reinterpret_cast<Bytef*>(chunk);
    zs.avail_out = sizeof chunk;
    result = inflate(&zs, Z_NO_FLUSH);
    out.append(chunk, sizeof chunk - zs.avail_out);
  }
  const bool whole = result == Z_STREAM_END && zs.avail_in == 0;
  inflateEnd(&zs);
  if (!whole) return std::nullopt;
  return out;
}

// The FileDescriptorProto embedded for the file; std::nullopt when it is missing or broken.
inline std::optional<google::protobuf::FileDescriptorProto> EmbeddedFileProto(std::string_view name) {
  const std::string_view gz = core::v2::internal::CompressedDescriptor(name);
  if (gz.empty()) return std::nullopt;
  std::optional<std::string> bytes = Gunzip(gz);
  google::protobuf::FileDescriptorProto proto;
  if (!bytes || !proto.ParseFromString(*bytes)) return std::nullopt;
  return proto;
}

// The files of the FileDescriptorSet that protoc wrote to `path` whose descriptors the library
// does not embed: the schema files of records with a JSON form only. std::nullopt when the set
// cannot be read.
inline std::optional<std::vector<google::protobuf::FileDescriptorProto>> UnembeddedFileProtos(
    const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  google::protobuf::FileDescriptorSet set;
  if (!in || !set.ParseFromIstream(&in)) return std::nullopt;
  std::vector<google::protobuf::FileDescriptorProto> files;
  for (const google::protobuf::FileDescriptorProto& file : set.file()) {
    if (core::v2::internal::CompressedDescriptor(file.name()).empty()) files.push_back(file);
  }
  return files;
}

// A pool holding google/protobuf/descriptor.proto, the options schema, every embedded schema file
// and the given further files (as UnembeddedFileProtos reads them), each built from its own
// FileDescriptorProto (files after their imports). Returns nullptr and describes the failure in
// *error when a descriptor is missing, broken or does not build.
inline std::unique_ptr<google::protobuf::DescriptorPool> BuildKorvoPool(
    std::string* error, std::vector<google::protobuf::FileDescriptorProto> more = {}) {
  namespace pb = google::protobuf;
  auto pool = std::make_unique<pb::DescriptorPool>();
  pb::FileDescriptorProto descriptor_proto;
  pb::FileDescriptorProto::descriptor()->file()->CopyTo(&descriptor_proto);
  if (pool->BuildFile(descriptor_proto) == nullptr) {
    *error = "google/protobuf/descriptor.proto does not build";
    return nullptr;
  }

  std::vector<std::string_view> names = {core::v2::internal::kOptionsFileName};
  for (std::string_view name : core::v2::internal::SchemaFileNames()) names.push_back(name);
  std::vector<pb::FileDescriptorProto> pending;
  for (std::string_view name : names) {
    std::optional<pb::FileDescriptorProto> proto = EmbeddedFileProto(name);
    if (!proto) {
      *error = "no valid embedded descriptor for " + std::string(name);
      return nullptr;
    }
    pending.push_back(std::move(*proto));
  }
  for (pb::FileDescriptorProto& proto : more) pending.push_back(std::move(proto));

  // Build every file whose imports are in the pool, until none is left.
  while (!pending.empty()) {
    const size_t before = pending.size();
    for (auto it = pending.begin(); it != pending.end();) {
      bool ready = true;
      for (const std::string& dep : it->dependency()) ready = ready && pool->FindFileByName(dep) != nullptr;
      if (!ready) {
        ++it;
        continue;
      }
      if (pool->BuildFile(*it) == nullptr) {
        *error = it->name() + " does not build";
        return nullptr;
      }
      it = pending.erase(it);
    }
    if (pending.size() == before) {
      *error = pending.front().name() + " imports a file that is neither embedded nor given";
      return nullptr;
    }
  }
  return pool;
}

// The value of a generator option, such as "korvo.options.nullable", on options read from the
// pool (FileOptions, MessageOptions or FieldOptions of one of its descriptors); its declared
// default when unset. The options are reparsed against the pool, where the extensions are known.
class GeneratorOptions {
 public:
  GeneratorOptions(const google::protobuf::DescriptorPool& pool, const google::protobuf::Message& options)
      : pool_(pool), factory_(&pool) {
    const google::protobuf::Descriptor* type = pool.FindMessageTypeByName(options.GetTypeName());
    if (type == nullptr) return;
    factory_.SetDelegateToGeneratedFactory(false);
    message_.reset(factory_.GetPrototype(type)->New());
    if (!message_->ParseFromString(options.SerializeAsString())) message_.reset();
  }

  bool Has(std::string_view name) const {
    const google::protobuf::FieldDescriptor* field = Extension(name);
    return field != nullptr && message_->GetReflection()->HasField(*message_, field);
  }
  bool Bool(std::string_view name) const {
    const google::protobuf::FieldDescriptor* field = Extension(name);
    return field != nullptr && field->cpp_type() == google::protobuf::FieldDescriptor::CPPTYPE_BOOL &&
           message_->GetReflection()->GetBool(*message_, field);
  }
  std::string String(std::string_view name) const {
    const google::protobuf::FieldDescriptor* field = Extension(name);
    if (field == nullptr || field->cpp_type() != google::protobuf::FieldDescriptor::CPPTYPE_STRING) return "";
    return message_->GetReflection()->GetString(*message_, field);
  }

 private:
  const google::protobuf::FieldDescriptor* Extension(std::string_view name) const {
    if (message_ == nullptr) return nullptr;
    const google::protobuf::FieldDescriptor* field = pool_.FindExtensionByName(std::string(name));
    return field != nullptr && field->containing_type() == message_->GetDescriptor() ? field : nullptr;
  }

  const google::protobuf::DescriptorPool& pool_;
  google::protobuf::DynamicMessageFactory factory_;  // makes message_; outlives it
  std::unique_ptr<google::protobuf::Message> message_;
};

}  // namespace korvo::testing
