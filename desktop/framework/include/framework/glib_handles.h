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

#include <memory>
#include <string>

namespace framework {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

template <class T>
GObjectPtr<T> adopt(T* object) {
  return GObjectPtr<T>(object);
}
template <class T>
GObjectPtr<T> ref(T* object) {
  return GObjectPtr<T>(object ? static_cast<T*>(g_object_ref(object)) : nullptr);
}

struct GFree {
  void operator()(gpointer memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;

struct GStrvFree {
  void operator()(gchar** strings) const { g_strfreev(strings); }
};
using GStrvPtr = std::unique_ptr<gchar*, GStrvFree>;

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GUriUnref {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};
using GUriPtr = std::unique_ptr<GUri, GUriUnref>;

struct GBytesUnref {
  void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;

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
