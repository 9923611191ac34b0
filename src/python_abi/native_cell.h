#pragma once

// Native objects held by Python: each lives in a NativeObjectCell on the native heap, handed to Python inside a
// capsule with a fixed name per kind. The cell guards its object with a try-lock that is never waited for (a
// second call on a busy object fails at once) and a poison flag set when an internal fault unwound through an
// operation that held the lock; a poisoned object is refused for good.
//
// A family declares its kind once, next to its boundary code:
//
//   struct AssetCapsule {
//       using Object = assets::Asset;
//       static constexpr const char* kName = "quirewell.Asset";       // stored for the life of the process
//       static constexpr LockRank kRank = LockRank::Asset;
//   };
//   BoundaryResult new_asset_capsule(assets::Asset a) { return new_native_capsule<AssetCapsule>(std::move(a)); }
//   void drop_asset_capsule(PyObject* c) { drop_native_capsule<AssetCapsule>(c); }   // the capsule destructor
//   BoundaryValue<CellGuard<assets::Asset>> lock_asset_capsule(PyObject* h) { return lock_native_capsule<AssetCapsule>(h); }
//
// and uses the guard for the whole operation:
//
//   QW_TRY_ASSIGN(auto asset, lock_asset_capsule(handle));   // busy / poisoned / wrong handle: the error
//   do_work(asset.object());                                    // the guard releases the lock on every path
//
// Nested locks: always in ascending LockRank (engine, then bundle, then asset) within one operation; taking a
// lock of a rank not above every lock the operation already holds is a broken invariant (QW_CHECK). Since no
// lock is ever waited for, a conflict between two calls fails with "already in use" instead of blocking.
//
// Everything here runs with the GIL held, except that a guard may be kept (not taken or released) across a
// section that releases the GIL (ReleasedGil, gil.h).

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

#include "python_abi/boundary.h"

namespace quirewell::python_abi {

// Nesting order of cell locks inside one operation: a lock may only be taken while every held lock has a lower
// rank. Each `_dispatch` call starts with no lock held, also when it is re-entered from Python code that an
// operation called.
enum class LockRank : std::uint8_t { None = 0, Engine = 1, AssetBundle = 2, Asset = 3, CompiledDocument = 4, Test = 5 };

// The part of every cell that the boundary manages; the object follows it (NativeObjectCell<T>).
struct NativeCellState {
    explicit NativeCellState(LockRank cell_rank) : rank(cell_rank) {}
    NativeCellState(const NativeCellState&) = delete;
    NativeCellState& operator=(const NativeCellState&) = delete;

    // 0 free, 1 locked, 2 locked with a waiter registered. Taken with compare-and-swap, released with exchange.
    std::atomic<std::uint8_t> lock{0};
    // Set once an internal fault unwound through an operation holding the lock; never cleared. Written only by
    // the lock holder.
    bool poison = false;
    const LockRank rank;
};

// One native object and its lock state. The capsule's pointer is the address of the NativeCellState base, so
// generic code can lock any capsule without knowing T.
template <typename T>
struct NativeObjectCell : NativeCellState {
    template <typename... Args>
    explicit NativeObjectCell(LockRank cell_rank, Args&&... args)
        : NativeCellState(cell_rank), object(std::forward<Args>(args)...) {}
    T object;
};

// A held cell lock, released (and poisoned if an internal fault is unwinding that began after the lock was
// taken) by release_native_object_cell or by the destructor, whichever comes first. Move-only.
class CellLock {
public:
    CellLock() = default;
    CellLock(CellLock&& other) noexcept { *this = std::move(other); }
    CellLock& operator=(CellLock&& other) noexcept;
    CellLock(const CellLock&) = delete;
    CellLock& operator=(const CellLock&) = delete;
    ~CellLock();

    bool held() const { return cell_ != nullptr; }
    NativeCellState* cell() const { return cell_; }

private:
    friend BoundaryValue<CellLock> try_lock_cell(NativeCellState& cell);
    friend void release_native_object_cell(CellLock& lock);
    NativeCellState* cell_ = nullptr;
    int unwinding_when_taken_ = 0;  // std::uncaught_exceptions() at the moment the lock was taken
    LockRank outer_rank_ = LockRank::None;  // highest rank held by this operation before this lock
};

// The typed guard of a NativeObjectCell<T>: the lock plus access to the object. Move-only.
template <typename T>
class CellGuard {
public:
    CellGuard(CellLock lock, NativeObjectCell<T>* cell) : lock_(std::move(lock)), cell_(cell) {}
    T& object() const { return cell_->object; }
    T* operator->() const { return &cell_->object; }
    CellLock& lock() { return lock_; }

private:
    CellLock lock_;
    NativeObjectCell<T>* cell_;
};

// Takes the cell's lock without waiting. Busy: RuntimeError "Quirewell native object is already in use by another
// call". Poisoned: the lock is given back at once and RuntimeError "Quirewell native object is unavailable after
// a previous panic". A refused call changes neither the lock nor the poison flag. Rank order: see LockRank.
BoundaryValue<CellLock> try_lock_cell(NativeCellState& cell);

// Releases a held lock now (a no-op on a released or empty one): poisons the cell first when an internal fault
// began unwinding after the lock was taken; wakes one waiter when the lock byte said contended.
void release_native_object_cell(CellLock& lock);
template <typename T>
void release_native_object_cell(CellGuard<T>& guard) {
    release_native_object_cell(guard.lock());
}

// The cell a capsule points to, when `handle` is a capsule named exactly `capsule_name`; otherwise the host's
// own exception from PyCapsule_GetPointer (a ValueError for a capsule of another kind or a non-capsule).
BoundaryValue<NativeCellState*> capsule_cell(PyObject* handle, const char* capsule_name);

// Wraps a heap cell into a new capsule named `capsule_name` with `destructor`; returns the new reference. On
// failure the caller still owns the cell and gets the host error.
BoundaryResult wrap_cell_in_capsule(NativeCellState* cell, const char* capsule_name, void (*destructor)(PyObject*));

// For capsule destructors: the cell of `capsule`, or null (with any pending host exception discarded, so a
// destructor never leaves an exception behind).
NativeCellState* capsule_cell_for_destructor(PyObject* capsule, const char* capsule_name);

// Marks the start and end of one `_dispatch` call's locking scope (used by _dispatch only): locks taken by a
// re-entered call are ordered independently of the call that re-entered Python.
class LockOrderScope {
public:
    LockOrderScope();
    ~LockOrderScope();
    LockOrderScope(const LockOrderScope&) = delete;
    LockOrderScope& operator=(const LockOrderScope&) = delete;

private:
    LockRank saved_;
};

// ---- Generic capsule helpers over a kind (see the example at the top) ----

// A new capsule named Kind::kName holding `object` in a fresh cell (free, not poisoned). On failure the object
// and the cell are freed and the host error is returned.
template <typename Kind>
BoundaryResult new_native_capsule(typename Kind::Object object);

// The capsule destructor of Kind: frees the cell and its object (poisoned or not). Use it as the destructor
// that new_native_capsule installs; it never leaves an exception pending.
template <typename Kind>
void drop_native_capsule(PyObject* capsule) {
    NativeCellState* state = capsule_cell_for_destructor(capsule, Kind::kName);
    delete static_cast<NativeObjectCell<typename Kind::Object>*>(state);
}

template <typename Kind>
BoundaryResult new_native_capsule(typename Kind::Object object) {
    auto cell = std::make_unique<NativeObjectCell<typename Kind::Object>>(Kind::kRank, std::move(object));
    BoundaryResult capsule = wrap_cell_in_capsule(cell.get(), Kind::kName, &drop_native_capsule<Kind>);
    if (capsule.ok()) cell.release();  // the capsule owns it now
    return capsule;
}

// Locks the Kind object that `handle` holds: the errors of capsule_cell, then of try_lock_cell.
template <typename Kind>
BoundaryValue<CellGuard<typename Kind::Object>> lock_native_capsule(PyObject* handle) {
    using Cell = NativeObjectCell<typename Kind::Object>;
    QW_TRY_ASSIGN(NativeCellState * state, capsule_cell(handle, Kind::kName));
    QW_TRY_ASSIGN(CellLock lock, try_lock_cell(*state));
    return CellGuard<typename Kind::Object>(std::move(lock), static_cast<Cell*>(state));
}

// Locks any capsule named `capsule_name` without typed access (routers that only need the lock step).
inline BoundaryValue<CellLock> lock_capsule_untyped(PyObject* handle, const char* capsule_name) {
    QW_TRY_ASSIGN(NativeCellState * state, capsule_cell(handle, capsule_name));
    return try_lock_cell(*state);
}

}  // namespace quirewell::python_abi
