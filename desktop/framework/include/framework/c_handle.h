// CHandle<T, free>: the one owner of an object that a C library hands out,
// released with that library's own function when the owner goes.
//
//   using EntryGroup = framework::CHandle<AvahiSEntryGroup, avahi_s_entry_group_free>;
//   EntryGroup group(avahi_s_entry_group_new(server, nullptr, nullptr));
//
// It is a std::unique_ptr: moving, reset() and release() work as there, and a
// null handle is never passed to `free`. Owners whose release needs more than
// the pointer (a poll's watch) keep a deleter of their own. Thread-safety as
// for std::unique_ptr.
#pragma once

#include <memory>

namespace framework {

template <auto Free>
struct FreeWith {
  template <class T>
  void operator()(T* handle) const {
    Free(handle);
  }
};

template <class T, auto Free>
using CHandle = std::unique_ptr<T, FreeWith<Free>>;

}  // namespace framework
