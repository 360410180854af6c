// Assets: named downloads with their checksums, filters, headers and builds.
#pragma once

#include "api/core/v2/meta.h"

namespace korvo::core::v2 {

struct AssetBuild {
  std::string URL;
  std::string Sha512;
  List<std::string> Filters;
  Map<std::string> Headers;
  Bytes XXX_unrecognized;
  int32_t XXX_sizecache = 0;

  KORVO_MESSAGE(::korvo::core::v2::AssetBuild)

  const std::string& GetURL() const { return URL; }
  const std::string& GetSha512() const { return Sha512; }
  const List<std::string>& GetFilters() const { return Filters; }
  const Map<std::string>& GetHeaders() const { return Headers; }
  const ::korvo::core::v2::AssetBuild& Proto() const { return *this; }
  ::korvo::core::v2::AssetBuild TestProto() const;
};

// The getter set of AssetBuild: any type offering these getters can build one.
template <class F>
concept AssetBuildFace = requires(const F& f) {
  f.GetFilters();
  f.GetHeaders();
  f.GetSha512();
  f.GetURL();
  f.Proto();
};

// A new AssetBuild filled from the getters in field order; references are shared, and
// unrecognised wire bytes are not carried over.
template <AssetBuildFace F>
AssetBuild NewAssetBuildFromFace(const F& face) {
  AssetBuild x;
  x.URL = face.GetURL();
  x.Sha512 = face.GetSha512();
  x.Filters = face.GetFilters();
  x.Headers = face.GetHeaders();
  return x;
}

struct Asset {
  std::string URL;
  std::string Sha512;
  List<std::string> Filters;
  List<Ref<::korvo::core::v2::AssetBuild>> Builds;
  ::korvo::core::v2::ObjectMeta ObjectMeta;
  Map<std::string> Headers;
  Bytes XXX_unrecognized;
  int32_t XXX_sizecache = 0;

  KORVO_MESSAGE(::korvo::core::v2::Asset)

  const std::string& GetURL() const { return URL; }
  const std::string& GetSha512() const { return Sha512; }
  const List<std::string>& GetFilters() const { return Filters; }
  const List<Ref<::korvo::core::v2::AssetBuild>>& GetBuilds() const { return Builds; }
  const ::korvo::core::v2::ObjectMeta& GetObjectMeta() const { return ObjectMeta; }
  const Map<std::string>& GetHeaders() const { return Headers; }
  KORVO_METADATA_GETTERS
  const ::korvo::core::v2::Asset& Proto() const { return *this; }
  ::korvo::core::v2::Asset TestProto() const;
};

// The getter set of Asset: any type offering these getters can build one.
template <class F>
concept AssetFace = requires(const F& f) {
  f.GetBuilds();
  f.GetFilters();
  f.GetHeaders();
  f.GetObjectMeta();
  f.GetSha512();
  f.GetURL();
  f.Proto();
};

// A new Asset filled from the getters in field order; references are shared, and
// unrecognised wire bytes are not carried over.
template <AssetFace F>
Asset NewAssetFromFace(const F& face) {
  Asset x;
  x.URL = face.GetURL();
  x.Sha512 = face.GetSha512();
  x.Filters = face.GetFilters();
  x.Builds = face.GetBuilds();
  x.ObjectMeta = face.GetObjectMeta();
  x.Headers = face.GetHeaders();
  return x;
}

}  // namespace korvo::core::v2
