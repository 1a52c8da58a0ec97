// Owning wrappers for GLib handles, for the framework and the code above it
// alike: each C handle has exactly one owner whose lifetime shows in one line.
// GLib only (GObject included); no GTK or WebKit.
//
// GObjectPtr<T> unrefs a GObject; GCharPtr frees a g_malloc'ed string;
// GStrvPtr, GErrorPtr, GUriPtr, GBytesPtr free their types. adopt()
// takes over a reference that a "transfer full" call returned; ref() adds a
// reference of our own to a "transfer none" result.
#pragma once

#include <glib-object.h>
#include <glib.h>

#include <string>

#include "framework/c_handle.h"

namespace framework {

template <class T>
using GObjectPtr = CHandle<T, g_object_unref>;

template <class T>
GObjectPtr<T> adopt(T* object) {
  return GObjectPtr<T>(object);
}
template <class T>
GObjectPtr<T> ref(T* object) {
  return GObjectPtr<T>(object ? static_cast<T*>(g_object_ref(object)) : nullptr);
}

using GCharPtr = CHandle<gchar, g_free>;
using GStrvPtr = CHandle<gchar*, g_strfreev>;
using GErrorPtr = CHandle<GError, g_error_free>;
using GUriPtr = CHandle<GUri, g_uri_unref>;
using GBytesPtr = CHandle<GBytes, g_bytes_unref>;

// The text of a GLib string result ("" for null), freeing it.
inline std::string take_string(gchar* text) {
  GCharPtr owned(text);
  return owned ? std::string(owned.get()) : std::string();
}

// "message" of a GError, or `fallback` when there is none.
inline std::string error_text(const GErrorPtr& error, const char* fallback = "unknown error") {
  return error && error->message ? error->message : fallback;
}

}  // namespace framework
