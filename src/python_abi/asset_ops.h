#pragma once

// The capsule kinds of asset bundles and assets, for the asset operations and for other families that take a
// bundle (the engine's "PdfEngine.register_bundle"). Lock order: engine, then bundle, then asset.

#include "assets/asset.h"
#include "python_abi/native_cell.h"

namespace quirewell::python_abi {

struct AssetBundleCapsule {
    using Object = assets::AssetBundle;
    static constexpr const char* kName = "quirewell.AssetBundle";
    static constexpr LockRank kRank = LockRank::AssetBundle;
};

struct AssetCapsule {
    using Object = assets::Asset;
    static constexpr const char* kName = "quirewell.Asset";
    static constexpr LockRank kRank = LockRank::Asset;
};

// A new "quirewell.Asset" capsule holding `asset`.
BoundaryResult new_asset_capsule(assets::Asset asset);
// The locked bundle / asset of a capsule: the host's capsule error for a wrong handle, then "already in use" or
// "unavailable after a previous panic". The guard releases the lock.
BoundaryValue<CellGuard<assets::AssetBundle>> lock_asset_bundle_capsule(PyObject* handle);
BoundaryValue<CellGuard<assets::Asset>> lock_asset_capsule(PyObject* handle);

}  // namespace quirewell::python_abi
