/*
 * Binds assets and their builds to field numbers and JSON names, and gives both a TestProto that
 * copies through the public getters.
 */
#include "api/core/v2/asset.h"

#include "api/core/v2/internal/codec.h"

namespace korvo::core::v2 {

KORVO_SCHEMA(Asset, files::kAsset, 0,
             KORVO_FIELD(2, "url", URL, "url", kOmitEmpty),
             KORVO_FIELD(3, "sha512", Sha512, "sha512", kOmitEmpty),
             KORVO_FIELD(5, "filters", Filters, "filters", kAlways),
             KORVO_FIELD(6, "builds", Builds, "builds", kAlways),
             KORVO_FIELD(8, "metadata", ObjectMeta, "metadata", kAlways),
             KORVO_FIELD(9, "headers", Headers, "headers", kAlways));
KORVO_DEFINE_MESSAGE(::korvo::core::v2::Asset);
KORVO_DEFINE_JSON(::korvo::core::v2::Asset);
// Unlike Proto, which returns this object itself, this builds a new value, so XXX_unrecognized is
// empty in the result.
auto ::korvo::core::v2::Asset::TestProto() const -> ::korvo::core::v2::Asset { return NewAssetFromFace(*this); }

// The fields shared with Asset keep the same numbers, 2, 3, 5 and 9; builds and metadata exist
// only on Asset.
KORVO_SCHEMA(AssetBuild, files::kAsset, 1,
             KORVO_FIELD(2, "url", URL, "url", kOmitEmpty),
             KORVO_FIELD(3, "sha512", Sha512, "sha512", kOmitEmpty),
             KORVO_FIELD(5, "filters", Filters, "filters", kAlways),
             KORVO_FIELD(9, "headers", Headers, "headers", kAlways));
KORVO_DEFINE_MESSAGE(::korvo::core::v2::AssetBuild);
KORVO_DEFINE_JSON(::korvo::core::v2::AssetBuild);
auto ::korvo::core::v2::AssetBuild::TestProto() const -> ::korvo::core::v2::AssetBuild { return NewAssetBuildFromFace(*this); }

}  // namespace korvo::core::v2
